#pragma once
// Test helper: collects what is logged through spdlog's default logger while
// it lives (the lines' text only, no pattern), then puts the old logger back.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

class LogCapture {
public:
  LogCapture() : previous(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
    sink->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const { return stream.str(); }
  bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
  std::shared_ptr<spdlog::logger> previous;
  std::ostringstream stream;
};
