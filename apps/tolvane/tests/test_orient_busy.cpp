// The orientation dialog with a model that takes long to turn and draw: the
// dialog is up and the busy message says what is going on before the first
// turn is applied, as for every later one.
#include <doctest/doctest.h>
#include <wx/eventfilter.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <memory>

#include "CTolvane.h"
#include "DialogHook.h"
#include "StlFixture.h"
#include "WindowShot.h"
#include "commands/CCMDOrientGeometry.h"
#include "dialogs/OrientDialog.h"

using namespace stlfixture;

namespace {

bool holdsLabel(wxWindow* window, const wxString& label) {
  if (auto* text = dynamic_cast<wxStaticText*>(window); text && text->GetLabel() == label) return true;
  for (wxWindow* child : window->GetChildren())
    if (holdsLabel(child, label)) return true;
  return false;
}

// Notes, at the first event of a window showing the busy message, whether
// the orientation dialog was up and the model not yet turned.
class BusyWatch : public wxEventFilter {
public:
  explicit BusyWatch(std::shared_ptr<CGeometry> loaded) : loaded(std::move(loaded)) { wxEvtHandler::AddFilter(this); }
  ~BusyWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (seen) return Event_Skip;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    OrientDialog* dialog = CCMDOrientGeometry::Get()->GetDialog();
    if (!top || top == dialog || !holdsLabel(top, "Orienting Geometry")) return Event_Skip;
    seen = true;
    dialogUp = dialog && dialog->IsShown();
    notYetTurned = document()->GetGeometry() == loaded;
    return Event_Skip;
  }
  bool seen = false, dialogUp = false, notYetTurned = false;

private:
  std::shared_ptr<CGeometry> loaded;
};

}  // namespace

TEST_CASE("Orient geometry: the dialog is up under the busy message before the first turn is applied") {
  runQueue();
  loadBox(40, 30, 10);
  BusyWatch watch(document()->GetGeometry());
  {
    DialogScript none;
    // The dialog as the user sees it once the first turn is applied.
    OrientAnswer answer([](CCMDOrientGeometry* command, OrientDialog* dialog) {
      CHECK(saveWindowPng(dialog, "orient_dialog_first_turn"));
      command->SetOrientation(kOrientTop);
      command->ApplyOrientation();
    });
    CHECK(CTolvane::Get()->RunCommand("orientgeometry"));
    CHECK(answer.answered > 0);
  }
  CHECK(watch.seen);
  CHECK(watch.dialogUp);
  CHECK(watch.notYetTurned);
}
