// Hostile files: what the readers make of inputs found by fuzzing. No exception
// leaves a reader, a refused job leaves the document as it was, and an accepted
// job saves without a null and reopens to the same text.

#include <doctest/doctest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SampleJob.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/BuildPolygonObject.h"
#include "camlib/cam_setup.h"
#include "tolvane/JobFile.h"
#include "tv/checksum.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

std::string scratchPath(const char* name) {
  return (fs::temp_directory_path() / ("tv_hostile_" + std::to_string(::getpid()) + "_" + name)).string();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The document's job file text as a save would write it; fails the test when
// the save fails or would write a null.
std::string savedText(CTolvaneDoc& doc) {
  json_value root;
  std::wstring message;
  REQUIRE(serializeJobFile(root, 0, &doc, &message));
  CHECK_FALSE(holdsNullOrNonFinite(root));
  std::string text;
  root.Write(text, 0);
  return text;
}

json_value sampleJson() {
  auto doc = samplejob::makeDoc();
  json_value root;
  REQUIRE(serializeJobFile(root, 0, doc.get()));
  return root;
}

// The member at a path of names and indexes ("model/objects/0/bounds/max/z").
json_value& at(json_value& root, const std::string& path) {
  json_value* v = &root;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (v->IsArray())
      v = &v->At(std::stoi(part));
    else
      v = &(*v)[part];
    start = end + 1;
  }
  return *v;
}

// Job text with one member replaced by raw JSON text (numbers like 1e999 have
// no json_value form).
std::string jobTextWith(const std::string& path, const std::string& rawValue) {
  json_value root = sampleJson();
  at(root, path).SetString("@@RAW@@");
  std::string text;
  root.Write(text, 0);
  const std::string marker = "\"@@RAW@@\"";
  text.replace(text.find(marker), marker.size(), rawValue);
  return text;
}

struct Loaded {
  bool ok = false;
  std::wstring message;
};

Loaded load(CTolvaneDoc& doc, const std::string& bytes) {
  const std::string path = scratchPath("job.tvf");
  writeBytes(path, bytes);
  Loaded result;
  result.ok = loadJobFile(&doc, path, &result.message);
  fs::remove(path);
  return result;
}

// Both job-file properties for one input: refused leaves the document's saved
// form unchanged; accepted saves, reopens and saves again to the same text.
Loaded checkJobProperties(const std::string& bytes) {
  auto doc = samplejob::makeDoc();
  const std::string before = savedText(*doc);
  const Loaded result = load(*doc, bytes);
  if (!result.ok) {
    CHECK_FALSE(result.message.empty());
    CHECK(savedText(*doc) == before);
    return result;
  }
  const std::string first = savedText(*doc);
  auto reopened = std::make_shared<CTolvaneDoc>();
  json_value root;
  REQUIRE(root.Parse(first));
  REQUIRE(serializeJobFile(root, 1, reopened.get()));
  CHECK(savedText(*reopened) == first);
  return result;
}

}  // namespace

TEST_CASE("an ASCII STL with a coordinate beyond the model range is refused with a message") {
  for (const char* coordinate : {"41067366", "-6000000", "1000000.5"}) {
    CAPTURE(coordinate);
    const std::string path = scratchPath("far.stl");
    writeBytes(path, std::string("solid far\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex ") +
                         coordinate + " 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid far\n");
    CPolygonModel2 model;
    std::wstring error;
    bool ok = true;
    CHECK_NOTHROW(ok = loadAsciiStlModel(toWide(path).c_str(), model, error));
    CHECK_FALSE(ok);
    CHECK(error.find(L"too far") != std::wstring::npos);
    CHECK(model.GetObjectCount() == 0);
    fs::remove(path);
  }
  // Just inside the range still loads.
  const std::string path = scratchPath("near.stl");
  writeBytes(path, "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 999999 0 0\n"
                   "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n");
  CPolygonModel2 model;
  std::wstring error;
  CHECK(loadAsciiStlModel(toWide(path).c_str(), model, error));
  CHECK(model.GetObjectCount() == 1);
  fs::remove(path);
}

TEST_CASE("job files with unusable required geometry are refused and change nothing") {
  struct Case {
    const char* path;
    const char* value;
  } cases[] = {
      {"model/objects/0/triangles/0/1/x", "6000000"},
      {"model/objects/0/triangles/0/1/x", "1e999"},
      {"model/objects/0/triangles/0/1/x", "\"1e999\""},
      {"model/objects/0/triangles/2/3/z", "-1e999"},
      {"stock/min/x", "1e999"},
      {"stock/max/y", "-1e999"},
      {"stock/max/z", "\"nan\""},
      {"model/min/x", "1e999"},
      {"model/max/z", "\"inf\""},
      {"model/objects/0/bounds/max/z", "1e999"},
      {"model/objects/0/bounds/min/x", "-7e6"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    CAPTURE(c.value);
    const Loaded result = checkJobProperties(jobTextWith(c.path, c.value));
    CHECK_FALSE(result.ok);
  }
  // The document stays savable after a refusal (it threw on every save before).
  auto doc = samplejob::makeDoc();
  CHECK_FALSE(load(*doc, jobTextWith("stock/min/x", "1e999")).ok);
  const std::string path = scratchPath("after.tvf");
  std::wstring message;
  CHECK(saveJobFile(doc.get(), path, &message));
  auto reopened = std::make_shared<CTolvaneDoc>();
  CHECK(loadJobFile(reopened.get(), path, &message));
  fs::remove(path);
}

TEST_CASE("a job whose stored edges lie beyond the model's range is refused") {
  // Found by fuzzing: the stored edge was put on a grid before it was refused
  // (a cell index beyond 64 bits).
  for (const char* x : {"399999999999990000", "4e19", "2000000", "-1e999"}) {
    CAPTURE(x);
    const std::string text =
        std::string("{\"isPoly\":true,\"jobT\":0.0,\"magic\":\"TVV1\",\"mal\":1100,\"model\":{\"x\":{\"z\":0.0},"
                    "\"objects\":[{\"edgess\":{},\"edges\":[{\"polyline\":[{\"x\":") +
        x + ",\"y\":-4e,\"z\":8.0}],\"uuid\":\"d61907e6bc5\"}]}],\"obj\":[]},\"ce\":0.0,\"units\":true,\"version\":1}";
    CHECK_FALSE(checkJobProperties(text).ok);
    const std::string edge = std::string("[{\"polyline\":[{\"x\":") + x + ",\"y\":0,\"z\":0}],\"uuid\":\"e1\"}]";
    CHECK_FALSE(checkJobProperties(jobTextWith("model/objects/0/edges", edge)).ok);
  }
}

TEST_CASE("settings that are not finite numbers fall back to their defaults with a warning") {
  struct Case {
    const char* path;
    const char* value;
  } cases[] = {
      {"maxDepth", "\"nan\""},
      {"maxDepth", "1e999"},
      {"programZero/x", "\"nan\""},
      {"retract", "-1e999"},
      {"tolerance", "\"inf\""},
      {"machineMargin", "1e999"},
      {"machineWholeStock", "\"nan\""},
      {"machineBoundary/0/1/x", "1e999"},
      {"machineExclusion/0/2/y", "\"nan\""},
      {"material/chipload", "\"nan\""},
      {"material/sfm", "1e999"},
      {"machineOps/0/tool/diameter", "1e999"},
      {"machineOps/0/depth", "\"nan\""},
      {"machineOps/0/feedrate", "1e999"},
      {"machineOps/1/plungerate", "\"-inf\""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    CAPTURE(c.value);
    const Loaded result = checkJobProperties(jobTextWith(c.path, c.value));
    CHECK(result.ok);
    CHECK_FALSE(result.message.empty());
  }

  // "maxDepth" as "nan" gives a new job's 12.7, and keeps it over a save.
  auto doc = samplejob::makeDoc();
  REQUIRE(load(*doc, jobTextWith("maxDepth", "\"nan\"")).ok);
  CHECK(doc->GetJob()->GetMaxDepth() == doctest::Approx(12.7));
  auto again = std::make_shared<CTolvaneDoc>();
  REQUIRE(load(*again, savedText(*doc)).ok);
  CHECK(again->GetJob()->GetMaxDepth() == doctest::Approx(12.7));
  // Both operations are kept; the bad tool diameter takes a new tool's.
  auto withTool = samplejob::makeDoc();
  REQUIRE(load(*withTool, jobTextWith("machineOps/0/tool/diameter", "1e999")).ok);
  CHECK(withTool->GetJob()->GetSetup(0)->GetOperations().size() == 2);
}

TEST_CASE("edge ids read from a job file are kept, and a reopened job saves the same text") {
  auto doc = samplejob::makeDoc();
  // The sample's model is made without edge records; a load finds them.
  REQUIRE(load(*doc, savedText(*doc)).ok);
  const std::string first = savedText(*doc);
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  REQUIRE(model);
  const auto edges = *model->GetObject(0)->GetEdges();
  REQUIRE(edges.size() > 0);

  auto reopened = std::make_shared<CTolvaneDoc>();
  REQUIRE(load(*reopened, first).ok);
  auto reopenedModel = std::dynamic_pointer_cast<CPolygonModel2>(reopened->GetGeometry());
  const auto reopenedEdges = *reopenedModel->GetObject(0)->GetEdges();
  REQUIRE(reopenedEdges.size() == edges.size());
  for (size_t i = 0; i < edges.size(); ++i) CHECK(reopenedEdges[i].uuid == edges[i].uuid);
  CHECK(savedText(*reopened) == first);
}

TEST_CASE("a job file that inflates beyond 100 times its size and 64 MiB is refused as too large") {
  // A readable job followed by 80 MB of blanks: the reader would accept it
  // once inflated, but no real job compresses like that.
  std::string text;
  sampleJson().Write(text, 0);
  const std::string padded = text + std::string(80u << 20, ' ');
  std::string packed;
  REQUIRE(compressString(padded, packed));
  REQUIRE(packed.size() * 100 < padded.size());
  const Loaded result = checkJobProperties(packed);
  CHECK_FALSE(result.ok);
  CHECK(result.message.find(L"too large to open") != std::wstring::npos);

  // The same job packed normally opens.
  std::string normal;
  REQUIRE(compressString(text, normal));
  CHECK(checkJobProperties(normal).ok);
}

TEST_CASE("inflating with a limit stops at the limit") {
  std::string packed, out;
  REQUIRE(compressString(std::string(1u << 20, 'a'), packed));
  bool tooLarge = false;
  CHECK_FALSE(decompressString(packed, out, 4096, tooLarge));
  CHECK(tooLarge);
  CHECK(out.size() <= 4096);
  CHECK(decompressString(packed, out, 1u << 20, tooLarge));
  CHECK_FALSE(tooLarge);
  CHECK(out.size() == (1u << 20));
}
