#pragma once
// "toolpath_contour" (and, through "toolpath_pocket", the pocket): creates a
// contour or pocket operation, or edits the 2-D operation named by "UUID", in
// ContourDialog. Its polylines are chosen with a PolylinePicker in turns that
// alternate with the dialog, so the command stays running after Run returns
// until the dialog is confirmed or cancelled (or the main window closes).

#include <memory>
#include <vector>

#include <wx/weakref.h>

#include "CCAMCommand.h"
#include "camlib/MachineOp.h"
#include "dialogs/ContourDialog.h"
#include "view/PolylinePicker.h"

class CPolygonModel2;

class CCMDToolpathContour2 : public CCAMCommand {
public:
  CCMDToolpathContour2();
  ~CCMDToolpathContour2() override;

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  // The same with a pocket as the kind of a new operation.
  bool RunPocket(CTolvane* platform, CTolvaneDoc* doc, const json_value& args);
  const char* GetName() override { return "toolpath_contour"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return false; }
  bool SupportsJobKind2() override { return false; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
  // Closing the main window ends a run that is waiting.
  void Reset() override;

  bool EditOperation();
  void ShowDialog();
  void StartPicking();
  void OnPickingDone(int result);
  // Deletes the picker and the dialog, drops the operation, ends the command.
  void Finish();

  PolylinePicker* GetPicker() const { return picker_.get(); }
  ContourDialog* GetDialog() const { return dialog_.get(); }

private:
  bool Start(CTolvane* platform, CTolvaneDoc* doc, const json_value& args, bool pocket);

  std::shared_ptr<CMachineOp> operation_;
  std::unique_ptr<PolylinePicker> picker_;
  wxWeakRef<ContourDialog> dialog_;
  std::vector<CContourRef> polylines_;
  CTolvane* platform_ = nullptr;
  CTolvaneDoc* doc_ = nullptr;
  double pickerRadius_ = 3.0;  // mm
  bool pocket_ = false;
  bool editing_ = false;
};

// Drops the contours whose outline is not an edge of the model (picked in
// another drawing); returns how many went.
size_t keepContoursOfModel(std::vector<CContourRef>& contours, const CPolygonModel2& model);

// The one instance, which also runs the pocket command.
CCMDToolpathContour2& getContourCommand();
