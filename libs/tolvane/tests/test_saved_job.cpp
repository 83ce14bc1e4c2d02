// What a saved job keeps of its program zero, and whether the document has
// changed since it was opened or saved.
#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

#include "SampleJob.h"
#include "camlib/MachineOp.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

// The same function writes and reads the job, chosen by its second argument: 0 fills the root from
// the document, 1 fills the document from the root.
json_value savedRoot(CTolvaneDoc& doc) {
  json_value root;
  std::wstring message;
  REQUIRE_MESSAGE(serializeJobFile(root, 0, &doc, &message), toUtf8(message));
  return root;
}

// Opens the root into a new document; the warnings in `message`.
std::shared_ptr<CTolvaneDoc> reopened(json_value root, std::wstring& message) {
  auto doc = std::make_shared<CTolvaneDoc>();
  REQUIRE_MESSAGE(serializeJobFile(root, 1, doc.get(), &message), toUtf8(message));
  return doc;
}

// How each axis of the zero is placed: 0 is the left, front or bottom of the stock, 1 the right,
// back or top, 2 the middle and 3 a custom value.
struct Modes {
  int x, y, z;
  bool operator==(const Modes& o) const { return x == o.x && y == o.y && z == o.z; }
};

Modes modesOf(CTolvaneDoc& doc) {
  // Starts from values that are no mode, so an axis left unset cannot pass for a real one.
  Modes m{-1, -1, -1};
  doc.GetJob()->GetProgramZeroModes(m.x, m.y, m.z);
  return m;
}

}  // namespace

TEST_CASE("Job file: the program zero comes back with its mode") {
  struct Case {
    const char* name;
    int jobType;
    Modes modes;
  };
  const Case cases[] = {
      {"centre XY, top Z", 0, {2, 2, 1}},
      {"front-left corner, bottom Z", 0, {0, 0, 0}},
      {"back-right corner, middle Z", 0, {1, 1, 2}},
      {"centre XY, top Z of a flip job", 1, {2, 2, 1}},
      {"custom X, centre Y, top Z", 0, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto doc = samplejob::makeDoc();
    if (c.jobType == 1) doc->GetJob()->MakeFlipJob();
    // The stock is set before the zero because the modes are placed on it: centre XY and top Z of
    // this box is (15, 10, 9).
    doc->GetJob()->SetStock(makeRectStock(Point(-2, -2, -1), Point(32, 22, 9)));
    REQUIRE(doc->GetJob()->SetProgramZero(c.modes.x, c.modes.y, c.modes.z));
    const Point zero = doc->GetJob()->GetProgramZero();
    std::wstring message;
    auto back = reopened(savedRoot(*doc), message);
    CHECK(message.empty());
    CHECK(modesOf(*back) == c.modes);
    CHECK(back->GetJob()->GetProgramZero() == zero);
    // A flip job has a second setup, whose origin must survive the file as well.
    if (c.jobType == 1)
      CHECK(back->GetJob()->GetSetup(1)->GetFrame().GetOrigin() ==
            doc->GetJob()->GetSetup(1)->GetFrame().GetOrigin());
    // The mode still follows the stock after reopening.
    back->GetJob()->SetStock(makeRectStock(Point(0, 0, 0), Point(40, 30, 10)));
    // Centre and top of the new box: X is (0 + 40) / 2 = 20, Y is (0 + 30) / 2 = 15 and Z is 10. A
    // zero stored as a mere point would have stayed where it was.
    if (c.modes == Modes{2, 2, 1}) CHECK(back->GetJob()->GetProgramZero() == Point(20, 15, 10));
  }
}

TEST_CASE("Job file: files without a readable zero mode keep the zero as a custom point") {
  auto doc = samplejob::makeDoc();
  // Any modes but custom will do here, so that the 3, 3, 3 expected later can only come from
  // falling back.
  REQUIRE(doc->GetJob()->SetProgramZero(2, 2, 1));
  const Point zero = doc->GetJob()->GetProgramZero();
  json_value root = savedRoot(*doc);
  // The edits below change or remove this member; were it absent, they would prove nothing.
  REQUIRE(root.Find("programZeroModes").IsObject());

  struct Case {
    const char* name;
    std::function<void(json_value&)> edit;
    // Whether the message must mention the modes: a file that lacks them opens silently, one with
    // unusable modes gets a warning.
    bool warned;
  };
  const Case cases[] = {
      {"an older file without modes", [](json_value& r) { r.RemoveMember("programZeroModes"); },
       false},
      {"a mode out of range", [](json_value& r) { r["programZeroModes"]["y"] = json_value::MakeInt(7); },
       true},
      {"a mode that is text", [](json_value& r) { r["programZeroModes"]["z"].SetString("top"); },
       true},
      {"modes that are no object", [](json_value& r) { r["programZeroModes"] = json_value::MakeInt(2); },
       true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Each edit needs a root of its own, as the first one removes the member that the next ones
    // change.
    json_value edited = root;
    c.edit(edited);
    std::wstring message;
    auto back = reopened(edited, message);
    // A single bad axis makes all three custom: with y at 7, the good x and z are given up too,
    // while the point itself stays.
    CHECK(modesOf(*back) == Modes{3, 3, 3});
    CHECK(back->GetJob()->GetProgramZero() == zero);
    // Looks only for the member's name, so other warnings do not decide the result.
    const bool warned = message.find(L"programZeroModes") != std::wstring::npos;
    CHECK(warned == c.warned);
  }
}

TEST_CASE("Document: changed since it was opened or saved") {
  auto doc = samplejob::makeDoc();
  CHECK(CTolvaneDoc().HasUnsavedChanges() == false);
  doc->MarkUnchanged();
  CHECK_FALSE(doc->HasUnsavedChanges());

  // Each edit alone makes the job changed; marking it unchanged (a save) clears it.
  struct Case {
    const char* name;
    std::function<void(CTolvaneDoc&)> edit;
  };
  // Every edit must make a real difference to the sample job, or its case fails for the wrong
  // reason. Those that take the first operation need the sample to have one.
  const Case cases[] = {
      {"an operation added",
       [](CTolvaneDoc& d) { d.GetJob()->AddOperation(std::make_shared<TestOperation>()); }},
      {"an operation removed",
       [](CTolvaneDoc& d) {
         d.GetJob()->RemoveOperation(d.GetJob()->GetSetup(0)->GetOperations().front());
       }},
      {"an operation's feed", [](CTolvaneDoc& d) {
         d.GetJob()->GetSetup(0)->GetOperations().front()->SetFeedrateMM(999);
       }},
      {"an operation turned off",
       [](CTolvaneDoc& d) { d.GetJob()->GetSetup(0)->GetOperations().front()->SetEnabled(false); }},
      {"the stock",
       [](CTolvaneDoc& d) { d.GetJob()->SetStock(makeRectStock(Point(0, 0, 0), Point(40, 30, 10))); }},
      {"the zero's mode", [](CTolvaneDoc& d) { d.GetJob()->RestoreProgramZeroModes(2, 2, 1); }},
      {"the zero", [](CTolvaneDoc& d) { d.GetJob()->SetProgramZeroPoint(Point(0, 0, 0)); }},
      {"the job type", [](CTolvaneDoc& d) { d.GetJob()->MakeFlipJob(); }},
      {"the tolerance", [](CTolvaneDoc& d) { d.GetJob()->SetTolerance(0.1); }},
      {"the retract height", [](CTolvaneDoc& d) { d.GetJob()->SetRetractHeight(9); }},
      {"the machine region", [](CTolvaneDoc& d) { d.GetJob()->ClearBoundaryPolylines(); }},
      {"the material",
       [](CTolvaneDoc& d) {
         CMaterial m = d.GetMaterial();
         // Doubling is a change only while the sample's chipload is not zero.
         m.chipload *= 2;
         d.SetMaterial(m);
       }},
      {"the model moved", [](CTolvaneDoc& d) { d.GetGeometry()->Translate(Point(1, 0, 0)); }},
      {"another model, a copy of the first",
       [](CTolvaneDoc& d) {
         // The copy holds the same facets in another object; replacing the model must count as a
         // change even then.
         auto model = std::dynamic_pointer_cast<CPolygonModel2>(d.GetGeometry());
         d.SetGeometry(std::make_shared<CPolygonModel2>(*model));
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto edited = samplejob::makeDoc();
    // Marked before the edit, so that whatever makeDoc did to build the job cannot be taken for
    // the change.
    edited->MarkUnchanged();
    c.edit(*edited);
    CHECK(edited->HasUnsavedChanges());
    edited->MarkUnchanged();
    CHECK_FALSE(edited->HasUnsavedChanges());
  }

  // A job opened from its file is unchanged once marked, and stays so when
  // only looked at.
  std::wstring message;
  auto back = reopened(savedRoot(*doc), message);
  back->MarkUnchanged();
  // Saving by itself must not mark the document as changed, nor must asking for the stock.
  savedRoot(*back);
  back->GetJob()->GetStock();
  CHECK_FALSE(back->HasUnsavedChanges());
}
