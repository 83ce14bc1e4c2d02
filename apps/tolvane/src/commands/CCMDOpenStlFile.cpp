// "open_stl_file": reads a binary or text STL (or the bytes of a binary STL
// given as "data"), settles its units, makes it the document's model and
// prepares the job for it. Nothing in the document changes until the file has
// been read and its units settled.
#include <fmt/format.h>
#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "QuickFlipLayout.h"
#include "Preferences.h"
#include "camlib/EventWatcher.h"
#include "gui/ChoiceDialog.h"
#include "tolvane/BinaryStlReader.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "tv/str.h"
#include "tv/utils.h"

namespace {

// 0 millimetres, 1 inches, -1 cancelled.
int askUnits(const Box3& box) {
  // The extents are in the file's own numbers, since an STL carries no unit; both readings below
  // are worked out from them.
  const Point size = box.max - box.min;
  const bool mm = getDisplayMM();
  // m turns a raw number read as millimetres into the display unit, n one read as inches. A raw
  // width of 2 is offered as 2.00 or 50.80 mm when millimetres are shown, and as 0.08 or 2.00 in
  // when inches are.
  const double m = mm ? 1.0 : 1.0 / 25.4;
  const double n = mm ? 25.4 : 1.0;
  const char* unit = mm ? "mm" : "in";
  wxArrayString choices;
  choices.Add(wxString::FromUTF8(
      fmt::format("File is MM: ({:.2f}, {:.2f}, {:.2f} {})", size.x * m, size.y * m, size.z * m, unit)));
  choices.Add(wxString::FromUTF8(
      fmt::format("File is Inch: ({:.2f}, {:.2f}, {:.2f} {})", size.x * n, size.y * n, size.z * n, unit)));
  ChoiceDialog dialog(getMainWindow(), _("What are the units for this file?"), _("Select Units"), choices);
  dialog.SetSelection(0);
  if (dialog.ShowModal() != wxID_OK) return -1;
  // The index follows the order in which the choices were added: 1 is inches, and whatever else
  // the dialog returns counts as millimetres.
  return dialog.GetSelection() == 1 ? 1 : 0;
}

class CCMDOpenStlFile : public CCAMCommand {
public:
  CCMDOpenStlFile() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    bool replace = false;
    const json_value& replaceArg = args.Find("replace");
    if (replaceArg.IsBool()) replaceArg.GetBool(replace);
    std::string units;
    args.Find("units").GetString(units);
    // The presence of the member decides, not its value: passing it as false also leaves out the
    // orientation step.
    const bool noOrient = args.HasMember("no_orient");

    std::vector<CFace2> faces;
    std::wstring path;
    bool ok = false;
    std::wstring error;
    const json_value& data = args.Find("data");
    // Given bytes win over a filename. They leave path empty, and neither the file picker nor the
    // question about closing the job comes up.
    if (data.IsSet()) {
      std::string bytes;
      data.GetString(bytes);
      const StlReadResult r = readBinaryStlData(bytes, faces, kStlFaceLimit);
      ok = r.success;
      error = r.message;
    } else {
      args.Find("filename").GetWString(path);
      if (path.empty()) {
        path = selectFileToOpen(_("STL files (*.stl)|") + bothCasePatterns("*.stl")).ToStdWstring();
        if (path.empty()) return false;
        // Asked only after a file was picked here; a caller that passes a filename gets no
        // question. A replace skips it too, because it is meant to keep the job.
        if (!replace && !confirmCloseJob(platform, doc)) return false;
      }
      ok = readStlFile(path, faces, error, kStlFaceLimit);
    }
    // Captures error by reference, so it shows the text in force when it is called. It returns
    // false so that callers can leave Run with it directly.
    auto showError = [&] {
      platform->ShowError((_("Error loading STL file:") + "\n" + wxGetTranslation(error)).ToStdWstring());
      return false;
    };
    if (!ok) return showError();
    if (faces.empty()) {
      // Nothing to load: the model in hand stays, and the open has failed.
      error = L"The file holds no facets.";
      return showError();
    }

    // Only the exact words "mm" and "inch" settle the units without a dialog; an absent or
    // different value asks, with the bounds taken before any scaling.
    int fileUnits = units == "mm" ? 0 : units == "inch" ? 1 : askUnits(facesBounds(faces));
    if (fileUnits < 0) return false;
    // The model is kept in millimetres, so inch corners are scaled here, before the object is
    // built from them: 2 becomes 50.8.
    if (fileUnits == 1)
      for (CFace2& face : faces) face.Scale(25.4);

    auto model = std::make_shared<CPolygonModel2>();
    // The last step that can refuse the file. From the next line on the document changes, so a new
    // check that may fail belongs above.
    if (!addCheckedStlObject(faces, *model, error)) return showError();
    notifyDocumentLoaded();
    std::shared_ptr<CTolvaneDoc> shared = doc->shared_from_this();
    const ReplacedModelFit fit(*doc);  // the layout the job was made with, before the model goes
    setDocumentGeometry(shared, model);
    // A replace keeps the job and fits it to the new model with the sizes saved in fit. Without a
    // stock there is nothing to keep, so the job is reset as for a plain open.
    if (replace && doc->GetJob()->GetStock()) {
      fit.Fit(platform, *doc);
    } else {
      resetJobForGeometry(shared, getRetractHeightPreference());
    }
    finishDocumentLoad(path, replace);
    if (!noOrient) {
      // Queued rather than run here, so this command does not wait for the orientation dialog,
      // which stays open until the user closes it.
      json_value orientArgs = json_value::MakeObject();
      orientArgs["fileUnitsFixed"].SetBool(true);
      platform->QueueCommand("orientgeometry", orientArgs);
    }
    return true;
  }
  const char* GetName() override { return "open_stl_file"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

// Constructing this global registers the command at program start; nothing else in the file refers
// to it.
CCMDOpenStlFile theOpenStlFileCommand;

}  // namespace
