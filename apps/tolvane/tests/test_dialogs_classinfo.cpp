// Dialog classes registered by name: created with their default constructor,
// without a window until Create. Later dialogs add their names to the list.
#include <doctest/doctest.h>
#include <wx/object.h>
#include <wx/dialog.h>
#include <wx/window.h>

TEST_CASE("Dialog classes can be created by their registered names") {
  const char* const windows[] = {"CdlgEditTool", "tvYesNo", "CdlgYesNoDontAsk", "dlgSelectDrills",
                                 "dlgSelectRegionType", "dlgRotateObjects", "dlgScaleHeight",
                                 "dlgArrange", "CdlgAddSupports", "CdlgSupportDimensions"};
  for (const char* name : windows) {
    CAPTURE(name);
    wxObject* object = wxCreateDynamicObject(name);
    REQUIRE(object);
    CHECK(object->GetClassInfo()->GetClassName() == wxString(name));
    CHECK(object->IsKindOf(wxCLASSINFO(wxDialog)));
    auto* window = wxDynamicCast(object, wxWindow);
    REQUIRE(window);
    CHECK(window->GetHandle() == nullptr);
    delete window;
  }
}
