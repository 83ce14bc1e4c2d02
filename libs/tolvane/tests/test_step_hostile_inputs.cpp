// Damaged and hostile STEP files, each a part of two solids changed in one
// way: every one is refused as damaged, or read, on a thread of its own as
// the open command reads, on one core and on every core, and none keeps the
// reading going (the suite's time bound stands behind a reading that would).
#include <doctest/doctest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EntityNames.h"
#include "StepFixture.h"
#include "StepReading.h"
#include "TestScratch.h"

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with `entities` added at the end of its data.
std::string withEntities(const std::string& text, const std::string& entities) {
  const size_t end = text.rfind("ENDSEC;");
  return text.substr(0, end) + entities + text.substr(end);
}

// The text with the first number after each `start` (past any entities it
// names, up to the next ',' or ')'), or after the first one only, written as
// `value`.
std::string withValue(std::string text, const std::string& start, const std::string& value, bool every) {
  for (size_t at = text.find(start); at != std::string::npos; at = every ? text.find(start, at + 1) : std::string::npos) {
    size_t from = at + start.size();
    while (text[from] == '#') from = text.find(',', from) + 1;
    const size_t to = text.find_first_of(",)", from);
    text.replace(from, to - from, value);
  }
  return text;
}

// The text with its first entity of `kind` naming itself in place of the
// first entity it names.
std::string namingItself(std::string text, const std::string& kind) {
  const size_t at = text.find(" = " + kind + "(");
  const size_t line = text.rfind('#', at);
  const std::string self = text.substr(line, at - line);
  const size_t name = text.find('#', at), end = text.find_first_of(",)", name);
  return text.replace(name, end - name, self);
}

std::string repeated(const std::string& part, size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

}  // namespace

TEST_CASE("STEP: hostile files are refused as damaged or read, and none keeps the reading going") {
  TempDir folder("step_hostile_inputs");
  const std::string two = (folder.path / "two.step").string();
  REQUIRE(stepfixture::writeTwoSolids(two));
  const std::string text = readWhole(two);
  constexpr size_t kDeepest = step_read::kDeepestNesting;
  // Nested `depth` deep with the entity's own parentheses: a value of typed
  // parameters, a part of a complex entity, a text of the header.
  const auto typed = [&](size_t depth) {
    return withEntities(text, "#99998 = CARTESIAN_POINT('',(" + repeated("LENGTH_MEASURE(", depth - 2) + "1." +
                                  std::string(depth - 2, ')') + ",0.,0.));\n");
  };
  const auto complex = [&](size_t depth) {
    return withEntities(text, "#99998 = ( A() B(" + std::string(depth - 2, '(') + std::string(depth - 2, ')') + ") );\n");
  };
  const auto header = [&](size_t depth) {
    std::string nested = text;
    const size_t open = nested.find('\'', nested.find("FILE_DESCRIPTION("));
    nested.insert(nested.find('\'', open + 1) + 1, std::string(depth - 2, ')'));
    return nested.insert(open, std::string(depth - 2, '('));
  };
  // Refused as damaged, or read into so many objects.
  constexpr int refused = -1;
  const struct {
    const char* name;
    std::string text;
    int objects;
  } cases[] = {
      // Numbers the kernel reads as infinite or not a number, on which its
      // geometry loops without end.
      {"every point at 1.E309", withValue(text, "CARTESIAN_POINT('',(", "1.E309", true), refused},
      {"every point at -1.E999", withValue(text, "CARTESIAN_POINT('',(", "-1.E999", true), refused},
      {"a point at a whole number of 400 digits", withValue(text, "CARTESIAN_POINT('',(", "1" + std::string(400, '0'), false),
       refused},
      {"a vector 1.E309 long", withValue(text, "VECTOR('',", "1.E309", false), refused},
      {"a point at NAN", withValue(text, "CARTESIAN_POINT('',(", "NAN", false), refused},
      {"a point at INF", withValue(text, "CARTESIAN_POINT('',(", "INF", false), refused},
      {"every point at 1.E-320", withValue(text, "CARTESIAN_POINT('',(", "1.E-320", true), 2},
      // Lists whose reading takes the kernel the square of their items.
      {"a list of a million empty lists", withEntities(text, "#99998 = CARTESIAN_POINT('',(" + repeated("(),", 1000000) + "()));\n"),
       refused},
      {"a line of a million numbers", withEntities(text, "#99998 = CARTESIAN_POINT('',(" + repeated("0.,", 1000000) + "0.));\n"),
       refused},
      {"lists of a thousand numbers", withEntities(text, "#99998 = CARTESIAN_POINT('',(" + repeated("0.,", 999) + "0.));\n"),
       2},
      // Nesting elsewhere than in a list of numbers.
      {"typed parameters as deep as the reading takes", typed(kDeepest), 2},
      {"typed parameters deeper", typed(kDeepest + 1), refused},
      {"a complex entity as deep as the reading takes", complex(kDeepest), 2},
      {"a complex entity deeper", complex(kDeepest + 1), refused},
      {"the header as deep as the reading takes", header(kDeepest), 2},
      {"the header deeper", header(kDeepest + 1), refused},
      // Entities that name themselves.
      {"a solid naming itself for its shell", namingItself(text, "MANIFOLD_SOLID_BREP"), 1},
      {"a placement naming itself for its point", namingItself(text, "AXIS2_PLACEMENT_3D"), refused},
      {"a shell naming itself for a face", namingItself(text, "CLOSED_SHELL"), 1},
      // Cut short.
      {"a text not ended", text.substr(0, text.rfind("ENDSEC;")) + "#99998 = CARTESIAN_POINT('", 0},
      {"a comment not ended", text.substr(0, text.rfind("ENDSEC;")) + "/* ", 0},
  };
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  const std::string path = (folder.path / "hostile.step").string();
  for (const auto& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    for (const bool parallel : {false, true}) {
      CAPTURE(parallel);
      const StepReading reading = readStep(path, parallel, true);
      CHECK(reading.read);
      CHECK(reading.report.damaged == (c.objects == refused));
      CHECK_FALSE(reading.report.outOfMemory);
      CHECK(reading.objects.size() == static_cast<size_t>(std::max(c.objects, 0)));
    }
  }
  spdlog::set_level(level);
}
