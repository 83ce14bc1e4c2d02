// One number names one cutter in a program: a pocket keeping its built-in
// tool 102 and a contour whose tool 102 came another way (the default set,
// the library, a job read back, a pasted operation) are loaded under two
// numbers when the cutters differ and under one when they are the same. The
// programs go through the posts and LinuxCNC's interpreter.

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../camlib/tests/RecordingOutput.h"
#include "PlateDrawing.h"
#include "Rs274Check.h"
#include "TestScratch.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/progress.h"
#include "tv/str.h"

using namespace platetest;
namespace fs = std::filesystem;

namespace {

// The default set's tool 102: an end mill of 0.125 in with 0.375 in flutes,
// where the operations' own tool 102 has 0.5 in flutes and is 1.25 in long.
std::shared_ptr<CTool> defaultSet102() { return makeEndMill(102, 0.125, 0.375, 0.125, 1.0, 2); }

// The tools the program is handed, in order.
class ToolRecorder : public RecordingOutput {
public:
  std::vector<std::shared_ptr<CTool>> tools;
  bool SetTool(std::shared_ptr<CTool> tool) override {
    tools.push_back(tool);
    return true;
  }
};

struct Way {
  const char* name;
  // The contour's tool 102, got this way.
  std::function<void(tvOpContour& contour)> give;
  bool sameAsPocket;  // the same cutter as the pocket's built-in one
};

// The numbers of the program's tool changes ("T<n> M6"), in order.
std::vector<int> toolChanges(const std::string& program) {
  std::vector<int> numbers;
  for (const std::string& raw : separateIntoLines(program)) {
    const std::string line = trimmed(raw);
    if (line.size() > 1 && line[0] == 'T' && line.find(" M6") != std::string::npos)
      numbers.push_back(std::stoi(line.substr(1)));
  }
  return numbers;
}

}  // namespace

TEST_CASE("a program loads two different cutters that share a number under two numbers, however each was got") {
  const PlateDrawing plate = readPlate();
  const Way ways[] = {
      {"its own built-in tool", [](tvOpContour&) {}, true},
      {"the default set, through the library", [](tvOpContour& c) {
         CToolLibrary library;
         c.SetTool(library.AddUnderOwnNumber(defaultSet102()));
       }, false},
      {"picked from a library that holds the built-in tool too", [](tvOpContour& c) {
         CToolLibrary library;
         library.AddUnderOwnNumber(makeDefaultTool102());
         // The default set's 102 joins under a free number: the picked tool is 103.
         c.SetTool(library.AddUnderOwnNumber(defaultSet102()));
       }, false},
      {"a job read back", [](tvOpContour& c) {
         tvOpContour saved;
         saved.SetTool(defaultSet102());
         REQUIRE(c.FromJSON(saved.ToJSON()));
       }, false},
      {"a pasted operation", [](tvOpContour& c) {
         tvOpContour copied;
         copied.SetTool(defaultSet102());
         c.SetTool(copied.Clone()->GetTool());
       }, false},
      {"a millimetre tool of the built-in's sizes", [](tvOpContour& c) {
         c.SetTool(makeEndMillMM(102, 3.175, 12.7, 3.175, 31.75, 2));
       }, true},
  };
  TempDir dir("program_tool_numbers");
  for (const Way& way : ways) {
    CAPTURE(std::string(way.name));
    auto doc = plateDocument(plate);
    auto job = doc->GetJob();
    const Box3 stock = job->GetStock()->GetBounds();
    auto pocket = std::make_shared<tvOpPocket>();  // keeps its built-in tool 102
    REQUIRE(pocket->GetTool());
    REQUIRE(pocket->GetTool()->GetToolNumber() == 102);
    pocket->AddContour(contourAt(plate.pocket, stock.max.z - 1));
    auto contour = std::make_shared<tvOpContour>();
    way.give(*contour);
    contour->AddContour(contourAt(plate.pocket, stock.max.z - 1));
    contour->SetRpm(pocket->GetRpm());
    // The pocket's copy pasted after the contour: the pocket's cutter again.
    auto again = pocket->Clone();
    for (const auto& op : std::vector<std::shared_ptr<CMachineOp>>{pocket, contour, again}) REQUIRE(job->AddOperation(op));
    int status = 0;
    REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                        status));

    ToolRecorder recorder;
    REQUIRE(job->OutputSetup(0, &recorder, nullptr));
    REQUIRE(recorder.tools.size() == 3u);
    const auto& tools = recorder.tools;
    CHECK(tools[0]->GetToolNumber() == 102);
    CHECK(tools[2]->GetToolNumber() == 102);
    const int contourNumber = contour->GetTool()->GetToolNumber();
    if (way.sameAsPocket)
      CHECK(tools[1]->GetToolNumber() == 102);
    else
      CHECK(tools[1]->GetToolNumber() != 102);
    if (!way.sameAsPocket && contourNumber == 102) CHECK(tools[1]->GetToolNumber() == 103);
    // Whatever the way: one number, one cutter.
    for (size_t i = 0; i < tools.size(); ++i)
      for (size_t j = 0; j < tools.size(); ++j)
        if (tools[i]->GetToolNumber() == tools[j]->GetToolNumber()) CHECK(sameCutter(*tools[i], *tools[j]));
    // The operations keep their own tools and numbers.
    CHECK(pocket->GetTool()->GetToolNumber() == 102);
    CHECK(contour->GetTool()->GetToolNumber() == contourNumber);

    for (const char* post : {"RS274_mm.con", "RS274_inch.con"}) {
      CAPTURE(std::string(post));
      CPostOutput out(Dimension(1, 0.01));
      REQUIRE_MESSAGE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/" + post)), toUtf8(out.GetError()));
      out.SetUnits(1);
      const fs::path path = dir.path / ("plate." + out.GetFileExtension());
      REQUIRE(out.OpenFile(toWide(path.string())));
      REQUIRE(job->OutputSetup(0, &out, nullptr));
      REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
      const std::vector<int> changes = toolChanges(rs274check::fileText(path));
      const std::set<int> numbers(changes.begin(), changes.end());
      CHECK(numbers.size() == (way.sameAsPocket ? 1u : 2u));
      std::string table;
      for (int n : numbers) table += "T" + std::to_string(n) + " P" + std::to_string(n) + " Z0 D3.175\n";
      if (!rs274check::interpreterInstalled()) continue;
      std::string report;
      CHECK_MESSAGE(rs274check::interpreterAccepts(dir.path, path, report, nullptr, table), report);
    }
  }
}

TEST_CASE("the numbers of a program: the same cutter keeps its number, a clash takes the next one no tool owns") {
  const auto a = makeDefaultTool102();
  const auto b = defaultSet102();                               // flutes shorter
  const auto c = makeEndMill(103, 0.25, 0.75, 0.25, 1.5, 2);    // owns 103
  const auto ball = makeBallMill(102, 0.125, 0.5, 0.125, 1.25, 2);
  const auto inches = makeEndMillMM(102, 3.175, 12.7, 3.175, 31.75, 2);  // a, in millimetres
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<CTool>> tools;
    std::vector<int> numbers;
  } cases[] = {
      {"one cutter twice", {a, a->Clone()}, {102, 102}},
      {"the same cutter in other units", {a, inches}, {102, 102}},
      {"two cutters", {a, b}, {102, 103}},
      {"two cutters, 103 owned later", {a, b, c}, {102, 104, 103}},
      {"the second cutter again", {a, b, a, b}, {102, 103, 102, 103}},
      {"three cutters", {a, b, ball}, {102, 103, 104}},
      {"no tool", {nullptr, a, b}, {0, 102, 103}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    CHECK(programToolNumbers(c.tools) == c.numbers);
  }
  // What differs is named: flute and overall length between the two 102s; the
  // corner between an end and a ball mill; the shank and the angle.
  auto kinds = [](const CTool& x, const CTool& y) {
    std::vector<int> found;
    for (const CutterDifference& d : cutterDifferences(x, y)) found.push_back(d.what);
    return found;
  };
  CHECK(kinds(*a, *b) == std::vector<int>{CutterDifference::kFluteLength, CutterDifference::kOverallLength});
  CHECK(kinds(*a, *ball) == std::vector<int>{CutterDifference::kCorner});
  auto shank = a->Clone();
  shank->SetShaftDiameter(0.25);
  CHECK(kinds(*a, *shank) == std::vector<int>{CutterDifference::kShank});
  auto vee = a->Clone();
  vee->SetTaperAngle(30);
  CHECK(kinds(*a, *vee) == std::vector<int>{CutterDifference::kAngle});
  CHECK(kinds(*a, *inches).empty());
}

namespace {

// The tool list the numbering follows, for one test: the library given.
struct ListedTools {
  explicit ListedTools(const CToolLibrary& library) {
    setListedToolsSource([&library] {
      std::vector<std::shared_ptr<CTool>> tools;
      for (int i = 0; i < library.GetCount(); ++i) tools.push_back(library.GetTool(i));
      return tools;
    });
  }
  ~ListedTools() { setListedToolsSource({}); }
};

// The default set as the command puts it into a library: inches, two flutes.
void addDefaultSet(CToolLibrary& library) {
  struct Row {
    int number;
    bool ball;
    double diameter, flutes, shaft, overall;
  } rows[] = {{101, true, 0.125, 0.375, 0.125, 1.0},    {102, false, 0.125, 0.375, 0.125, 1.0},
              {111, true, 0.0625, 0.125, 0.125, 1.0},   {112, false, 0.0625, 0.125, 0.125, 1.0},
              {121, true, 0.03125, 0.0625, 0.125, 1.0}, {122, false, 0.03125, 0.0625, 0.125, 1.0},
              {201, false, 0.25, 0.75, 0.25, 1.5},      {202, true, 0.25, 0.75, 0.25, 1.5}};
  for (const Row& r : rows)
    library.AddUnderOwnNumber(r.ball ? makeBallMill(r.number, r.diameter, r.flutes, r.shaft, r.overall, 2)
                                     : makeEndMill(r.number, r.diameter, r.flutes, r.shaft, r.overall, 2));
}

// What List Tools shows for the cutter: its number in the library, -1 when
// the library does not hold it.
int listNumber(const CToolLibrary& library, const CTool& tool) {
  for (int i = 0; i < library.GetCount(); ++i)
    if (sameCutter(*library.GetTool(i), tool)) return library.GetTool(i)->GetToolNumber();
  return -1;
}

}  // namespace

TEST_CASE("the numbers of a program follow the tool list: a listed cutter goes out under its listed number") {
  const auto a = makeDefaultTool102();                        // 0.5 in flutes
  const auto b = defaultSet102();                             // 0.375 in flutes
  const auto c = makeEndMill(103, 0.25, 0.75, 0.25, 1.5, 2);  // owns 103
  auto aAs103 = a->Clone();  // the built-in as the picker joins it, under 103
  aAs103->SetToolNumber(103);
  auto aAs104 = a->Clone();
  aAs104->SetToolNumber(104);
  const auto bAs7 = makeEndMill(7, 0.125, 0.375, 0.125, 1.0, 2);  // the list's 102 again, under 7
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<CTool>> listed, tools;
    std::vector<int> numbers;
  } cases[] = {
      {"the built-in joined as 103 beside the list's 102", {b, aAs103}, {a, b}, {103, 102}},
      {"the same, the list's cutter first", {b, aAs103}, {b, a, a->Clone()}, {102, 103, 103}},
      {"a cutter not listed whose number the list gives another", {b}, {a}, {103}},
      {"a renumbered cutter passes over the list's numbers", {c}, {a, b}, {102, 104}},
      {"one cutter under two numbers, not listed", {}, {b, a, aAs103}, {102, 103, 103}},
      {"one cutter under two numbers, listed under a third", {aAs104}, {a, aAs103}, {104, 104}},
      {"a list that holds the cutter twice: its own entry first", {b, bAs7}, {bAs7, b}, {7, 7}},
      {"a list that names two cutters 102: the second takes a free number", {a, b}, {b, a}, {102, 103}},
      {"no tool", {b}, {nullptr, b}, {0, 102}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    const std::vector<int> numbers = programToolNumbers(c.tools, c.listed);
    CHECK(numbers == c.numbers);
    // One number, one cutter; one cutter, one number.
    for (size_t i = 0; i < c.tools.size(); ++i)
      for (size_t j = 0; j < c.tools.size(); ++j)
        if (c.tools[i] && c.tools[j])
          CHECK((numbers[i] == numbers[j]) == sameCutter(*c.tools[i], *c.tools[j]));
  }
}

TEST_CASE("every way an operation gets its tool: the programs' T words are the numbers List Tools shows") {
  const PlateDrawing plate = readPlate();
  struct Way {
    const char* name;
    // The contour's tool, got this way from the library.
    std::function<std::shared_ptr<CTool>(CToolLibrary&)> give;
  };
  const Way ways[] = {
      {"its own built-in tool", [](CToolLibrary&) { return makeDefaultTool102(); }},
      {"the default set's 102, from the library", [](CToolLibrary& l) { return l.GetTool(1); }},
      {"picked: the library's tool the picker hands back",
       [](CToolLibrary& l) { return l.AddUnderOwnNumber(defaultSet102()); }},
      {"a job read back", [](CToolLibrary& l) {
         tvOpContour saved;
         saved.SetTool(l.GetTool(1));
         tvOpContour read;
         REQUIRE(read.FromJSON(saved.ToJSON()));
         return read.GetTool();
       }},
      {"a pasted operation", [](CToolLibrary& l) {
         tvOpContour copied;
         copied.SetTool(l.GetTool(1));
         return copied.Clone()->GetTool();
       }},
  };
  TempDir dir("program_tool_numbers_listed");
  for (const bool pickerSawBuiltIn : {true, false}) {
    for (const Way& way : ways) {
      CAPTURE(pickerSawBuiltIn);
      CAPTURE(std::string(way.name));
      CToolLibrary library;
      addDefaultSet(library);
      // Select Tool opened on the pocket's built-in 102 joins it as 103.
      if (pickerSawBuiltIn) REQUIRE(library.AddUnderOwnNumber(makeDefaultTool102())->GetToolNumber() == 103);
      ListedTools listed(library);
      auto doc = plateDocument(plate);
      auto job = doc->GetJob();
      job->MakeFlipJob();  // two programs
      const Box3 stock = job->GetStock()->GetBounds();
      auto pocket = std::make_shared<tvOpPocket>();  // keeps its built-in tool 102
      pocket->AddContour(contourAt(plate.pocket, stock.max.z - 1));
      auto contour = std::make_shared<tvOpContour>();
      contour->SetTool(way.give(library));
      contour->AddContour(contourAt(plate.pocket, stock.max.z - 1));
      contour->SetRpm(pocket->GetRpm());
      REQUIRE(job->AddOperation(pocket));
      REQUIRE(job->AddOperation(contour));
      int status = 0;
      REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                          status));
      // The second side is turned over: what it cuts is not what is looked at.
      job->GetSetup(1)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(), status);
      // What the list shows for each operation's cutter; a cutter it does not
      // hold takes the first number above its own the list leaves free.
      const int pocketListed = listNumber(library, *pocket->GetTool());
      const int contourListed = listNumber(library, *contour->GetTool());
      CHECK(pocketListed == (pickerSawBuiltIn ? 103 : -1));
      const int pocketNumber = pocketListed > 0 ? pocketListed : 103;
      const int contourNumber = contourListed > 0 ? contourListed : 103;
      const std::vector<int> expected = {pocketNumber, contourNumber};
      for (size_t side = 0; side < 2; ++side) {
        CAPTURE(side);
        ToolRecorder recorder;
        REQUIRE(job->OutputSetup(side, &recorder, nullptr));
        REQUIRE(recorder.tools.size() == 2u);
        CHECK(std::vector<int>{recorder.tools[0]->GetToolNumber(), recorder.tools[1]->GetToolNumber()} == expected);
        CPostOutput out(Dimension(1, 0.01));
        REQUIRE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/RS274_mm.con")));
        out.SetUnits(1);
        const fs::path path = dir.path / ("plate" + std::to_string(side) + "." + out.GetFileExtension());
        REQUIRE(out.OpenFile(toWide(path.string())));
        REQUIRE(job->OutputSetup(side, &out, nullptr));
        REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
        std::vector<int> changes = toolChanges(rs274check::fileText(path));
        changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
        const bool same = sameCutter(*pocket->GetTool(), *contour->GetTool());
        CHECK(changes == (same ? std::vector<int>{pocketNumber} : expected));
        if (!rs274check::interpreterInstalled()) continue;
        std::string table;
        for (int n : std::set<int>(changes.begin(), changes.end()))
          table += "T" + std::to_string(n) + " P" + std::to_string(n) + " Z0 D3.175\n";
        std::string report;
        CHECK_MESSAGE(rs274check::interpreterAccepts(dir.path, path, report, nullptr, table), report);
      }
      // The operations keep their own tools and numbers.
      CHECK(pocket->GetTool()->GetToolNumber() == 102);
    }
  }
}
