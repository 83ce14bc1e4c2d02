/*
 * Builds a job in memory, saves it to a compressed job file, loads it into a second document and
 * compares the two field by field. The expected values come from the document that makeFullDoc
 * builds. checkSameJob does the comparison, and savedJson reads the stored JSON without going
 * through the loader, so that tests can check or edit it. Edited or damaged files are written back
 * into a scratch folder to show what a load tolerates, what it reports in its message, and what it
 * refuses without altering the document. doctest runs a test case again from its top for a further
 * SUBCASE, so each run has its own folder and documents.
 */
#include <doctest/doctest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../camlib/tests/TestOperation.h"
#include "TestMeshes.h"
#include "camlib/EventWatcher.h"
#include "camlib/OpFace.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/checksum.h"

namespace fs = std::filesystem;

namespace {

using testmeshes::boxFaces;

// A fresh folder for one test's files, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    // The process id keeps test programs running side by side apart, and the counter keeps folders
    // within one process apart. A folder left behind by an earlier run with the same process id is
    // cleared before it is made again.
    path = fs::temp_directory_path() / ("tv_jobfile_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(counter()++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing, since an
    // exception leaving a destructor would end the test program.
    fs::remove_all(path, ec);
  }
  std::string file(const char* name) const { return (path / name).string(); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// A file that cannot be opened gives an empty string, the same as an empty file, so callers first
// make sure that the file was written.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps the bytes as given, and truncation lets a loop reuse one file name without a
// tail of the longer case before it. The stream is closed on return, so a load that follows sees
// the whole file.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Counts change events. The tests construct it without any registering call, and do so after their
// documents are filled, so that the counts cover the load alone and not the setting up.
struct Watcher : CEventWatcher {
  int geometry = 0;
  int stock = 0;
  void OnGeometryChanged() override { ++geometry; }
  void OnStockChanged(std::shared_ptr<CStock>) override { ++stock; }
};

// A document with a block model, stock, custom program zero, boundary loops,
// two operations with their tools, settings and a material.
std::shared_ptr<CTolvaneDoc> makeFullDoc() {
  auto doc = std::make_shared<CTolvaneDoc>();
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(std::make_shared<tvPolygonObject>(0, boxFaces(Point(0, 0, 0), Point(50, 40, 10))));
  doc->SetGeometry(model);
  auto job = doc->GetJob();
  // The stock is larger than the block and not centred on it, and its height is 10.5 - (-1) =
  // 11.5, while the max depth set below is 11. A load that worked the depth out from the stock
  // would therefore fail the comparison.
  job->SetStock(makeRectStock(Point(-2.5, -3, -1), Point(52.25, 43, 10.5)));
  job->SetProgramZeroPoint(Point(1.5, 2.5, 10.5));
  CPolyline boundary;
  boundary.Add(-1, -1, 0);
  boundary.Add(51, -1, 0);
  boundary.Add(51, 41, 0);
  boundary.Add(-1, 41, 0);
  job->GetBoundaryPolylines().push_back(boundary);
  CPolyline exclusion;
  exclusion.Add(10, 10, 0);
  exclusion.Add(20, 10, 0);
  // One point lies off z = 0, so a file that dropped the height of loop points would be noticed.
  exclusion.Add(20, 20, 0.125);
  job->GetExclusionPolylines().push_back(exclusion);

  auto rough = std::make_shared<TestOperation>();
  rough->tool->SetDiameterMM(6.35);
  rough->SetFeedrateMM(1234.5);
  rough->SetDescription(L"Roughing");
  auto contour = std::make_shared<TestOperation2D>();
  contour->tool->SetDiameterMM(3.0);
  contour->SetDepth(Dimension(1, 4.25));
  job->AddOperation(rough);
  job->AddOperation(contour);

  job->SetMaxDepth(11);
  job->SetRetractHeight(4.5);
  // Both the flag and a margin are set, so the file holds both and the load has to settle which
  // one counts.
  job->SetMachineEntireStock(true);
  job->SetMachineMargin(3.25);
  job->SetTolerance(0.04);
  CMaterial material = makeBuiltInMaterials().back();
  // The chipload is changed from the built-in material's, so a load that looked the material up by
  // name instead of reading its numbers would give a different value.
  material.chipload = 0.0123;
  doc->SetMaterial(material);
  return doc;
}

// Approx allows a difference of about 1.2e-5 times (1 + the value): some 0.0006 at x = 50. Small
// rounding in the file passes here; exact equality is not what this checks.
void checkPoint(const Point& p, const Point& q) {
  CHECK(p.x == doctest::Approx(q.x));
  CHECK(p.y == doctest::Approx(q.y));
  CHECK(p.z == doctest::Approx(q.z));
}

// Everything a job file keeps, compared field by field.
void checkSameJob(CTolvaneDoc& a, CTolvaneDoc& b) {
  // Geometry is compared by object count, triangle count and bounding box, not triangle by
  // triangle. The REQUIREs stop the test before a null model is used, and their inner parentheses
  // keep doctest from taking the comparison apart to print its pointers.
  auto ma = std::dynamic_pointer_cast<CPolygonModel2>(a.GetGeometry());
  auto mb = std::dynamic_pointer_cast<CPolygonModel2>(b.GetGeometry());
  REQUIRE((ma != nullptr));
  REQUIRE((mb != nullptr));
  CHECK(ma->GetObjectCount() == mb->GetObjectCount());
  CHECK(ma->GetTriangleCount() == mb->GetTriangleCount());
  checkPoint(ma->GetBoundingBox(true).min, mb->GetBoundingBox(true).min);
  checkPoint(ma->GetBoundingBox(true).max, mb->GetBoundingBox(true).max);

  auto ja = a.GetJob();
  auto jb = b.GetJob();
  CHECK(ja->GetJobType() == jb->GetJobType());
  CHECK(ja->GetSetupCount() == jb->GetSetupCount());
  CHECK(ja->GetStock()->Equals(jb->GetStock()));
  checkPoint(ja->GetProgramZero(), jb->GetProgramZero());
  // Pass 0 compares the boundary loops and pass 1 the exclusion loops. Loops and points are
  // matched by index, so their order has to survive as well, and the sizes are required first
  // because the indexing relies on them.
  for (int which = 0; which < 2; ++which) {
    auto& la = which == 0 ? ja->GetBoundaryPolylines() : ja->GetExclusionPolylines();
    auto& lb = which == 0 ? jb->GetBoundaryPolylines() : jb->GetExclusionPolylines();
    REQUIRE(la.size() == lb.size());
    for (size_t i = 0; i < la.size(); ++i) {
      REQUIRE(la[i].Size() == lb[i].Size());
      for (int k = 0; k < la[i].Size(); ++k) checkPoint(la[i][k], lb[i][k]);
    }
  }
  // The first setup's operations alone are compared here; the flip tests look at the second setup
  // themselves.
  auto oa = ja->GetSetup(0)->GetOperations();
  auto ob = jb->GetSetup(0)->GetOperations();
  REQUIRE(oa.size() == ob.size());
  for (size_t i = 0; i < oa.size(); ++i) {
    CHECK(oa[i]->GetTypeKey() == ob[i]->GetTypeKey());
    // The identifier has to come from the file: an operation given a new one on loading would fail
    // here even with all its settings right.
    CHECK(oa[i]->GetUuid() == ob[i]->GetUuid());
    CHECK(oa[i]->GetDescription() == ob[i]->GetDescription());
    CHECK(oa[i]->GetFeedrate().ToMM() == doctest::Approx(ob[i]->GetFeedrate().ToMM()));
    CHECK(oa[i]->GetTolerance().ToMM() == doctest::Approx(ob[i]->GetTolerance().ToMM()));
    REQUIRE((ob[i]->GetTool() != nullptr));
    CHECK(oa[i]->GetTool()->GetDiameterMM() == doctest::Approx(ob[i]->GetTool()->GetDiameterMM()));
    CHECK(oa[i]->ToJSON().Find("depth").IsDouble());
  }
  CHECK(ja->GetMaxDepth() == doctest::Approx(jb->GetMaxDepth()));
  CHECK(ja->GetRetractHeight() == doctest::Approx(jb->GetRetractHeight()));
  CHECK(ja->GetMachineEntireStock() == jb->GetMachineEntireStock());
  CHECK(ja->GetMachineMargin() == doctest::Approx(jb->GetMachineMargin()));
  CHECK(ja->GetTolerance() == doctest::Approx(jb->GetTolerance()));
  const CMaterial ka = a.GetMaterial(), kb = b.GetMaterial();
  CHECK(ka.name == kb.name);
  CHECK(ka.group == kb.group);
  CHECK(ka.chipload == doctest::Approx(kb.chipload));
  CHECK(ka.sfm == doctest::Approx(kb.sfm));
}

// The saved file's JSON.
json_value savedJson(const std::string& path) {
  // The REQUIREs end the calling test if the bytes do not decompress or parse, so the tree
  // returned is the file's own.
  std::string text;
  REQUIRE(decompressString(readBytes(path), text));
  json_value root;
  REQUIRE(root.Parse(text));
  return root;
}

}  // namespace

TEST_CASE("a job saved and loaded back is the same job") {
  TempDir dir;
  const std::string path = dir.file("part.tvf");
  auto saved = makeFullDoc();
  // The old text shows that a successful save clears the message rather than leaving it as it was.
  std::wstring message = L"stale";
  REQUIRE(saveJobFile(saved.get(), path, &message));
  CHECK(message.empty());
  // Saving goes through a file named path + ".tmp", which must be gone once the save has
  // succeeded.
  CHECK_FALSE(fs::exists(path + ".tmp"));

  auto loaded = std::make_shared<CTolvaneDoc>();
  Watcher watcher;
  REQUIRE(loadJobFile(loaded.get(), path, &message));
  CHECK(message.empty());
  checkSameJob(*saved, *loaded);
  CHECK(loaded->GetJob()->GetMachineMargin() == doctest::Approx(3.25));  // margin wins over the flag
  // A load announces the new geometry once, not once for each object or step. The stock may be
  // announced more than once, so only a lower bound is checked.
  CHECK(watcher.geometry == 1);
  CHECK(watcher.stock >= 1);
  int mx, my, mz;
  loaded->GetJob()->GetProgramZeroModes(mx, my, mz);
  // Mode 3 on each axis goes with a zero set as a point. The coordinates alone would not show
  // whether the reopened job still treats it as custom.
  CHECK((mx == 3 && my == 3 && mz == 3));

  SUBCASE("the wide-path forms reach the same file") {
    auto again = std::make_shared<CTolvaneDoc>();
    // The path is widened one char at a time, which gives the right name as long as the path is
    // plain ASCII.
    CHECK(loadJobFile(again.get(), std::wstring(path.begin(), path.end())));
    checkSameJob(*saved, *again);
  }
}

TEST_CASE("the job file is a zlib stream of the job's JSON") {
  TempDir dir;
  const std::string path = dir.file("part.tvf");
  auto doc = makeFullDoc();
  REQUIRE(saveJobFile(doc.get(), path));
  const std::string bytes = readBytes(path);
  REQUIRE(bytes.size() > 2);
  // 0x78 0xDA is the zlib header for deflate with a 32 KB window at the highest compression level.
  // Read as one big-endian number it is 30938 = 31 * 998, the multiple of 31 that zlib requires.
  CHECK(static_cast<unsigned char>(bytes[0]) == 0x78);
  CHECK(static_cast<unsigned char>(bytes[1]) == 0xDA);

  json_value root = savedJson(path);
  // The starting values differ from the expected ones, so a getter that leaves its argument alone
  // cannot pass. That is why jobType starts at -1: 0 is the right answer.
  int32_t version = 0, jobType = -1;
  std::string magic;
  bool units = false, isPoly = false;
  CHECK((root.Find("version").IsInt() && root.Find("version").GetInt(version) && version == 1));
  CHECK((root.Find("magic").GetString(magic) && magic == "TVV1"));
  CHECK((root.Find("units").IsBool() && root.Find("units").GetBool(units) && units));
  CHECK((root.Find("isPoly").GetBool(isPoly) && isPoly));
  CHECK(root.Find("model").IsObject());
  CHECK_FALSE(root.HasMember("relief"));
  CHECK(root.Find("machineBoundary").Size() == 1);
  CHECK(root.Find("machineExclusion").Size() == 1);
  CHECK((root.Find("jobType").GetInt(jobType) && jobType == 0));
  CHECK(root.Find("stock").Find("min").IsObject());
  CHECK(root.Find("programZero").Find("x").IsDouble());
  REQUIRE(root.Find("machineOps").Size() == 2);
  std::string type;
  root.Find("machineOps").At(1).Find("type").GetString(type);
  CHECK(type == "testop2d");
  // The flag is stored as the number 1.0, not as a JSON boolean, though the loader accepts a
  // boolean too.
  CHECK(root.Find("machineWholeStock").IsDouble());
  double whole = 0;
  root.Find("machineWholeStock").GetDouble(whole);
  CHECK(whole == 1.0);
  // These have to be stored as doubles even when the value is whole, as maxDepth is here with 11.
  for (const char* key : {"maxDepth", "retract", "machineMargin", "tolerance"})
    CHECK(root.Find(key).IsDouble());
  CHECK(root.Find("material").IsObject());

  SUBCASE("plain JSON text loads like the compressed file") {
    std::string text;
    root.Write(text, 0);
    writeBytes(dir.file("plain.tvf"), text);
    auto loaded = std::make_shared<CTolvaneDoc>();
    CHECK(loadJobFile(loaded.get(), dir.file("plain.tvf")));
    checkSameJob(*doc, *loaded);
  }
}

TEST_CASE("flip and quick-flip jobs in the job file") {
  TempDir dir;
  const std::string path = dir.file("flip.tvf");
  auto doc = makeFullDoc();
  auto loaded = std::make_shared<CTolvaneDoc>();

  SUBCASE("a flip job comes back with clones in its bottom setup") {
    auto job = doc->GetJob();
    job->MakeFlipJob();
    // Added through the job, the operation goes to both sides. The sizes of 1 below count this
    // one; the two that makeFullDoc added are not in the reopened job.
    job->AddOperation(std::make_shared<TestOperation>());
    REQUIRE(saveJobFile(doc.get(), path));
    REQUIRE(loadJobFile(loaded.get(), path));
    auto lj = loaded->GetJob();
    CHECK(lj->IsFlip());
    REQUIRE(lj->GetSetupCount() == 2);
    auto top = lj->GetSetup(0)->GetOperations();
    auto bottom = lj->GetSetup(1)->GetOperations();
    REQUIRE(top.size() == 1);
    REQUIRE(bottom.size() == 1);
    // The two sides hold separate objects with the same identifier, which is what ties a clone to
    // its counterpart.
    CHECK((top[0] != bottom[0]));
    CHECK(top[0]->GetUuid() == bottom[0]->GetUuid());
  }
  SUBCASE("a quick-flip job reopens as one, its stock preparation on the first side only") {
    auto job = doc->GetJob();
    job->MakeQuickFlipJob();
    auto top = makeRectStock(Point(-10, -10, -2), Point(90, 70, 28));
    auto bottom = makeRectStock(Point(-8, -8, -2), Point(88, 68, 26));
    REQUIRE(job->SetQuickFlipStocks(top, bottom, 28));
    auto face = tvOpFace::Create();
    auto edge = tvOpStockEdgePrep::Create();
    // Adding to the setup instead of the job keeps these two on the first side. With the operation
    // added through the job next, the first side has 3 and the second has 1.
    job->GetSetup(0)->AddOperation(face);
    job->GetSetup(0)->AddOperation(edge);
    job->AddOperation(std::make_shared<TestOperation>());
    REQUIRE(saveJobFile(doc.get(), path));
    int32_t jobType = -1;
    savedJson(path).Find("jobType").GetInt(jobType);
    CHECK(jobType == 2);
    // The receiving job starts as another type, so the load has to change it from flip to
    // quick-flip and cannot pass by leaving the type alone.
    loaded->GetJob()->MakeFlipJob();
    REQUIRE(loadJobFile(loaded.get(), path));
    auto lj = loaded->GetJob();
    CHECK(lj->IsQuickFlip());
    REQUIRE(lj->GetSetupCount() == 2);
    CHECK(lj->GetStock()->GetBounds().max.z == doctest::Approx(28));
    const Box3 g = lj->GetSetup(1)->GetStock()->GetBounds();
    CHECK(g.min.x == doctest::Approx(-8));
    CHECK(g.max.y == doctest::Approx(68));
    CHECK(g.max.z == doctest::Approx(26));
    const Point o0 = lj->GetSetup(0)->GetFrame().GetOrigin();
    const Point o1 = lj->GetSetup(1)->GetFrame().GetOrigin();
    // The first side's zero is at the middle of its stock in x, (-10 + 90) / 2 = 40, and on its
    // top at 28. The second side's is at its own stock's corner: least x -8, greatest y 68, top
    // 26.
    CHECK(o0.x == doctest::Approx(40));
    CHECK(o0.z == doctest::Approx(28));
    CHECK(o1.x == doctest::Approx(-8));
    CHECK(o1.y == doctest::Approx(68));
    CHECK(o1.z == doctest::Approx(26));
    // 28 is the last value given to SetQuickFlipStocks. The first side's stock is 28 - (-2) = 30
    // high, so the depth is not simply the stock's height.
    CHECK(lj->GetSetup(0)->GetMaxDepth() == doctest::Approx(28));
    CHECK(lj->GetSetup(1)->GetMaxDepth() == doctest::Approx(28));
    auto topOps = lj->GetSetup(0)->GetOperations();
    auto bottomOps = lj->GetSetup(1)->GetOperations();
    REQUIRE(topOps.size() == 3);
    REQUIRE(bottomOps.size() == 1);
    CHECK(topOps[0]->GetTypeKey() == "face");
    CHECK(topOps[1]->GetTypeKey() == "stockEdgePrep");
    CHECK(bottomOps[0]->GetUuid() == topOps[2]->GetUuid());
  }

}

TEST_CASE("lenient and partial job files") {
  TempDir dir;
  auto doc = makeFullDoc();
  REQUIRE(saveJobFile(doc.get(), dir.file("part.tvf")));
  json_value root = savedJson(dir.file("part.tvf"));
  auto loaded = std::make_shared<CTolvaneDoc>();
  auto write = [&](const json_value& v) {
    std::string text, packed;
    v.Write(text, 0);
    REQUIRE(compressString(text, packed));
    writeBytes(dir.file("edited.tvf"), packed);
  };
  std::wstring message;

  SUBCASE("an unreadable operation is skipped with a warning, the rest load") {
    json_value ops = json_value::MakeArray();
    ops.Append(root.Find("machineOps").At(0));
    // The bad entry sits between two good ones, so the checks show that reading goes on after it
    // and keeps the order. The load still returns true; the skipped type is named in the message.
    json_value unknown = root.Find("machineOps").At(0);
    unknown["type"] = json_value::MakeString("nosuchop");
    ops.Append(unknown);
    ops.Append(root.Find("machineOps").At(1));
    root["machineOps"] = ops;
    write(root);
    REQUIRE(loadJobFile(loaded.get(), dir.file("edited.tvf"), &message));
    auto list = loaded->GetJob()->GetSetup(0)->GetOperations();
    REQUIRE(list.size() == 2);
    CHECK(list[0]->GetTypeKey() == "testop");
    CHECK(list[1]->GetTypeKey() == "testop2d");
    CHECK(message.find(L"nosuchop") != std::wstring::npos);
  }
  SUBCASE("missing settings keep the values the job had") {
    root.RemoveMember("machineWholeStock");
    root.RemoveMember("machineMargin");
    root.RemoveMember("tolerance");
    write(root);
    // These differ from the 3.25 and 0.04 that were saved, so finding them unchanged afterwards
    // shows that absent members were neither reset nor taken from elsewhere.
    loaded->GetJob()->SetMachineMargin(6.5);
    loaded->GetJob()->SetTolerance(0.2);
    CHECK(loadJobFile(loaded.get(), dir.file("edited.tvf")));
    CHECK_FALSE(loaded->GetJob()->GetMachineEntireStock());
    CHECK(loaded->GetJob()->GetMachineMargin() == 6.5);
    CHECK(loaded->GetJob()->GetTolerance() == 0.2);
  }
  SUBCASE("a boolean whole-stock flag is read as set") {
    root["machineWholeStock"] = json_value::MakeBool(true);
    // The margin overrides the flag when both are present, so it is removed to let the flag
    // decide.
    root.RemoveMember("machineMargin");
    write(root);
    CHECK(loadJobFile(loaded.get(), dir.file("edited.tvf")));
    CHECK(loaded->GetJob()->GetMachineEntireStock());
  }
}

TEST_CASE("a file that is not a readable job leaves the document untouched") {
  TempDir dir;
  auto source = makeFullDoc();
  REQUIRE(saveJobFile(source.get(), dir.file("part.tvf")));
  const std::string good = readBytes(dir.file("part.tvf"));
  json_value root = savedJson(dir.file("part.tvf"));
  auto packed = [](const json_value& v) {
    std::string text, out;
    v.Write(text, 0);
    compressString(text, out);
    return out;
  };

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated", good.substr(0, good.size() / 2)});
  // A zlib stream ends with a four-byte checksum. Dropping one byte leaves all the data decodable,
  // so this is refused only if the end of the stream is checked.
  cases.push_back({"last byte missing", good.substr(0, good.size() - 1)});
  cases.push_back({"foreign text", "solid cube\n facet normal 0 0 1\n"});
  cases.push_back({"foreign JSON", "{\"tools\": [1, 2, 3]}"});
  cases.push_back({"empty", ""});
  {
    // Each edited case starts from a fresh copy of the good tree, so that nothing but the named
    // fault can cause the refusal.
    json_value v = root;
    v["magic"] = json_value::MakeString("XXXX");
    cases.push_back({"wrong magic", packed(v)});
  }
  {
    json_value v = root;
    v["version"] = json_value::MakeInt(2);
    cases.push_back({"other version", packed(v)});
  }
  {
    json_value v = root;
    v["units"] = json_value::MakeBool(false);
    cases.push_back({"inch units", packed(v)});
  }
  {
    json_value v = root;
    v["isPoly"] = json_value::MakeBool(false);
    v.RemoveMember("model");
    v["relief"] = json_value::MakeObject();
    cases.push_back({"relief", packed(v)});
  }
  {
    json_value v = root;
    v["model"] = json_value::MakeString("not a model");
    cases.push_back({"bad model", packed(v)});
  }
  {
    json_value v = root;
    // The model in this case is good and the stock is missing. A loader that replaced the geometry
    // before it had read the rest would fail the checks below.
    v.RemoveMember("stock");
    cases.push_back({"no stock", packed(v)});
  }

  for (const auto& c : cases) {
    CAPTURE(c.name);
    writeBytes(dir.file("bad.tvf"), c.bytes);
    auto doc = makeFullDoc();
    // Geometry, stock and operations are compared by pointer, so replacing them with equal copies
    // would fail too. Holding them here keeps the old objects alive, so a new object cannot turn
    // up at the same address.
    auto geometry = doc->GetGeometry();
    auto job = doc->GetJob();
    auto stock = job->GetStock();
    const auto ops = job->GetSetup(0)->GetOperations();
    Watcher watcher;
    std::wstring message;
    CHECK_FALSE(loadJobFile(doc.get(), dir.file("bad.tvf"), &message));
    CHECK_FALSE(message.empty());
    CHECK((doc->GetGeometry() == geometry));
    CHECK((job->GetStock() == stock));
    CHECK(job->GetSetup(0)->GetOperations() == ops);
    CHECK(job->GetBoundaryPolylines().size() == 1);
    CHECK(job->GetMachineMargin() == 3.25);
    CHECK(watcher.geometry == 0);
    CHECK(watcher.stock == 0);
  }

  SUBCASE("a missing file or a folder") {
    auto doc = makeFullDoc();
    std::wstring message;
    CHECK_FALSE(loadJobFile(doc.get(), dir.file("none.tvf"), &message));
    CHECK_FALSE(message.empty());
    CHECK_FALSE(loadJobFile(doc.get(), dir.path.string(), &message));
    CHECK(doc->GetJob()->GetSetup(0)->GetOperationCount() == 2);
  }
}

TEST_CASE("a failed save keeps the previous file") {
  TempDir dir;
  const std::string path = dir.file("part.tvf");
  auto doc = makeFullDoc();
  REQUIRE(saveJobFile(doc.get(), path));
  const std::string before = readBytes(path);

  // The temporary file cannot be made: a folder stands in its place.
  fs::create_directories(path + ".tmp");
  // The changed height makes the new contents differ from the old, so equal bytes below mean that
  // the file was not rewritten.
  doc->GetJob()->SetRetractHeight(99);
  std::wstring message;
  CHECK_FALSE(saveJobFile(doc.get(), path, &message));
  CHECK_FALSE(message.empty());
  CHECK(readBytes(path) == before);

  CHECK_FALSE(saveJobFile(doc.get(), dir.file("no/such/folder/part.tvf"), &message));
  CHECK_FALSE(message.empty());
}

namespace {

// The lines of a load message that start with the given text.
int linesStarting(const std::wstring& message, const std::wstring& start) {
  int n = 0;
  size_t from = 0;
  // The last line needs no newline. For "a\nb" the starts are 0 and 2, then 4 ends the loop. A
  // start equal to the size, as with an empty message, is still valid for compare and matches no
  // non-empty text.
  while (from <= message.size()) {
    size_t end = message.find(L'\n', from);
    if (end == std::wstring::npos) end = message.size();
    if (message.compare(from, start.size(), start) == 0) ++n;
    from = end + 1;
  }
  return n;
}

}  // namespace

TEST_CASE("the load message names a bounded number of bad operations and counts the rest") {
  TempDir dir;
  auto doc = makeFullDoc();
  REQUIRE(saveJobFile(doc.get(), dir.file("part.tvf")));
  json_value root = savedJson(dir.file("part.tvf"));
  const json_value good = root.Find("machineOps").At(0);
  // 100 operations of an unknown type, 30 whose tool diameter is not a
  // number (they load with a new tool's), and the good one last.
  json_value ops = json_value::MakeArray();
  // The bad kinds come first and the good operation last, so reaching it means reading all 131
  // entries. Of these 100 are skipped, and 30 + 1 = 31 load.
  for (int i = 0; i < 100; ++i) {
    json_value unknown = good;
    unknown["type"] = json_value::MakeString("nosuchop" + std::to_string(i));
    ops.Append(unknown);
  }
  for (int i = 0; i < 30; ++i) {
    json_value repaired = good;
    repaired["tool"]["diameter"] = json_value::MakeString("wide");
    ops.Append(repaired);
  }
  ops.Append(good);
  root["machineOps"] = ops;
  std::string text, packed;
  root.Write(text, 0);
  REQUIRE(compressString(text, packed));
  writeBytes(dir.file("plain.tvf"), text);
  writeBytes(dir.file("packed.tvf"), packed);

  auto check = [](CTolvaneDoc& loaded, const std::wstring& message) {
    CHECK(loaded.GetJob()->GetSetup(0)->GetOperations().size() == 31);
    // Each kind has its own limit of 20 named lines: 100 - 20 = 80 and 30 - 20 = 10 are left to
    // the counting lines. Positions count from 1 over the whole list, so the repaired ones start
    // at 101, and 120 is the last one named.
    CHECK(linesStarting(message, L"Skipped an operation that could not be read: ") == 20);
    CHECK(message.find(L"Skipped an operation that could not be read: 1 (\"nosuchop0\")") != std::wstring::npos);
    CHECK(message.find(L"Skipped an operation that could not be read: 20 (\"nosuchop19\")") != std::wstring::npos);
    CHECK(message.find(L"nosuchop20") == std::wstring::npos);
    CHECK(linesStarting(message, L"More operations skipped because they could not be read: 80") == 1);
    CHECK(linesStarting(message, L"Numbers of an operation could not be read; their defaults are used: ") == 20);
    CHECK(message.find(L"defaults are used: 101") != std::wstring::npos);
    CHECK(message.find(L"defaults are used: 121") == std::wstring::npos);
    CHECK(linesStarting(message, L"More operations whose numbers could not be read, with their defaults used: 10") ==
          1);
  };
  for (const char* name : {"plain.tvf", "packed.tvf"}) {
    CAPTURE(name);
    auto loaded = std::make_shared<CTolvaneDoc>();
    std::wstring message;
    REQUIRE(loadJobFile(loaded.get(), dir.file(name), &message));
    check(*loaded, message);
  }
  // The same from a decoded tree.
  auto loaded = std::make_shared<CTolvaneDoc>();
  std::wstring message;
  // Called with 1, this reads the tree into the document, the reverse of saving. The messages must
  // be the same as for a file.
  REQUIRE(serializeJobFile(root, 1, loaded.get(), &message));
  check(*loaded, message);
}

TEST_CASE("operations read while the text is decoded follow the tree's rules") {
  TempDir dir;
  auto doc = makeFullDoc();
  REQUIRE(saveJobFile(doc.get(), dir.file("part.tvf")));
  json_value root = savedJson(dir.file("part.tvf"));
  std::string ops;
  // The list is taken out of the tree and put back as text, because the cases need the same member
  // name twice in one object.
  root.Find("machineOps").WriteCompact(ops);
  root.RemoveMember("machineOps");
  std::string text;
  root.Write(text, 0);
  const size_t open = text.find('{');
  REQUIRE(open != std::string::npos);
  struct Case {
    const char* what;
    std::string members;  // put first in the root object
    // The last "machineOps" directly in the root decides: 2 when it is the full list, 0 when it is
    // empty or not a list.
    size_t count;
  } cases[] = {
      {"one list", "\"machineOps\":" + ops + ",", 2},
      {"a later list replaces an earlier one", "\"machineOps\":" + ops + ",\"machineOps\":[],", 0},
      {"a later empty list replaced by a full one", "\"machineOps\":[],\"machineOps\":" + ops + ",", 2},
      {"a later member that is not a list", "\"machineOps\":" + ops + ",\"machineOps\":7,", 0},
      {"a nested member of the same name is not the list",
       "\"extra\":{\"machineOps\":" + ops + "},\"machineOps\":" + ops + ",", 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // The members go right after the root's opening brace, each ending in a comma because the
    // other members follow. The operations thus come before the members that identify the file and
    // its job type.
    const std::string edited = text.substr(0, open + 1) + c.members + text.substr(open + 1);
    writeBytes(dir.file("edited.tvf"), edited);
    auto loaded = std::make_shared<CTolvaneDoc>();
    REQUIRE(loadJobFile(loaded.get(), dir.file("edited.tvf")));
    CHECK(loaded->GetJob()->GetSetup(0)->GetOperations().size() == c.count);
    json_value tree;
    // The same text goes through a full parse as well, and both ways must give the same count,
    // repeated members included.
    REQUIRE(tree.Parse(edited));
    auto fromTree = std::make_shared<CTolvaneDoc>();
    REQUIRE(serializeJobFile(tree, 1, fromTree.get()));
    CHECK(fromTree->GetJob()->GetSetup(0)->GetOperations().size() == c.count);
  }
}
