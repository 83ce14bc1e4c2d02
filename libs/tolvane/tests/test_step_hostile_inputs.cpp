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

// The text with its first `from` written as `to`.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The text with its first solid's shell written as #99990 (the shell it
// names left unused), and `entities` added.
std::string solidShellAs(const std::string& text, const std::string& entities) {
  std::string changed = text;
  const size_t at = changed.find("MANIFOLD_SOLID_BREP('',#") + 23;
  changed.replace(at, changed.find(')', at) - at, "#99990");
  return withEntities(changed, entities);
}

// The text with `item` added first to the items of its shape representation,
// and `entities` added.
std::string withItem(const std::string& text, const std::string& item, const std::string& entities) {
  return withEntities(replacedOnce(text, "SHAPE_REPRESENTATION('',(", "SHAPE_REPRESENTATION('',(" + item + ","), entities);
}

// The text with its first solid made a solid with the void #99990.
std::string withVoid(std::string text) {
  const size_t at = text.find("MANIFOLD_SOLID_BREP('',#"), end = text.find(')', at);
  const std::string shell = text.substr(at + 23, end - at - 23);
  return text.replace(at, end + 1 - at, "BREP_WITH_VOIDS(''," + shell + ",(#99990))");
}

// `count` complex entities of `parts` parts each, named from #90000 on.
std::string complexEntities(int count, int parts) {
  std::string entities;
  for (int i = 0; i < count; ++i) {
    entities += "#" + std::to_string(90000 + i) + " = ( A() ";
    for (int k = 2; k < parts; ++k) entities += "B() ";
    entities += "C() );\n";
  }
  return entities;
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
      // Entities that name themselves: every reference that leads back to
      // the entity it starts from is a damaged file, whether the kernel
      // would follow it or not.
      {"a solid naming itself for its shell", namingItself(text, "MANIFOLD_SOLID_BREP"), refused},
      {"a placement naming itself for its point", namingItself(text, "AXIS2_PLACEMENT_3D"), refused},
      {"a shell naming itself for a face", namingItself(text, "CLOSED_SHELL"), refused},
      // Cut short: the kernel's reader fails on them.
      {"a text not ended", text.substr(0, text.rfind("ENDSEC;")) + "#99998 = CARTESIAN_POINT('", refused},
      {"a comment not ended", text.substr(0, text.rfind("ENDSEC;")) + "/* ", refused},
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

// Files on which the kernel's reading or the mesher would never end, or take
// minutes: each is refused as damaged at once, on one core and on every
// core; the nearest that real parts come are read.
TEST_CASE("STEP: cycles of references, lists and complex entities too long to read, and parts larger than any "
          "machine are refused") {
  TempDir folder("step_hostile_bounds");
  const std::string two = (folder.path / "two.step").string();
  REQUIRE(stepfixture::writeTwoSolids(two));
  const std::string text = readWhole(two);
  constexpr int refused = -1;
  const struct {
    const char* name;
    std::string text;
    int objects;
  } cases[] = {
      // The kernel asks an oriented shell for its faces by asking the shell it
      // orients, in a loop that never ends where that is itself; it follows a
      // set of curves listing itself until the stack runs out.
      {"a solid's shell oriented as itself", solidShellAs(text, "#99990 = ORIENTED_CLOSED_SHELL('',*,#99990,.F.);\n"),
       refused},
      {"a solid's shell oriented as a shell oriented as it",
       solidShellAs(text, "#99990 = ORIENTED_CLOSED_SHELL('',*,#99991,.F.);\n"
                          "#99991 = ORIENTED_CLOSED_SHELL('',*,#99990,.T.);\n"),
       refused},
      {"a void oriented as itself beside a good solid",
       withEntities(withVoid(text), "#99990 = ORIENTED_CLOSED_SHELL('',*,#99990,.F.);\n"),
       refused},
      {"an open shell oriented as itself in a surface model",
       withItem(text, "#99989",
                "#99989 = SHELL_BASED_SURFACE_MODEL('',(#99990));\n#99990 = ORIENTED_OPEN_SHELL('',*,#99990,.T.);\n"),
       refused},
      {"a set of curves listing itself", withItem(text, "#99990", "#99990 = GEOMETRIC_CURVE_SET('',(#99990));\n"),
       refused},
      // The kernel's reader takes the square of the parts of a complex entity
      // and of the references in a list.
      {"a complex entity of 30,000 parts",
       withEntities(text, "#99990 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3) " + repeated("ZZ_PART() ", 29998) +
                              "REPRESENTATION_CONTEXT('','') );\n"),
       refused},
      {"an unknown entity listing 30,000 references",
       withEntities(text, "#99990 = FOO_THING('',(#12" + repeated(",#12", 29999) + "));\n"), refused},
      {"a thousand complex entities of 100 parts", withEntities(text, complexEntities(1000, 100)), 2},
      // The mesher divides a curved edge at the deflection: a part kilometres
      // across takes it minutes, one in exametres never ends.
      {"the part in exametres", replacedOnce(text, "SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT(.EXA.,.METRE.)"), refused},
      {"the part in hectometres", replacedOnce(text, "SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT(.HECTO.,.METRE.)"), refused},
      {"the part in metres", replacedOnce(text, "SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT($,.METRE.)"), 2},
      // Cut short in the middle of its entities.
      {"the file cut in the middle", text.substr(0, text.size() / 2), refused},
  };
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  const std::string path = (folder.path / "hostile.step").string();
  for (const auto& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    REQUIRE(c.text != text);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    for (const bool parallel : {false, true}) {
      CAPTURE(parallel);
      const StepReading reading = readStep(path, parallel, true);
      CHECK(reading.read);
      CHECK(reading.report.damaged == (c.objects == refused));
      CHECK(reading.objects.size() == static_cast<size_t>(std::max(c.objects, 0)));
    }
  }
  spdlog::set_level(level);
}
