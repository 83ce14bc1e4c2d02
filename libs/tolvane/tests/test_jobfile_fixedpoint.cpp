// A saved job reopened and saved again gives the same text, over a table of
// jobs made by code; numbers at the edges of the file's forms and stocks with
// a side of zero thickness survive the round trip.
#include <doctest/doctest.h>

#include <cmath>
#include <string>

#include "SampleJob.h"
#include "camlib/Stock.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonEdge.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

namespace {

// Checks that a job written as text and read back keeps its values. Everything goes through
// serializeJobFile, which fills a json tree from a document when its second argument is 0 and a
// document from a tree when it is 1; `saved` and `opened` wrap the two directions and add the step
// between tree and text. The cases open saved text into a fresh document, then compare a second
// save with the first, or single values with the original. The text stays in memory throughout.
std::string saved(CTolvaneDoc& doc) {
  json_value root;
  std::wstring message;
  REQUIRE_MESSAGE(serializeJobFile(root, 0, &doc, &message), toUtf8(message));
  std::string text;
  root.Write(text, 0);
  return text;
}

// The document the text opens into, or null when it is refused.
std::shared_ptr<CTolvaneDoc> opened(const std::string& text) {
  // Text that does not parse fails the test here, whereas a parsed tree that the reader turns down
  // gives null, so a caller can tell a refusal from broken output.
  json_value root;
  REQUIRE(root.Parse(text));
  auto doc = std::make_shared<CTolvaneDoc>();
  std::wstring message;
  return serializeJobFile(root, 1, doc.get(), &message) ? doc : nullptr;
}

// Ids come object by object and edge by edge, so comparing two lists also compares the order of
// the edges. Geometry that is not a CPolygonModel2 gives an empty list.
std::vector<std::string> edgeIds(CTolvaneDoc& doc) {
  std::vector<std::string> ids;
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc.GetGeometry());
  if (!model) return ids;
  for (const auto& object : model->GetObjects())
    for (const PolygonEdge& edge : *object->GetEdges()) ids.push_back(edge.uuid);
  return ids;
}

}  // namespace

TEST_CASE("job file: save(open(save(doc))) == save(doc) over jobs made by code") {
  size_t reopenedCount = 0;
  const auto variants = samplejob::makeVariants();
  for (const samplejob::Variant& v : variants) {
    CAPTURE(v.name);
    const std::string first = saved(*v.doc);
    auto reopened = opened(first);
    if (!reopened) {
      // Refusing a value is allowed; changing it is not.
      MESSAGE("refused: " << v.name);
      continue;
    }
    // More than half of the variants must get this far: of 10, 6 would satisfy the check after the
    // loop and 5 would not, as 5 * 2 > 10 is false. Without the count, a reader that refused
    // everything would pass.
    ++reopenedCount;
    CHECK(saved(*reopened) == first);
    CHECK(edgeIds(*reopened) == edgeIds(*v.doc));
  }
  // The property must actually be exercised: ordinary jobs always reopen.
  CHECK(reopenedCount * 2 > variants.size());
}

TEST_CASE("job file: values beyond the six-decimal form come back unchanged") {
  for (const samplejob::Variant& v : samplejob::makeVariants()) {
    if (v.name != "bigretract" && v.name != "bignumbers") continue;
    CAPTURE(v.name);
    auto reopened = opened(saved(*v.doc));
    REQUIRE(static_cast<bool>(reopened));
    // Compared without a tolerance: the same double must come back, not one near it.
    CHECK(reopened->GetJob()->GetRetractHeight() == v.doc->GetJob()->GetRetractHeight());
    CHECK(reopened->GetJob()->GetMachineMargin() == v.doc->GetJob()->GetMachineMargin());
  }
}

TEST_CASE("job file: the stock is saved from its own box in double precision") {
  struct Case {
    const char* name;
    Point lo, hi;
  } cases[] = {
      {"flat", Point(-2, -2, 4), Point(32, 22, 4)},
      {"no width", Point(5, -2, -1), Point(5, 22, 9)},
      {"many digits", Point(-1234.5678901, 0.25, -1), Point(1234.5678901, 22.000001, 9.5)},
      {"tiny side", Point(0, 0, 0), Point(1e-7, 10, 10)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto doc = samplejob::makeDoc();
    doc->GetJob()->SetStock(makeRectStock(c.lo, c.hi));
    auto reopened = opened(saved(*doc));
    REQUIRE(reopened.get() != nullptr);
    const Box3 box = reopened->GetJob()->GetStock()->GetStoredBox();
    for (int axis = 0; axis < 3; ++axis) {
      CAPTURE(axis);
      const double lo = axis == 0 ? c.lo.x : axis == 1 ? c.lo.y : c.lo.z;
      const double hi = axis == 0 ? c.hi.x : axis == 1 ? c.hi.y : c.hi.z;
      const double gotLo = axis == 0 ? box.min.x : axis == 1 ? box.min.y : box.min.z;
      const double gotHi = axis == 0 ? box.max.x : axis == 1 ? box.max.y : box.max.z;
      // 5e-7 is half a unit of the sixth decimal, the most that rounding to six decimals moves a
      // value. 1234.5678901 may return as 1234.567890, off by 1e-7, but the nearest
      // single-precision float is off by about 1.9e-5 and would fail. The side of 1e-7 may return
      // as zero.
      CHECK(std::fabs(gotLo - lo) <= 5e-7);
      CHECK(std::fabs(gotHi - hi) <= 5e-7);
    }
  }
}

namespace {

// The tool is shared with the operation that holds it, so a change made through the result reaches
// that operation. Setup 0 must have an operation, and its first must be a TestOperation.
std::shared_ptr<CTool> firstTool(CTolvaneDoc& doc) {
  auto op = doc.GetJob()->GetSetup(0)->GetOperations().at(0);
  return std::dynamic_pointer_cast<TestOperation>(op)->tool;
}

}  // namespace

TEST_CASE("job file: one save reaches the fixed point for float points and inch tools") {
  for (const char* name : {"microcorner", "inchstepover", "inchlength"}) {
    CAPTURE(name);
    for (const samplejob::Variant& v : samplejob::makeVariants()) {
      if (v.name != name) continue;
      const std::string first = saved(*v.doc);
      auto reopened = opened(first);
      REQUIRE(reopened.get() != nullptr);
      const std::string second = saved(*reopened);
      CHECK(second == first);
      auto again = opened(second);
      REQUIRE(again.get() != nullptr);
      CHECK(saved(*again) == first);
    }
  }
}

TEST_CASE("job file: a single-precision point is written so that it reads back as itself") {
  for (const samplejob::Variant& v : samplejob::makeVariants()) {
    if (v.name != "microcorner") continue;
    const std::string text = saved(*v.doc);
    auto reopened = opened(text);
    REQUIRE(reopened.get() != nullptr);
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(reopened->GetGeometry());
    auto original = std::dynamic_pointer_cast<CPolygonModel2>(v.doc->GetGeometry());
    REQUIRE((model != nullptr));
    REQUIRE((original != nullptr));
    const auto faces = model->GetObjects().at(0)->GetTriangles();
    const auto before = original->GetObjects().at(0)->GetTriangles();
    REQUIRE(faces.size() == before.size());
    auto same = [](const Pointf& a, const Pointf& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    for (size_t i = 0; i < faces.size(); ++i) {
      CHECK(same(faces[i].p1, before[i].p1));
      CHECK(same(faces[i].p2, before[i].p2));
      CHECK(same(faces[i].p3, before[i].p3));
    }
    // The coordinate is compared with a float literal, since the double 0.0000012 differs from the
    // nearest float. Written with six decimals it would read back as 0.000001 and this search
    // would find nothing.
    bool cornerSeen = false;
    for (const PolygonEdge& edge : *model->GetObjects().at(0)->GetEdges())
      for (const Pointf& p : edge.polyline.m_points) cornerSeen = cornerSeen || p.x == 0.0000012f;
    CHECK(cornerSeen);
    // Ordinary coordinates keep their six decimals; the corner's float needs
    // its own form.
    CHECK(text.find("30.000000") != std::string::npos);
    CHECK(text.find("1.2e-06") != std::string::npos);
  }
}

TEST_CASE("job file: an inch tool's field read from the file is written back as read") {
  // The stepover of the file: 9007199254740993 mm (read as 2^53).
  auto doc = samplejob::makeDoc();
  firstTool(*doc)->SetMetric(false);
  json_value root;
  REQUIRE(serializeJobFile(root, 0, doc.get()));
  struct Case {
    const char* field;
    double mm;
  } cases[] = {
      {"stepover", 9007199254740992.0},
      {"feedrate", 1.2345678901234567e15},
      {"fluteLength", 7.235697269679166e-07},
      {"overallLength", 6.408284736301524e-07},
  };
  // Both lengths would become 0.000001 if written with six decimals, and dividing by 25.4 and
  // multiplying back can change the last bit of a double, so the exact comparison below allows
  // neither.
  for (const Case& c : cases) {
    CAPTURE(c.field);
    json_value file = root;
    file["machineOps"].At(0)["tool"][c.field].SetDouble(c.mm);
    std::string text;
    file.Write(text, 0);
    auto first = opened(text);
    REQUIRE(first.get() != nullptr);
    const std::string once = saved(*first);
    // The field is looked up in the newly saved text rather than in the tool, so the check sees
    // what the file itself says.
    json_value check;
    REQUIRE(check.Parse(once));
    double written = 0;
    REQUIRE(check.Find("machineOps").At(0).Find("tool").Find(c.field).GetDouble(written));
    CHECK(written == c.mm);
    auto second = opened(once);
    REQUIRE(second.get() != nullptr);
    CHECK(saved(*second) == once);
  }
}
