// Dialog classes registered by name: created with their default constructor,
// without a window until Create. Later dialogs add their names to the list.
#include <doctest/doctest.h>
#include <wx/object.h>
#include <wx/dialog.h>
#include <wx/window.h>

// Checks the wxWidgets run-time class information of the dialogs, which lets code create them from
// a name. The first case really creates objects by name and inspects them before any window
// exists; the second only looks up the class records and compares their bases. A class missing
// from the registration fails at the REQUIRE in either loop.
TEST_CASE("Dialog classes can be created by their registered names") {
  const char* const windows[] = {"CdlgEditTool", "tvYesNo", "CdlgYesNoDontAsk", "dlgSelectDrills",
                                 "dlgSelectRegionType", "dlgRotateObjects", "dlgScaleHeight",
                                 "dlgArrange", "CdlgAddSupports", "CdlgSupportDimensions"};
  for (const char* name : windows) {
    CAPTURE(name);
    // Returns null when the name is not registered or the class has no default constructor to
    // call, hence the REQUIRE before the object is used.
    wxObject* object = wxCreateDynamicObject(name);
    REQUIRE(object);
    CHECK(object->GetClassInfo()->GetClassName() == wxString(name));
    CHECK(object->IsKindOf(wxCLASSINFO(wxDialog)));
    auto* window = wxDynamicCast(object, wxWindow);
    REQUIRE(window);
    // In two-step creation the constructor makes no native window; the handle stays null until
    // Create is called.
    CHECK(window->GetHandle() == nullptr);
    // No parent owns the object and it has no native window, so it is deleted directly.
    delete window;
  }
}

TEST_CASE("Code-built dialogs and the side panel are registered with their bases") {
  struct Row {
    const char* name;
    const char* base;
  } rows[] = {{"CdlgImageSettings", "wxDialog"}, {"dlgMachineConfig", "wxDialog"},
              {"CdlgSmoothBitmap", "wxDialog"},  {"CdlgStockPrepToolpath", "wxDialog"},
              {"dlgHoles", "wxDialog"},          {"dlgHtml", "wxDialog"},
              {"dlgRotateGeometry", "wxDialog"}, {"dlgSelectPostProcessor", "wxDialog"},
              {"dlgSetMaxDepth3", "wxDialog"},   {"dlgTriangulate", "wxDialog"},
              {"dlgWebView", "wxDialog"},        {"tvYesNo", "wxDialog"},
              {"CdlgYesNoDontAsk", "wxDialog"},  {"LeftPane", "wxPanel"},
              {"dlgSelectMachine", "wxDialog"},  {"dlgRotateObjects", "wxDialog"},
              {"dlgScaleHeight", "wxDialog"}};
  for (const Row& row : rows) {
    CAPTURE(row.name);
    const wxClassInfo* info = wxClassInfo::FindClass(row.name);
    REQUIRE(info);
    // The base is recorded by the class's own registration macro, so this catches a wrong base
    // name there.
    CHECK(info->GetBaseClassName1() == wxString(row.base));
    CHECK(info->GetBaseClassName2() == nullptr);
    // Dynamic means the record holds a function that constructs the class, which creation by name
    // needs.
    CHECK(info->IsDynamic());
  }
}
