// "SaveReliefAsBitmap" and "SaveSTL": the document's relief as a grey PNG
// picture, or as a closed solid in STL or DXF. The relief model writes and
// reports its own failures; these commands only choose the file.
#include <wx/filedlg.h>
#include <wx/intl.h>

#include <functional>
#include <memory>
#include <string>

#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Asks for the file to write and hands it to write. False for geometry that
// is not a relief (no message: the menu keeps such runs from happening);
// true when the user cancels; else the writer's result.
bool saveRelief(CTolvaneDoc* doc, const wxString& wildcard,
                const std::function<bool(tvReliefModel&, const std::string&)>& write) {
  auto relief = std::dynamic_pointer_cast<tvReliefModel>(doc->GetGeometry());
  if (!relief) return false;
  wxFileDialog dialog(nullptr, _("Select a file"), wxEmptyString, wxEmptyString, wildcard,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return true;
  wxString path = dialog.GetPath();
  // A name set on a GTK chooser that was never shown stays in the base.
  if (path.empty()) path = dialog.wxFileDialogBase::GetPath();
  if (path.empty()) return true;
  return write(*relief, path.utf8_string());
}

class tvCMDSaveReliefBitmap : public CCAMCommand {
public:
  tvCMDSaveReliefBitmap() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    return saveRelief(doc, "PNG Image (*.png)|*.png",
                      [](tvReliefModel& relief, const std::string& path) {
                        return relief.SaveBitmap(path);
                      });
  }
  const char* GetName() override { return "SaveReliefAsBitmap"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return false; }
  bool SupportsReliefGeometry() override { return true; }
};

class CCMDSaveSTL : public CCAMCommand {
public:
  CCMDSaveSTL() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    return saveRelief(doc, "Stereo Lithography (*.stl)|*.stl|DXF File (*.dxf)|*.dxf",
                      [](tvReliefModel& relief, const std::string& path) {
                        return relief.SaveSolid(path);
                      });
  }
  const char* GetName() override { return "SaveSTL"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return false; }
  bool SupportsReliefGeometry() override { return true; }
};

tvCMDSaveReliefBitmap theSaveReliefBitmapCommand;
CCMDSaveSTL theSaveSTLCommand;

}  // namespace
