// The library pipeline from a part file to G-code: an ASCII STL part becomes a
// document with a fitted stock, a job with a 3-D and a 2-D operation is
// calculated on the setup's worker thread, and every shipped post processor
// writes the program. The G-code is read back as a machine would (modal
// motion, feed and position) and checked against the stock, the operations'
// rates and depths; LinuxCNC's interpreter must accept the RS274 programs.
// The job file round trip must give the same G-code after recomputing.

#include <doctest/doctest.h>

#include "TestScratch.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../camlib/tests/TestOperation.h"
#include "Rs274Check.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/CalcTimeOutput.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/Post.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

const std::string kPartFile = std::string(TV_MODELS_DIR) + "/sphere_on_plate.stl";

// What the job's two operations are given; lengths and rates in millimetres.
struct OpSettings {
  int toolNumber;
  double toolDiameter;
  int rpm;
  double feed;
  double plunge;
  double depth;
};
const OpSettings kOp3D = {1, 6.0, 12000, 1000.0, 300.0, 1.0};
const OpSettings kOp2D = {2, 3.0, 18000, 600.0, 200.0, 2.5};
const double kRetractHeight = 5.0;
const double kMargin = 2.5;

// The posts shipped beside the program and how each marks a tool change.
struct ShippedPost {
  const char* file;
  const char* toolChange;  // the block that loads tool n ("%d")
  bool rs274;              // the interpreter's dialect
};
const ShippedPost kShippedPosts[] = {
    {"GRBL_mm.con", "(Load tool %d)", false},
    {"RS274_inch.con", "T%d M6", true},
    {"RS274_mm.con", "T%d M6", true},
};

std::string formatInt(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// A fresh folder for one test's files, removed afterwards.
// Records what the setup calculation shows on its bar; never cancels.
class RecordingBar : public tvProgressBar {
public:
  int rangeMin = -1, rangeMax = -1, shows = 0;
  std::vector<int> updates;

  void SetRange(int min, int max, const std::wstring&) override {
    rangeMin = min;
    rangeMax = max;
  }
  void Show() override { ++shows; }
  bool Update(int position) override {
    updates.push_back(position);
    return true;
  }
  void SetMessage(const std::wstring&) override {}
};

std::shared_ptr<CTool> makeTool(const OpSettings& s) {
  auto tool = makeEndMillMM(s.toolNumber, s.toolDiameter, 20, s.toolDiameter, 50, 2);
  tool->SetRpm(s.rpm);
  return tool;
}

template <class Op>
std::shared_ptr<Op> makeOperation(const OpSettings& s, const wchar_t* description) {
  auto op = std::make_shared<Op>();
  op->SetTool(makeTool(s));
  op->SetFeedrateMM(s.feed);
  op->SetPlungerateMM(s.plunge);
  op->SetDepth(Dimension(1, s.depth));
  op->SetDescription(description);
  return op;
}

// The part read from its file into a new document with the stock fitted to
// it, program zero at (min X, min Y, top Z), and the job's two operations.
std::shared_ptr<CTolvaneDoc> makeDocument() {
  auto model = std::make_shared<CPolygonModel2>();
  std::wstring error;
  REQUIRE_MESSAGE(loadAsciiStlModel(toWide(kPartFile).c_str(), *model, error), toUtf8(error));
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  REQUIRE(resetJobForGeometry(doc, Dimension(1, kRetractHeight)));
  auto job = doc->GetJob();
  job->SetMachineMargin(kMargin);
  REQUIRE(job->AddOperation(makeOperation<TestOperation>(kOp3D, L"Dome")));
  REQUIRE(job->AddOperation(makeOperation<TestOperation2D>(kOp2D, L"Plate")));
  return doc;
}

// Calculates the job's only setup on its worker thread; the bar must have been
// driven over its 0..1000 range.
void calculate(const std::shared_ptr<CTolvaneDoc>& doc) {
  auto job = doc->GetJob();
  REQUIRE(job->GetSetupCount() == 1u);
  auto bar = std::make_shared<RecordingBar>();
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), bar, message), toUtf8(message));
  CHECK(message.empty());
  CHECK(bar->rangeMin == 0);
  CHECK(bar->rangeMax == 1000);
  CHECK(bar->shows == 1);
  REQUIRE_FALSE(bar->updates.empty());
  for (size_t i = 0; i < bar->updates.size(); ++i) {
    CHECK(bar->updates[i] >= 0);
    CHECK(bar->updates[i] <= 1000);
    if (i > 0) CHECK(bar->updates[i] >= bar->updates[i - 1]);
  }
  CHECK_FALSE(job->GetSetup(0)->AnyOperationDirty());
}

std::wstring postPath(const char* file) { return toWide(std::string(TV_POSTS_DIR) + "/" + file); }

// Writes setup 0 of the job through the post into `dir`; the file's path.
fs::path writeGcode(CJob& job, const ShippedPost& post, const fs::path& dir) {
  CPostOutput out(Dimension(1, 0.01));
  REQUIRE_MESSAGE(out.LoadFromFile(postPath(post.file)), toUtf8(out.GetError()));
  out.SetUnits(1);
  const fs::path path = dir / ("part." + out.GetFileExtension());
  REQUIRE(out.OpenFile(toWide(path.string())));
  REQUIRE(job.OutputSetup(0, &out, nullptr));
  REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
  return path;
}

// One motion of the program as the machine sees it: the modal motion code,
// the end point, the feed in force and the tool loaded (0 before the first).
struct Motion {
  int code = -1;
  double x = 0, y = 0, z = 0;
  double feed = 0;
  int tool = 0;
  bool movesXY = false;
};

struct Program {
  std::vector<std::string> lines;
  std::vector<Motion> motions;
};

// Reads the G-code: comments are dropped (tool loads are recognised by the
// post's tool-change block first), then every letter and number pair is a word.
Program readProgram(const std::string& text, const ShippedPost& post) {
  Program program;
  Motion state;
  bool known[3] = {false, false, false};
  for (const std::string& raw : separateIntoLines(text)) {
    const std::string line = trimmed(raw);
    program.lines.push_back(line);
    for (int n = 1; n <= 9; ++n)
      if (line == formatInt(post.toolChange, n)) state.tool = n;
    std::string code;
    int depth = 0;
    for (char c : line) {
      if (c == ';' && depth == 0) break;
      if (c == '(') ++depth;
      else if (c == ')') depth = std::max(0, depth - 1);
      else if (depth == 0) code += c;
    }
    bool axisWord = false;
    const double before[2] = {state.x, state.y};
    size_t i = 0;
    while (i < code.size()) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
      if (!std::isalpha(static_cast<unsigned char>(letter))) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < code.size() && (std::isdigit(static_cast<unsigned char>(code[end])) || code[end] == '.' ||
                                   code[end] == '-' || code[end] == '+'))
        ++end;
      REQUIRE_MESSAGE(end > i + 1, (std::string("a word without a number in: ") + line));
      // G-code numbers use '.' whatever the locale.
      size_t start = i + 1;
      if (code[start] == '+') ++start;
      double value = 0;
      const auto parsed = std::from_chars(code.data() + start, code.data() + end, value);
      REQUIRE_MESSAGE((parsed.ec == std::errc() && parsed.ptr == code.data() + end),
                      (std::string("a malformed number in: ") + line));
      i = end;
      switch (letter) {
        case 'G':
          if (value == 0 || value == 1 || value == 2 || value == 3) state.code = static_cast<int>(value);
          break;
        case 'X': state.x = value; known[0] = axisWord = true; break;
        case 'Y': state.y = value; known[1] = axisWord = true; break;
        case 'Z': state.z = value; known[2] = axisWord = true; break;
        case 'F': state.feed = value; break;
        default: break;
      }
    }
    if (!axisWord) continue;
    REQUIRE_MESSAGE(state.code >= 0, (std::string("a move without a motion mode: ") + line));
    Motion m = state;
    m.movesXY = known[0] && known[1] && (m.x != before[0] || m.y != before[1]);
    program.motions.push_back(m);
  }
  return program;
}

size_t lineIndex(const Program& program, const std::string& line) {
  for (size_t i = 0; i < program.lines.size(); ++i)
    if (program.lines[i] == line) return i;
  return program.lines.size();
}

// Checks one written program against the job it came from.
void checkProgram(CJob& job, const ShippedPost& post, const fs::path& path) {
  CAPTURE(post.file);
  REQUIRE(fs::exists(path));
  CHECK(fs::file_size(path) > 0);
  std::string extension;
  REQUIRE(readPostExtension(postPath(post.file), extension));
  CHECK(path.extension().string() == "." + extension);

  CPostOutput definition(Dimension(1, 0.01));
  REQUIRE(definition.LoadFromFile(postPath(post.file)));
  // Millimetres into the post's unit; half a unit of the last printed digit
  // of a coordinate (3 decimals in mm, 4 in inches) and of a feed.
  const double scale = definition.GetUnits() == 0 ? 1.0 / 25.4 : 1.0;
  const double tolerance = 0.0006;
  const double feedTolerance = definition.GetUnits() == 0 ? 0.051 : 0.51;

  const Program program = readProgram(rs274check::fileText(path), post);
  REQUIRE_FALSE(program.motions.empty());

  // Both tools are loaded, in operation order, each with its spindle speed.
  const size_t load1 = lineIndex(program, formatInt(post.toolChange, kOp3D.toolNumber));
  const size_t load2 = lineIndex(program, formatInt(post.toolChange, kOp2D.toolNumber));
  const size_t spindle1 = lineIndex(program, formatInt("S%d M3", kOp3D.rpm));
  const size_t spindle2 = lineIndex(program, formatInt("S%d M3", kOp2D.rpm));
  CHECK(load1 < load2);
  CHECK(load2 < program.lines.size());
  CHECK(load1 < spindle1);
  CHECK(spindle1 < load2);
  CHECK(load2 < spindle2);
  CHECK(spindle2 < program.lines.size());

  // The stock and the limits of motion, in the frame of program zero.
  const auto setup = job.GetSetup(0);
  const Box3 stock = job.GetStock()->GetBoundsInFrame(setup->GetFrame().GetTransform());
  const double retractZ = job.GetRetractZ() * scale;
  CHECK(job.GetRetractZ() == doctest::Approx(kRetractHeight));
  const double minX = (stock.min.x - kMargin) * scale, maxX = (stock.max.x + kMargin) * scale;
  const double minY = (stock.min.y - kMargin) * scale, maxY = (stock.max.y + kMargin) * scale;
  const double bottom = stock.min.z * scale;

  // Nothing moves before a tool is loaded; each tool starts at the retract
  // height and the program ends there.
  CHECK(program.motions.front().tool == kOp3D.toolNumber);
  CHECK(program.motions.back().code == 0);
  CHECK(std::fabs(program.motions.back().z - retractZ) <= tolerance);
  int lastTool = 0;
  int feedMovesXY[3] = {0, 0, 0};
  for (size_t i = 0; i < program.motions.size(); ++i) {
    const Motion& m = program.motions[i];
    CAPTURE(i);
    CAPTURE(m.x);
    CAPTURE(m.y);
    CAPTURE(m.z);
    if (m.tool != lastTool) {
      CHECK(m.code == 0);
      CHECK(std::fabs(m.z - retractZ) <= tolerance);
      lastTool = m.tool;
    }
    // Inside the stock grown by the margin, never below its bottom nor above
    // the retract height.
    CHECK(m.x >= minX - tolerance);
    CHECK(m.x <= maxX + tolerance);
    CHECK(m.y >= minY - tolerance);
    CHECK(m.y <= maxY + tolerance);
    CHECK(m.z >= bottom - tolerance);
    CHECK(m.z <= retractZ + tolerance);
    if (m.code == 0) continue;
    REQUIRE((m.tool == kOp3D.toolNumber || m.tool == kOp2D.toolNumber));
    const OpSettings& op = m.tool == kOp3D.toolNumber ? kOp3D : kOp2D;
    if (m.movesXY) {
      // Cuts at the feed rate and at the operation's depth below the stock top.
      ++feedMovesXY[m.tool];
      CHECK(std::fabs(m.feed - op.feed * scale) <= feedTolerance);
      CHECK(std::fabs(m.z - (stock.max.z - op.depth) * scale) <= tolerance);
    } else {
      CHECK(std::fabs(m.feed - op.plunge * scale) <= feedTolerance);
    }
  }
  // Each operation goes round the machining area: four sides.
  CHECK(feedMovesXY[kOp3D.toolNumber] == 4);
  CHECK(feedMovesXY[kOp2D.toolNumber] == 4);

  if (post.rs274) {
    if (!rs274check::interpreterInstalled()) {
      MESSAGE("/usr/bin/rs274 is not installed (Debian package linuxcnc-uspace); interpreter check skipped");
    } else {
      std::string report;
      CHECK_MESSAGE(rs274check::interpreterAccepts(path.parent_path(), path, report), report);
    }
  }
}

}  // namespace

TEST_CASE("end to end: STL part, fitted stock, calculated job, G-code from every shipped post") {
  // Every post in the shipped folder is one this test knows.
  std::set<std::string> shipped;
  for (const auto& entry : fs::directory_iterator(TV_POSTS_DIR))
    if (entry.path().extension() == ".con") shipped.insert(entry.path().filename().string());
  std::set<std::string> known;
  for (const ShippedPost& post : kShippedPosts) known.insert(post.file);
  CHECK(shipped == known);

  auto doc = makeDocument();
  auto job = doc->GetJob();

  // The part: a dome on a plate, 76.4923 mm square, from z -1 to 30.8718.
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  REQUIRE(model);
  CHECK(model->GetObjectCount() == 1);
  CHECK(model->GetTriangleCount() == 7570);
  const auto stock = std::dynamic_pointer_cast<CRectStock>(job->GetStock());
  REQUIRE(stock);
  CHECK(stock->min.x == doctest::Approx(0));
  CHECK(stock->min.y == doctest::Approx(0));
  CHECK(stock->min.z == doctest::Approx(-1));
  CHECK(stock->max.x == doctest::Approx(76.4923));
  CHECK(stock->max.y == doctest::Approx(76.4923));
  CHECK(stock->max.z == doctest::Approx(30.8718));
  CHECK(job->GetProgramZero().z == doctest::Approx(30.8718));
  CHECK(job->GetMaxDepth() == doctest::Approx(31.8718));

  calculate(doc);
  // The 3-D operation was handed the drop-cutter geometry made from the part.
  auto op3d = std::dynamic_pointer_cast<TestOperation>(job->GetSetup(0)->GetOperation(0));
  REQUIRE(op3d);
  CHECK(op3d->lastTarget != nullptr);
  CHECK(op3d->calculateCount == 1);

  TempDir first("e2e_first");
  std::vector<fs::path> written;
  for (const ShippedPost& post : kShippedPosts) {
    const fs::path dir = first.path / post.file;
    fs::create_directories(dir);
    written.push_back(writeGcode(*job, post, dir));
    checkProgram(*job, post, written.back());
  }

  // The time estimate follows the same moves.
  {
    CCalcTimeOutput time;
    REQUIRE(job->OutputSetup(0, &time, nullptr));
    CHECK(std::isfinite(time.GetMachiningTime()));
    CHECK(time.GetMachiningTime() > 0);
    // Each operation plunges from the retract height to its depth, feeds once
    // round the machining area and retracts at its feed rate; rapids take no
    // time without a rate.
    const double perimeter = 4 * (76.4923 + 2 * kMargin);
    const double leg3D = kRetractHeight + kOp3D.depth, leg2D = kRetractHeight + kOp2D.depth;
    CHECK(time.GetFeedDistance() == doctest::Approx(2 * perimeter + 2 * leg3D + 2 * leg2D));
    const double minutes = (perimeter + leg3D) / kOp3D.feed + leg3D / kOp3D.plunge +
                           (perimeter + leg2D) / kOp2D.feed + leg2D / kOp2D.plunge;
    CHECK(time.GetMachiningTime() == doctest::Approx(minutes));
  }

  // A saved and reloaded job computes the same G-code.
  {
    const fs::path jobPath = first.path / "part.tvf";
    std::wstring message;
    REQUIRE_MESSAGE(saveJobFile(doc.get(), jobPath.string(), &message), toUtf8(message));
    auto reloaded = std::make_shared<CTolvaneDoc>();
    REQUIRE_MESSAGE(loadJobFile(reloaded.get(), jobPath.string(), &message), toUtf8(message));
    CHECK(message.empty());
    auto job2 = reloaded->GetJob();
    REQUIRE(job2->GetSetupCount() == 1u);
    REQUIRE(job2->GetSetup(0)->GetOperationCount() == 2u);
    CHECK(job2->GetSetup(0)->GetOperation(0)->GetUuid() == op3d->GetUuid());
    CHECK(job2->GetSetup(0)->GetOperation(1)->GetTypeKey() == "testop2d");

    calculate(reloaded);
    TempDir second("e2e_second");
    for (size_t i = 0; i < std::size(kShippedPosts); ++i) {
      const ShippedPost& post = kShippedPosts[i];
      CAPTURE(post.file);
      const fs::path dir = second.path / post.file;
      fs::create_directories(dir);
      const fs::path path = writeGcode(*job2, post, dir);
      CHECK(path.filename() == written[i].filename());
      const std::string again = rs274check::fileText(path);
      CHECK_FALSE(again.empty());
      CHECK(again == rs274check::fileText(written[i]));
    }
  }
}
