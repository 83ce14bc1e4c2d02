// The names of a STEP file's entities as the kernel's scanner reads them: a
// table of cases built from its rules for texts, comments, names and the end
// of the data, each read by the name scanner and by the kernel's own reader,
// which must find the same names.
#include <doctest/doctest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>

#include "EntityNames.h"
#include "TestScratch.h"

namespace {

// Without a header the kernel's reader keeps what it read before an error
// in the data's frame (such as an end of the data before its ENDSEC;), so
// that where its scanner ended the data is seen in what it loads.
const std::string kHead = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1 = CARTESIAN_POINT('',(0.,0.,0.));\n";
const std::string kTail = "\n#8 = CARTESIAN_POINT('',(4.,5.,6.));\nENDSEC;\nEND-ISO-10303-21;\n";
// Usually stands right after the construct under test and shows whether the reading has recovered
// by then. Its first five characters are the name and the equals sign, which one test cuts off to
// give the point another number.
const std::string kSeven = "#7 = CARTESIAN_POINT('',(1.,2.,3.));";
// Put after an end of the data, where it must not be found if the end counts and must be if it
// does not.
const std::string kFive = "#5 = CARTESIAN_POINT('',(7.,8.,9.));";

// Makes the comparison independent of the order of reading; duplicates are kept, so a name found
// twice still shows.
std::vector<long long> sorted(std::vector<long long> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<long long> scannerNames(const std::string& text) {
  std::vector<long long> names;
  for (const step_read::EntityName& name : step_read::entityNamesInText(text)) names.push_back(name.number);
  return sorted(names);
}

// The entities the kernel's reader loads from the text, by their names.
std::vector<long long> kernelNames(const std::string& text, const std::string& path) {
  {
    // Binary mode keeps the line ends exactly as the case gives them, and the enclosing block
    // closes the file before the kernel opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  STEPControl_Reader reader;
  // The returned status is not looked at: several cases break the data's frame on purpose, and
  // what counts is what was loaded all the same.
  reader.ReadFile(path.c_str());
  std::vector<long long> names;
  const Handle(StepData_StepModel) model = Handle(StepData_StepModel)::DownCast(reader.Model());
  // No model gives an empty list, which fails every case, since each expects at least #1.
  if (model.IsNull()) return names;
  // The model numbers its entities from 1; the label is the number written after '#' in the file.
  for (int i = 1; i <= model->NbEntities(); ++i) names.push_back(model->IdentLabel(model->Value(i)));
  return sorted(names);
}

}  // namespace

TEST_CASE("STEP: the name scanner finds the names the kernel's reader loads") {
  // The names tell where a construct ended. In "a text does not end at an apostrophe before a
  // tab", the text of #5 runs on into the next line until an apostrophe there stands before a
  // comma. That swallows the name #7, while #8 is read again, hence 1, 5 and 8.
  const struct {
    const char* rule;
    std::string middle;  // between #1 and #8
    std::vector<long long> names;
  } cases[] = {
      {"names as written", kFive + "\n" + kSeven, {1, 5, 7, 8}},
      {"a name with a tab before '='", "#5\t= CARTESIAN_POINT('',(7.,8.,9.));\n" + kSeven, {1, 5, 7, 8}},
      {"no name with a line end before '='", "#5\n= CARTESIAN_POINT('',(7.,8.,9.));\n" + kSeven, {1, 7, 8}},
      {"a text ends at an apostrophe before a double quote and ')'", "#5 = PRODUCT('x'\");\n" + kSeven,
       {1, 5, 7, 8}},
      {"a text ends at an apostrophe before spaces, line ends and ','",
       "#5 = CARTESIAN_POINT('x' \r\n \"\n,(7.,8.,9.));\n" + kSeven, {1, 5, 7, 8}},
      {"a text does not end at an apostrophe before a tab", "#5 = PRODUCT('x'\t);\n" + kSeven, {1, 5, 8}},
      {"a text does not end at an apostrophe before ';'", "#5 = PRODUCT('x' ;\n" + kSeven, {1, 5, 8}},
      {"a text does not end at an apostrophe before a comment", "#5 = PRODUCT('x'/* c */);\n" + kSeven,
       {1, 5, 8}},
      {"a text goes on past doubled apostrophes", "#5 = CARTESIAN_POINT('it''s #6 = ',(7.,8.,9.));\n" + kSeven,
       {1, 5, 7, 8}},
      {"a comment's opening inside a text", "#5 = CARTESIAN_POINT('/*',(7.,8.,9.));\n" + kSeven, {1, 5, 7, 8}},
      {"a name inside a comment", "/* #6 = CARTESIAN_POINT('',(0.,0.,0.)); */\n" + kSeven, {1, 7, 8}},
      {"a comment ends at the first '*/'", "/* a ** / #6 = X(); ***/" + kSeven, {1, 7, 8}},
      {"a comment open over a name", "/* a\n" + kSeven + "\n*/", {1, 8}},
      {"an apostrophe inside a comment", "/* it's */\n" + kSeven, {1, 7, 8}},
      {"the end after a comment", kSeven + "\n/* end */END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end after ')'", kSeven + ")END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end after '.'", kSeven + ".END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end after '-'", kSeven + "-END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end after a reference", kSeven + "#99END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end after a real number", kSeven + "1.END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end after a hexadecimal", kSeven + "\"0A\"END-ISO-10303-21;\n" + kFive, {1, 7}},
      {"the end in lower case, without its numbers", kSeven + "\nend-iso;\n" + kFive, {1, 7}},
      {"no end inside a word", kSeven + "\nXEND-ISO-10303-21;\n" + kFive, {1, 5, 7, 8}},
      {"no end after a digit", kSeven + "\n1END-ISO-10303-21;\n" + kFive, {1, 5, 7, 8}},
      {"no end after '_'", kSeven + "\n_END-ISO-10303-21;\n" + kFive, {1, 5, 7, 8}},
      {"no end after an open hexadecimal", kSeven + "\n\"0AEND-ISO-10303-21;\n" + kFive, {1, 5, 7, 8}},
      {"no end without its ';'", kSeven + "\nEND-ISO-10303-21\n" + kFive, {1, 5, 7, 8}},
      {"ENDSTEP; takes the rest of its line", "ENDSTEP; " + kFive + "\n" + kSeven, {1, 7, 8}},
      {"no ENDSTEP; inside a word", "XENDSTEP; " + kFive + "\n" + kSeven, {1, 5, 7, 8}},
  };
  TempDir folder("step_entity_names");
  const std::string path = (folder.path / "names.step").string();
  // Many of the texts are faulty on purpose, so logging is silenced and its level put back at the
  // end. Inside the loop only CHECK is used, since a failing REQUIRE would leave the test before
  // the level is restored.
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  for (const auto& c : cases) {
    const std::string rule = c.rule;
    CAPTURE(rule);
    const std::string text = kHead + c.middle + kTail;
    // The kernel is held to the table as well, so a wrong expectation shows up here and not as a
    // fault of the scanner.
    CHECK(kernelNames(text, path) == c.names);
    CHECK(scannerNames(text) == c.names);
    // Line ends of two characters change nothing.
    std::string crlf;
    // The case that already contains "\r\n" gets "\r\r\n" from this, which must not matter either.
    for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    CHECK(scannerNames(crlf) == c.names);
  }
  spdlog::set_level(level);
}

TEST_CASE("STEP: a file's byte-order mark is passed over") {
  const std::string text = kHead + kSeven + kTail;
  CHECK(step_read::byteOrderMarkLength(text) == 0);
  CHECK(step_read::byteOrderMarkLength("\xEF\xBB\xBF" + text) == 3);
  // Two of the three bytes are no mark, so nothing is skipped.
  CHECK(step_read::byteOrderMarkLength("\xEF\xBB") == 0);
  CHECK(step_read::scanFaultInText("\xEF\xBB\xBF" + text).empty());
  CHECK(step_read::scanFaultInText("\xEF\xBB\xBF" + kHead + kSeven + "\n" + kSeven + kTail) ==
        "entity #7 is defined twice, on lines 6 and 7");
}

TEST_CASE("STEP: a name given twice where the kernel reads it is refused, and what it does not read is not") {
  // Past a text the kernel ends at an apostrophe before a double quote.
  CHECK(step_read::scanFaultInText(kHead + "#5 = PRODUCT('x'\");\n#1 = " + kSeven.substr(5) + kTail) ==
        "entity #1 is defined twice, on lines 5 and 7");
  // After the end of the data, which the kernel finds after a comment:
  // copies of the data are not read.
  const std::string data = kSeven + "\n" + kFive;
  // #5 and #7 stand on both sides of the end, so reading on past it would report a duplicate.
  CHECK(step_read::scanFaultInText(kHead + data + "\nENDSEC;\n/* end */END-ISO-10303-21;\n" + data + kTail)
            .empty());
}

TEST_CASE("STEP: the scanner measures how deep parentheses nest where the kernel reads them") {
  const struct {
    const char* rule;
    std::string middle;  // between #1 and #8, each nested 2 deep
    size_t depth;
    int line;
    long long entity;
  } cases[] = {
      {"as written", kSeven, 2, 5, 1},
      {"a nested value", "#7 = CARTESIAN_POINT('',((((1.,2.,3.)))));", 5, 6, 7},
      {"a complex entity", "#7 = ( A((1.)) B() );", 3, 6, 7},
      {"parentheses inside a text", "#7 = PRODUCT('((((((',(1.));", 2, 5, 1},
      {"parentheses inside a comment", "/* (((((( */" + kSeven, 2, 5, 1},
      {"an unmatched ')' closes nothing", "#7 = X())))));\n#5 = Y(((1.)));", 3, 7, 5},
      {"after the end of the data", kSeven + "\nENDSEC;\nEND-ISO-10303-21;\n#5 = Y((((((1.))))));", 2, 5, 1},
  };
  for (const auto& c : cases) {
    const std::string rule = c.rule;
    CAPTURE(rule);
    const step_read::Nesting nesting = step_read::nestingInText(kHead + c.middle + kTail);
    CHECK(nesting.depth == c.depth);
    CHECK(nesting.line == c.line);
    CHECK(nesting.entity == c.entity);
  }
  // Past the deepest the reading takes, the file is refused, and named.
  const auto nested = [](size_t depth) {
    // The entity's own parenthesis is one level and the value gets depth - 1 more: for 3 the
    // parameters read ('',((1.))). The depth must be at least 1, because 0 would wrap round to a
    // huge count.
    return kHead + "#7 = CARTESIAN_POINT(''," + std::string(depth - 1, '(') + "1." + std::string(depth - 1, ')') +
           ");" + kTail;
  };
  // The limit itself is still taken; one level more is refused.
  CHECK(step_read::scanFaultInText(nested(step_read::kDeepestNesting)).empty());
  CHECK(step_read::scanFaultInText(nested(step_read::kDeepestNesting + 1)) ==
        "its parentheses nest " + std::to_string(step_read::kDeepestNesting + 1) +
            " deep on line 6 (entity #7), deeper than the reader takes (" +
            std::to_string(step_read::kDeepestNesting) + ")");
}

TEST_CASE("STEP: the scanner refuses a list longer than the reader takes, and a value that is not a finite number") {
  using step_read::kLongestList;
  using step_read::scanFaultInText;
  // Writes the given number of values, the first without a comma and each further one as three
  // characters. At least one is written, even for 0.
  const auto values = [](size_t items) {
    std::string list = "0.";
    list.reserve(3 * items);
    for (size_t i = 1; i < items; ++i) list += ",0.";
    return list;
  };
  // The same boundary as for nesting: a list of exactly kLongestList items passes and one item
  // more does not.
  CHECK(scanFaultInText(kHead + "#7 = CARTESIAN_POINT('',(" + values(kLongestList) + "));" + kTail).empty());
  CHECK(scanFaultInText(kHead + "#7 = CARTESIAN_POINT('',(" + values(kLongestList + 1) + "));" + kTail) ==
        "a list on line 6 (entity #7) holds more than " + std::to_string(kLongestList) +
            " items, more than the reader takes");
  // Each list counts its own items; commas in a text or a comment are none.
  CHECK(scanFaultInText(kHead + "#7 = X((" + values(kLongestList) + "),(" + values(kLongestList) + "));" + kTail)
            .empty());
  // Were these commas counted, the list would have kLongestList + 2 items and be refused.
  const std::string commas(kLongestList + 1, ',');
  CHECK(scanFaultInText(kHead + "#7 = PRODUCT('" + commas + "',(1.));" + kTail).empty());
  CHECK(scanFaultInText(kHead + "/*(" + commas + ")*/" + kSeven + kTail).empty());

  // Refused are numbers beyond the range of a double, whose largest is about 1.8E308, and bare
  // words that begin like NAN or INF. Too small a number such as 1.E-400 is taken, as it merely
  // goes to zero. An enumeration between dots, a quoted text, a reference and an unset value are
  // not numbers at all.
  const struct {
    std::string value;
    bool refused;
  } cases[] = {
      {"1.E309", true},   {"-1.E999", true},    {"1" + std::string(400, '0'), true},
      {"NAN", true},      {"nan", true},        {"NANX", true},
      {"INF", true},      {"Infinity", true},   {"1.E308", false},
      {"1.E-400", false}, {"1.e999", false},    {".INF.", false},
      {"'NAN'", false},   {"#5", false},        {"$", false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.value);
    const std::string fault = scanFaultInText(kHead + "#7 = CARTESIAN_POINT('',(" + c.value + ",2.,3.));" + kTail);
    // The message shows at most 40 characters of the value, so the one of 401 digits appears as a
    // 1 with 39 zeros.
    CHECK(fault == (c.refused ? "the value " + c.value.substr(0, 40) + " on line 6 (entity #7) is not a finite number"
                              : std::string()));
  }
  // A word followed by its parameters is an entity's type.
  CHECK(scanFaultInText(kHead + "#7 = ( INFINITE() NAN ((1.)) );" + kTail).empty());
}

TEST_CASE("STEP: the scanner refuses references that lead from an entity back to itself, and nothing else") {
  // Only entities on the cycle are named, not those that lead to it: in "a chain into a cycle" #9
  // names #10 but nothing leads back to #9, so the report starts at #10. Two ways to the same
  // entity make no cycle.
  const struct {
    const char* rule;
    std::string middle;  // between #1 (line 5) and #8
    // Empty where the text must be accepted. The message lists up to three entities after the
    // first and counts the rest: a cycle of six gives #9, then #10, #11 and #12, then 2 others.
    std::string fault;
  } cases[] = {
      {"a shell oriented as itself", "#9 = ORIENTED_CLOSED_SHELL('',*,#9,.F.);", "entity #9 on line 6 names itself"},
      {"a set listing itself", "#9 = GEOMETRIC_CURVE_SET('',(#1,#9));", "entity #9 on line 6 names itself"},
      {"a part of a complex entity", "#9 = ( A(#1) B((#9)) );", "entity #9 on line 6 names itself"},
      {"two shells naming each other", "#9 = ORIENTED_CLOSED_SHELL('',*,#10,.F.);\n#10 = ORIENTED_CLOSED_SHELL('',*,#9,.T.);",
       "entity #9 on line 6 names itself through #10"},
      {"a chain into a cycle", "#9 = X(#10);\n#10 = Y(#11);\n#11 = Z(#12);\n#12 = W(#1,#10);",
       "entity #10 on line 7 names itself through #11, #12"},
      {"a long cycle", "#9 = X(#10);\n#10 = X(#11);\n#11 = X(#12);\n#12 = X(#13);\n#13 = X(#14);\n#14 = X(#9);",
       "entity #9 on line 6 names itself through #10, #11, #12 and 2 other entities"},
      {"names far apart", "#2000000 = X(#3000000);\n#3000000 = Y(#2000000);",
       "entity #2000000 on line 6 names itself through #3000000"},
      {"entities shared along two ways", "#9 = X(#10,#11);\n#10 = Y(#12);\n#11 = Y(#12,#12);\n#12 = Z(#1);", ""},
      {"entities named before they are defined, and never", "#9 = X(#12,#99);\n#12 = Z(#1);", ""},
      {"a name inside a text or a comment", "#9 = PRODUCT('#9',/* #9 */#1);", ""},
      {"a name past what the kernel numbers", "#9 = X(#4294967305);", ""},
  };
  // The name 4294967305 is 2^32 + 9, which cut to 32 bits would be 9 and make #9 seem to name
  // itself.
  for (const auto& c : cases) {
    const std::string rule = c.rule;
    CAPTURE(rule);
    CHECK(step_read::scanFaultInText(kHead + c.middle + kTail) == c.fault);
  }
}

// The work adds up over all lists, an entity's parameters being a list too. In the last check a
// point gives 2 squared for its parameters and 3 squared for its coordinates, 13 in all. #9 gives
// 4 for its two parameters, 9 for the three numbers, and 4 + 8 * 4 for the two references.
TEST_CASE("STEP: the scanner refuses lists and complex entities that would take the reader too long") {
  using step_read::scanFaultInText;
  const auto repeated = [](const std::string& part, size_t times) {
    std::string text;
    text.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
  };
  // A complex entity of many parts costs the reader the square of its parts.
  const auto complex = [&](size_t parts) {
    // The two named parts are included in the count, so at least 2 must be asked for; fewer would
    // wrap round.
    return kHead + "#9 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3) " + repeated("ZZ_PART() ", parts - 2) +
           "REPRESENTATION_CONTEXT('','') );" + kTail;
  };
  // Six times the parts are about 36 times the work, which is what separates the accepted entity
  // from the refused one.
  CHECK(scanFaultInText(complex(5000)).empty());
  CHECK(scanFaultInText(complex(30002)) ==
        "its lists and complex entities would take the reader too long (the longest: a complex entity of 30002 parts "
        "on line 6 (entity #9))");
  // References in a list cost the reader nine times what numbers do.
  const auto references = [&](size_t items) {
    return kHead + "#9 = FOO_THING('',(#1" + repeated(",#1", items - 1) + "));" + kTail;
  };
  // By that measure 10000 references weigh as much as a list of 30000 numbers. A list of
  // kLongestList numbers passes in the test of list lengths, yet as many references are too much.
  CHECK(scanFaultInText(references(10000)).empty());
  CHECK(scanFaultInText(references(step_read::kLongestList)) ==
        "its lists and complex entities would take the reader too long (the longest: a list of " +
            std::to_string(step_read::kLongestList) + " items on line 6 (entity #9))");
  // Many lists, each far shorter than the longest taken, add up.
  const std::string list = "(0." + repeated(",0.", 9999) + "),";
  // Ten lists of 10000 numbers come to about 10^9 and pass, while a hundred come to 10^10 and do
  // not. Each list ends in a comma, so the closing "()" supplies the last parameter.
  CHECK(scanFaultInText(kHead + "#9 = X(" + repeated(list, 10) + "());" + kTail).empty());
  // The message names the longest single list, although it is the sum that goes too far.
  CHECK(scanFaultInText(kHead + "#9 = X(" + repeated(list, 100) + "());" + kTail) ==
        "its lists and complex entities would take the reader too long (the longest: a list of 10000 items on line 6 "
        "(entity #9))");
  // What the reader's work counts: each list's items squared, and eight times
  // its references squared (#1 and #8 are points, #9 names #1 twice).
  CHECK(step_read::readingWorkInText(kHead + "#9 = X((1.,2.,3.),(#1,#1));" + kTail) ==
        doctest::Approx((4 + 9) + (4 + 9 + 4 + 8 * 4) + (4 + 9)));
}
