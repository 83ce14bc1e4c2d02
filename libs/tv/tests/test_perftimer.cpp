/*
 * Times a short sleep with PerfTimer, then captures what Log writes by swapping spdlog's default
 * logger for one that writes to a string stream. The old logger is put back before the lines are
 * checked, since a failing REQUIRE leaves the test at once and would skip a later restore.
 */
#include <doctest/doctest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <thread>

#include "tv/PerfTimer.h"

TEST_CASE("PerfTimer measures from Start and logs the prefix glued to the seconds") {
  PerfTimer timer;
  // Before any Start the reading runs from the clock's origin.
  CHECK(timer.Elapsed() > 0.0);
  REQUIRE(timer.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double first = timer.Elapsed();
  CHECK(first >= 0.019);
  CHECK(first < 60.0);
  CHECK(timer.Elapsed() >= first);
  REQUIRE(timer.Start());
  CHECK(timer.Elapsed() < first + 1.0);

  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  // Only the message is printed, so the prefix starts at column 0.
  sink->set_pattern("%v");
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("perf", sink));
  timer.Log("Time to build all points:");
  timer.Log();
  spdlog::set_default_logger(previous);
  std::istringstream lines(out.str());
  std::string line;
  REQUIRE(std::getline(lines, line));
  const std::string prefix = "Time to build all points:";
  REQUIRE(line.size() > prefix.size());
  CHECK(line.compare(0, prefix.size(), prefix) == 0);
  CHECK(std::isdigit(static_cast<unsigned char>(line[prefix.size()])));
  REQUIRE(std::getline(lines, line));
  CHECK(line.rfind("PerfTimer ", 0) == 0);
}
