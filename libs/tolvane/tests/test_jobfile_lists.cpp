// The model's faces and edge records go between the objects and the job
// file's text without ever being a tree: what is written must be the tree's
// text exactly, and what is read must read as the tree reads it.
#include <doctest/doctest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SampleJob.h"
#include "tolvane/JobFile.h"
#include "tv/checksum.h"

namespace {

// Compares two routes between a job and its file: the direct one, saveJobFile and loadJobFile, and
// the one through a json tree, which serves as the reference. For writing, the file's decompressed
// bytes must equal the tree's text. For reading, a saved text is edited in one place and given to
// both routes, which must agree on whether it is a job and on what it holds. The scratch files
// carry the process id in their names, so test runs side by side do not overwrite each other's.
std::string scratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("tv_jobfile_lists_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Binary mode keeps the compressed bytes as they are; a file that cannot be opened gives an empty
// string.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of the document's tree; empty when it does not write.
std::string treeText(CTolvaneDoc& doc) {
  json_value root;
  if (!serializeJobFile(root, 0, &doc)) return std::string();
  std::string text;
  root.Write(text, 0);
  return text;
}

}  // namespace

TEST_CASE("a saved job file holds exactly the text of the job's tree") {
  std::vector<samplejob::Variant> variants = samplejob::makeVariants();
  // Names that need escapes, an object without faces, a support object.
  auto odd = samplejob::makeDoc();
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(odd->GetGeometry());
  // Quotes and a backslash must be escaped in the text, so both writers have to escape them alike.
  model->GetObject(0)->SetName(L"say \"hi\" \\ there");
  model->AddObject(std::make_shared<tvPolygonObject>(tvPolygonObject::kSupport));
  // The corner at 1e-7 would vanish in six decimals, which makes the two writers agree on small
  // numbers too.
  model->AddObject(std::make_shared<tvPolygonObject>(
      tvPolygonObject::kSupport, testmeshes::boxFaces(Point(-3.25, 1e-7, 0), Point(-1, 2.5, 1.125))));
  variants.push_back(samplejob::Variant{"odd", odd});
  const std::string path = scratchPath("saved.tvf");
  for (const auto& v : variants) {
    CAPTURE(v.name);
    const std::string tree = treeText(*v.doc);
    REQUIRE_FALSE(tree.empty());
    REQUIRE(saveJobFile(v.doc.get(), path));
    std::string text;
    // The saved file is compressed while the tree's text is not, so it is unpacked before the
    // comparison.
    REQUIRE(decompressString(readBytes(path), text));
    CHECK(text == tree);
  }
  std::filesystem::remove(path);
}

TEST_CASE("a job's faces and edge records read while decoding read as the tree reads them") {
  auto doc = samplejob::makeVariants().at(1).doc;  // two welded objects with their edges
  const std::string saved = treeText(*doc);
  REQUIRE_FALSE(saved.empty());
  // Three corners, then their unit normal: the sides (3, 0, 0) and (0, 3, 0) have a cross product
  // along +Z, hence (0, 0, 1).
  const std::string face = "[{\"x\":1,\"y\":2,\"z\":3},{\"x\":4,\"y\":2,\"z\":3},{\"x\":1,\"y\":5,\"z\":3},"
                           "{\"x\":0,\"y\":0,\"z\":1}]";
  // Most edits repeat the text they replace and add something beside it. A new entry put at the
  // head of a list ends in a comma, so that list must already hold an entry for the text to stay
  // well formed. An empty `from` leaves the text as saved.
  struct Case {
    const char* what;
    std::string from, to;  // the first `from` becomes `to`
  } cases[] = {
      {"as saved", "", ""},
      {"a face of the plain form", "\"triangles\":[", "\"triangles\":[" + face + ","},
      {"a face with a number as text", "\"triangles\":[",
       "\"triangles\":[[{\"x\":1,\"y\":\"2\",\"z\":3},{\"x\":4,\"y\":2,\"z\":3},{\"x\":1,\"y\":5,\"z\":3},"
       "{\"x\":0,\"y\":0,\"z\":1},{\"x\":9,\"y\":9,\"z\":9,\"w\":9}],"},
      {"a face of three points", "\"triangles\":[",
       "\"triangles\":[[{\"x\":1,\"y\":2,\"z\":3},{\"x\":4,\"y\":2,\"z\":3},{\"x\":1,\"y\":5,\"z\":3}],"},
      {"a point without z", "\"triangles\":[",
       "\"triangles\":[[{\"x\":1,\"y\":2},{\"x\":4,\"y\":2,\"z\":3},{\"x\":1,\"y\":5,\"z\":3},{\"x\":0,\"y\":0,\"z\":1}],"},
      {"a point beyond the model's range", "\"triangles\":[",
       "\"triangles\":[[{\"x\":1e300,\"y\":2,\"z\":3},{\"x\":4,\"y\":2,\"z\":3},{\"x\":1,\"y\":5,\"z\":3},"
       "{\"x\":0,\"y\":0,\"z\":1}],"},
      {"a face that is not a list", "\"triangles\":[", "\"triangles\":[7,"},
      {"a later face list replaces an earlier one", "\"triangles\":[", "\"triangles\":[" + face + "],\"triangles\":["},
      {"a later member that is not a list", "\"type\":", "\"triangles\":5,\"type\":"},
      {"a later empty face list", "\"type\":", "\"triangles\":[],\"type\":"},
      {"a later object list", "\"supports\":", "\"objects\":[{\"triangles\":[" + face + "]}],\"supports\":"},
      {"lists of the same names elsewhere stay in the tree", "\"supports\":",
       "\"extra\":[{\"triangles\":[7],\"edges\":[7]}],\"supports\":"},
      {"an edge record of the plain form", "\"edges\":[",
       "\"edges\":[{\"polyline\":[{\"x\":0,\"y\":0,\"z\":0},{\"x\":30,\"y\":0,\"z\":8}],\"uuid\":\"a\"},"},
      {"an edge record with a point without z", "\"edges\":[",
       "\"edges\":[{\"polyline\":[{\"x\":1,\"y\":2}],\"uuid\":\"a\"},"},
      {"an edge record without an id", "\"edges\":[", "\"edges\":[{\"polyline\":[]},"},
  };
  const std::string path = scratchPath("edited.tvf");
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    std::string text = saved;
    if (!c.from.empty()) {
      const size_t at = text.find(c.from);
      // An edit whose place is missing must stop the test, or the case would only compare the
      // unedited text.
      REQUIRE(at != std::string::npos);
      text.replace(at, c.from.size(), c.to);
    }
    {
      // The inner block closes the stream, so the whole text is on disk before loadJobFile opens
      // it. It is written uncompressed, and truncation removes what the previous case left.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    // Both routes start from the same sample job, so whatever a read leaves untouched is equal on
    // both sides.
    auto streamed = samplejob::makeDoc();
    const bool streamedRead = loadJobFile(streamed.get(), path);
    auto fromTree = samplejob::makeDoc();
    json_value root;
    REQUIRE(root.Parse(text));
    const bool treeRead = serializeJobFile(root, 1, fromTree.get());
    // Only agreement is asked for: an edit may be refused, provided both routes refuse it.
    CHECK(streamedRead == treeRead);
    // (Records that fit no corner would be found again with fresh ids.)
    if (streamedRead && treeRead) CHECK(treeText(*streamed) == treeText(*fromTree));
  }
  std::filesystem::remove(path);
}
