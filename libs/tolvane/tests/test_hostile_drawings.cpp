// Hostile SVG drawings: files built to make the import recurse as deep as
// the file nests, or make far more points than the file has bytes. Each is
// read to the end: refused with the reader's reason, or read.

#include <doctest/doctest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "tolvane/SvgImport.h"

namespace {

std::string repeated(const std::string& part, size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

std::string svgWith(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>";
}

// Runs `work` on a thread of a small stack, where a recursion as deep as a
// file's nesting ends the process rather than passing unseen.
void onSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  REQUIRE(pthread_attr_init(&attributes) == 0);
  REQUIRE(pthread_attr_setstacksize(&attributes, 512 * 1024) == 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  REQUIRE(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace

TEST_CASE("SVG: viewports nested far deeper than the stack allows are read") {
  const size_t depth = 20000;
  const std::string text = svgWith(repeated("<svg width=\"90\" height=\"90\">", depth) +
                                   "<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>" + repeated("</svg>", depth));
  bool read = false;
  std::vector<CPolyline> closed, open;
  onSmallStack([&] { read = importSvgText(text, closed, open); });
  CHECK(read);
  CHECK(closed.size() == 1);
}

TEST_CASE("SVG: curves that need more points than one drawing may take are refused") {
  // Cubics 100,000 pixels across are flattened to some 8192 points each. Arcs
  // of a radius near the end of float range are split into no finer pieces
  // than single precision keeps at that radius (some 17 for a whole turn, not
  // 4096), and then left out, beyond that range. Each element has 128 points
  // free, the drawing 5,000,000 beyond them.
  const auto alternating = [](const char* there, const char* back, size_t count) {
    std::string d = "M0 0";
    for (size_t i = 0; i < count; ++i) d += i % 2 ? back : there;
    return svgWith("<path d=\"" + d + "\"/>");
  };
  const auto cubics = [&](size_t count) {
    return alternating(" C0 1e5 1e5 1e5 1e5 0", " C1e5 -1e5 0 -1e5 0 0", count);
  };
  const auto arcs = [&](size_t count) {
    return alternating(" A3e38 3e38 0 1 1 1e38 0", " A3e38 3e38 0 1 1 0 0", count);
  };
  const std::string beyond = "curve points beyond 128 for each element, the limit for one file; it is not read.";
  const struct {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"1000 cubics of 8192 points", cubics(1000), false},
      {"1200 arcs near the end of float range", arcs(1200), true},
      {"1300 arcs near the end of float range", arcs(1300), true},
      {"130,000 arcs near the end of float range", arcs(130000), true},
      // 15 pieces beyond the first each.
      {"340,000 arcs near the end of float range", arcs(340000), false},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    for (const double pixelsPerInch : {72.0, 96.0}) {
      CAPTURE(pixelsPerInch);
      std::vector<CPolyline> closed, open;
      SvgImportReport report;
      CHECK(importSvgText(c.text, closed, open, &report, pixelsPerInch) == c.read);
      if (c.read) {
        CHECK(report.error.empty());
        CHECK(report.leftOut == std::vector<std::string>{"<path> number 1 was left out: its coordinates are not "
                                                         "finite or too far from the origin to extrude."});
      } else {
        CHECK(report.error.find(beyond) != std::string::npos);
        CHECK(closed.empty());
        CHECK(open.empty());
      }
    }
  }
}
