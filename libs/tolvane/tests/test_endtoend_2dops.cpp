// The 2-D operations through the whole library pipeline: a part with a fitted
// stock gets facing, stock edge preparation, a contour, a pocket with an island
// and drilling; the setup is calculated on its worker thread, every shipped
// post writes the program, LinuxCNC's interpreter must accept the RS274 ones,
// and a saved and reloaded job writes the same programs after recomputing.

#include <doctest/doctest.h>

#include "TestScratch.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Rs274Check.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpFace.h"
#include "camlib/OpPocket.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

const double kRetractHeight = 5.0;
const double kMargin = 2.5;

struct Post2D {
  const char* file;
  bool rs274;
};
const Post2D kPosts[] = {{"GRBL_mm.con", false}, {"RS274_inch.con", true}, {"RS274_mm.con", true}};

// Each operation's header comment and the lowest height it cuts to, below the
// stock top (program zero is at the stock top).
struct Expected {
  const char* header;
  double depth;
};
const Expected kExpected[] = {
    {"Facing", 1.0}, {"Stock Edge Prep", 3.0}, {"Contour", 4.0}, {"pocket", 3.0}, {"Drilling", 6.0},
};

CPolylinef square(double x0, double y0, double side, double z) {
  CPolylinef p;
  p.Add(Pointf(Point(x0, y0, z)));
  p.Add(Pointf(Point(x0 + side, y0, z)));
  p.Add(Pointf(Point(x0 + side, y0 + side, z)));
  p.Add(Pointf(Point(x0, y0 + side, z)));
  p.Add(Pointf(Point(x0, y0, z)));
  return p;
}

std::shared_ptr<CTool> tool(int number, double diameter, int rpm) {
  auto t = makeEndMillMM(number, diameter, 20, diameter, 50, 2);
  t->SetRpm(rpm);
  return t;
}

template <class Op>
void setRates(Op& op, double feed, double plunge) {
  op.SetFeedrateMM(feed);
  op.SetPlungerateMM(plunge);
}

// The part in a new document with a fitted stock (program zero at the stock
// top) and the five operations, placed in model coordinates.
std::shared_ptr<CTolvaneDoc> makeDocument() {
  auto model = std::make_shared<CPolygonModel2>();
  std::wstring error;
  REQUIRE_MESSAGE(loadAsciiStlModel(toWide(std::string(TV_MODELS_DIR) + "/sphere_on_plate.stl").c_str(), *model,
                                    error),
                  toUtf8(error));
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  REQUIRE(resetJobForGeometry(doc, Dimension(1, kRetractHeight)));
  auto job = doc->GetJob();
  job->SetMachineMargin(kMargin);
  const Box3 stock = job->GetStock()->GetBounds();
  const double top = stock.max.z;

  auto face = std::make_shared<tvOpFace>();
  face->SetTool(tool(1, 6, 12000));
  setRates(*face, 1200, 300);
  face->SetStepoverMM(4.0);
  face->SetStepdownMM(0.5);
  face->SetMaxDepth(1.0);

  auto edge = std::make_shared<tvOpStockEdgePrep>();
  edge->SetTool(tool(1, 6, 12000));
  setRates(*edge, 1000, 250);
  edge->SetStepdownMM(1.5);
  edge->SetMaxDepth(3.0);
  edge->SetMargins(3.0, 3.0);  // the cutter centre on the machining box sides

  auto contour = std::make_shared<tvOpContour>();
  contour->SetTool(tool(2, 3, 18000));
  setRates(*contour, 600, 200);
  contour->SetStepdown(Dimension(1, 1.5));
  contour->AddContour(CContourRef(square(stock.min.x + 5, stock.min.y + 5, 20, top - 4)));
  CContourRef outside(square(stock.max.x - 25, stock.min.y + 5, 20, top - 2));
  outside.SetFlip(true);
  contour->AddContour(outside);

  auto pocket = std::make_shared<tvOpPocket>();
  pocket->SetTool(tool(2, 3, 18000));
  setRates(*pocket, 700, 150);
  pocket->SetStepdown(Dimension(1, 1.5));
  pocket->SetStepover(Dimension(1, 1.2));
  pocket->AddContour(CContourRef(square(stock.min.x + 5, stock.max.y - 30, 25, top - 3)));
  pocket->AddContour(CContourRef(square(stock.min.x + 14, stock.max.y - 21, 7, top - 3)));

  auto drilling = std::make_shared<tvOpDrilling>();
  drilling->SetTool(tool(2, 3, 6000));
  drilling->SetPlungerateMM(100);
  drilling->AddLocation(stock.max.x - 10, stock.max.y - 10, top - 6);
  drilling->AddLocation(stock.max.x - 20, stock.max.y - 10, top - 5);
  drilling->AddLocation(stock.max.x - 10, stock.max.y - 20, top - 5);
  drilling->AddLocation(stock.max.x + 40, stock.max.y - 10, top - 5);  // outside: not drilled

  for (const auto& op : std::vector<std::shared_ptr<CMachineOp>>{face, edge, contour, pocket, drilling})
    REQUIRE(job->AddOperation(op));
  return doc;
}

void calculate(const std::shared_ptr<CTolvaneDoc>& doc) {
  auto job = doc->GetJob();
  REQUIRE(job->GetSetupCount() == 1u);
  // The pocketing orders its paths with rand(): the same seed gives the same order.
  std::srand(2024);
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                  toUtf8(message));
  CHECK_FALSE(job->GetSetup(0)->AnyOperationDirty());
}

std::wstring postPath(const char* file) { return toWide(std::string(TV_POSTS_DIR) + "/" + file); }

fs::path writeGcode(CJob& job, const Post2D& post, const fs::path& dir) {
  CPostOutput out(Dimension(1, 0.01));
  REQUIRE_MESSAGE(out.LoadFromFile(postPath(post.file)), toUtf8(out.GetError()));
  out.SetUnits(1);
  const fs::path path = dir / ("part." + out.GetFileExtension());
  REQUIRE(out.OpenFile(toWide(path.string())));
  REQUIRE(job.OutputSetup(0, &out, nullptr));
  REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
  return path;
}

// Reads the program's positions section by section (a section starts at an
// operation's header comment) and checks them against the stock and the
// operations' depths.
void checkProgram(CJob& job, const Post2D& post, const fs::path& path) {
  const std::string postFile = post.file;
  CAPTURE(postFile);
  CPostOutput definition(Dimension(1, 0.01));
  REQUIRE(definition.LoadFromFile(postPath(post.file)));
  const double scale = definition.GetUnits() == 0 ? 1.0 / 25.4 : 1.0;
  const double tolerance = 0.0006;

  const auto setup = job.GetSetup(0);
  const Box3 stock = job.GetStock()->GetBoundsInFrame(setup->GetFrame().GetTransform());
  CHECK(stock.max.z == doctest::Approx(0));

  int section = -1;
  std::map<int, double> lowest;
  double x = 0, y = 0, z = 0;
  for (const std::string& raw : separateIntoLines(rs274check::fileText(path))) {
    const std::string line = trimmed(raw);
    for (int i = 0; i < static_cast<int>(std::size(kExpected)); ++i)
      if (line == std::string("(") + kExpected[i].header + ")") {
        CHECK(i == section + 1);  // in operation order
        section = i;
      }
    std::string code;
    int depth = 0;
    for (char c : line) {
      if (c == '(') ++depth;
      else if (c == ')') depth = std::max(0, depth - 1);
      else if (depth == 0) code += c;
    }
    bool moved = false;
    for (size_t i = 0; i < code.size(); ++i) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
      if (letter != 'X' && letter != 'Y' && letter != 'Z') continue;
      size_t end = i + 1;
      while (end < code.size() && (std::isdigit(static_cast<unsigned char>(code[end])) || code[end] == '.' ||
                                   code[end] == '-'))
        ++end;
      double value = 0;
      REQUIRE(std::from_chars(code.data() + i + 1, code.data() + end, value).ec == std::errc());
      (letter == 'X' ? x : letter == 'Y' ? y : z) = value;
      moved = true;
      i = end - 1;
    }
    if (!moved) continue;
    CAPTURE(line);
    CHECK(x >= (stock.min.x - kMargin) * scale - tolerance);
    CHECK(x <= (stock.max.x + kMargin) * scale + tolerance);
    CHECK(y >= (stock.min.y - kMargin) * scale - tolerance);
    CHECK(y <= (stock.max.y + kMargin) * scale + tolerance);
    CHECK(z >= stock.min.z * scale - tolerance);
    CHECK(z <= kRetractHeight * scale + tolerance);
    if (section >= 0) lowest[section] = std::min(lowest.count(section) ? lowest[section] : 1e9, z);
  }
  CHECK(section == static_cast<int>(std::size(kExpected)) - 1);
  for (int i = 0; i < static_cast<int>(std::size(kExpected)); ++i) {
    CAPTURE(kExpected[i].header);
    REQUIRE(lowest.count(i) == 1u);
    CHECK(std::fabs(lowest[i] - (-kExpected[i].depth * scale)) <= tolerance);
  }

  if (!rs274check::interpreterInstalled()) {
    MESSAGE("/usr/bin/rs274 is not installed (Debian package linuxcnc-uspace); interpreter check skipped");
    return;
  }
  std::string report, listing;
  const bool accepted = rs274check::interpreterAccepts(path.parent_path(), path, report, &listing);
  if (post.rs274) CHECK_MESSAGE(accepted, report);
  // Tool 1, tool 2, tool 2 at the drilling speed: after each change the tool
  // goes up to the retract height where it stands before any move in X or Y
  // (with its length offset the new tool may stand lower than the last one).
  const auto changes = rs274check::firstMotionsAfterToolChanges(listing);
  CHECK(changes.size() == 3u);
  for (const auto& change : changes) {
    CAPTURE(change.line);
    CHECK(change.after[0] == doctest::Approx(change.before[0]));
    CHECK(change.after[1] == doctest::Approx(change.before[1]));
    CHECK(change.after[2] == doctest::Approx(kRetractHeight * scale).epsilon(1e-4));
  }
}

}  // namespace

TEST_CASE("end to end: the 2-D operations through every shipped post, saved and reloaded") {
  std::set<std::string> shipped, known;
  for (const auto& entry : fs::directory_iterator(TV_POSTS_DIR))
    if (entry.path().extension() == ".con") shipped.insert(entry.path().filename().string());
  for (const Post2D& post : kPosts) known.insert(post.file);
  CHECK(shipped == known);

  auto doc = makeDocument();
  auto job = doc->GetJob();
  calculate(doc);
  const auto ops = job->GetSetup(0)->GetOperations();
  REQUIRE(ops.size() == 5u);
  auto drilling = std::dynamic_pointer_cast<tvOpDrilling>(ops[4]);
  REQUIRE(drilling);
  CHECK(drilling->GetMoveCount() == 9);  // three holes inside the region

  TempDir first("e2e2d_first");
  std::vector<fs::path> written;
  for (const Post2D& post : kPosts) {
    const fs::path dir = first.path / post.file;
    fs::create_directories(dir);
    written.push_back(writeGcode(*job, post, dir));
    checkProgram(*job, post, written.back());
  }

  const fs::path jobPath = first.path / "part.tvf";
  std::wstring message;
  REQUIRE_MESSAGE(saveJobFile(doc.get(), jobPath.string(), &message), toUtf8(message));
  auto reloaded = std::make_shared<CTolvaneDoc>();
  REQUIRE_MESSAGE(loadJobFile(reloaded.get(), jobPath.string(), &message), toUtf8(message));
  CHECK(message.empty());
  auto job2 = reloaded->GetJob();
  REQUIRE(job2->GetSetupCount() == 1u);
  const auto ops2 = job2->GetSetup(0)->GetOperations();
  REQUIRE(ops2.size() == 5u);
  for (size_t i = 0; i < ops.size(); ++i) {
    CHECK(ops2[i]->GetTypeKey() == ops[i]->GetTypeKey());
    CHECK(ops2[i]->GetUuid() == ops[i]->GetUuid());
  }
  calculate(reloaded);
  TempDir second("e2e2d_second");
  for (size_t i = 0; i < std::size(kPosts); ++i) {
    CAPTURE(kPosts[i].file);
    const fs::path dir = second.path / kPosts[i].file;
    fs::create_directories(dir);
    const fs::path path = writeGcode(*job2, kPosts[i], dir);
    const std::string again = rs274check::fileText(path);
    CHECK_FALSE(again.empty());
    CHECK(again == rs274check::fileText(written[i]));
  }
}
