#pragma once
// "InspectToolpath": calculates the dirty operations, estimates machining
// times, draws one setup's toolpaths and leaves the modeless InspectDialog
// open; the command stays running until Finish (Done, or the frame closed).
// From the dialog the cut is simulated and the G-code written, each on one
// worker thread while the GUI thread polls a progress dialog with Cancel.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CCAMCommand.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

class CJob;
class CMachineOp;
class CTolvane;
class CTool;
class CTolvaneDoc;
class InspectDialog;
class cam_setup;
class tvProgressBar;
namespace tv {
class progress;
}

// How the inspection draws: into the 3-D view's display-object registry by
// default. Tests may replace entries; an empty entry draws nothing, and ids
// are then handed out here so the inspection's bookkeeping stays the same.
struct InspectDisplay {
  std::function<int(const std::vector<CPolylinef>&, float r, float g, float b, float a)> addPolylines;
  std::function<int(const std::vector<CFace2>&, float r, float g, float b, float a)> addMesh;
  std::function<void(int id, const std::array<float, 16>& matrix)> setTransform;
  std::function<void(int id, bool visible)> setVisible;
  std::function<void(const std::vector<int>& ids)> removeAll;
  std::function<void()> refreshView;
  // The progress dialogs of the simulation and the export; a popup bar with
  // Cancel unless replaced.
  std::function<std::shared_ptr<tvProgressBar>(const std::wstring& title)> makeProgressBar;
  // The progress dialog of the calculation; likewise.
  std::function<std::shared_ptr<tvProgressBar>(const std::wstring& title)> makeCalculationBar;
};
InspectDisplay& inspectDisplay();

class CCMDInspectToolpath : public CCAMCommand {
public:
  CCMDInspectToolpath();
  ~CCMDInspectToolpath() override;

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "InspectToolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
  void Reset() override {}

  void ComputeMachiningTimes();
  void UpdateToolpathDisplay();
  void SelectSetup(int index);
  void SetShowGeometry(bool shown);
  void SetShowRapids(bool shown);
  // Starts or removes the simulation; true when a run was started (also when
  // it was then cancelled).
  bool Simulate();
  void Save();
  void Finish();
  void RemoveDisplayObjects();
  // Writes one file per setup through the chosen posts.
  void SaveToolpaths(CTolvaneDoc* document, std::shared_ptr<CJob> job);

  // The simulation worker: faces of the simulated stock, or false when
  // cancelled; never touches the registry or GL.
  bool SimulateSetup(const std::shared_ptr<tv::progress>& progress, const std::shared_ptr<cam_setup>& setup,
                     std::vector<CFace2>& faces);

  std::shared_ptr<CJob> GetJob() const { return job; }
  InspectDialog* GetDialog() const { return dialog; }
  int GetSelectedSetup() const { return selectedSetup; }
  const std::vector<std::vector<double>>& GetOperationMinutes() const { return operationMinutes; }
  // Where the program will run the operation's tool at another spindle speed
  // than asked (outside the current machine's range), what the user reads;
  // empty otherwise.
  std::string SpindleSpeedNote(const CMachineOp& op) const;
  int GetSimulationObjectId() const { return simulationObjectId; }
  const std::vector<int>& GetFeedLineIds() const { return feedLineIds; }
  const std::vector<int>& GetRapidLineIds() const { return rapidLineIds; }
  bool GetShowGeometry() const { return showGeometry; }
  bool GetShowRapids() const { return showRapids; }
  // The last simulation's faces (kept for the view and for tests).
  const std::vector<CFace2>& GetSimulationFaces() const { return simulationFaces; }
  void DialogDestroyed() { dialog = nullptr; }

  static CCMDInspectToolpath* Instance();

private:
  void RemoveSimulation();
  // Whether the margin question should be put for these operations, whose
  // tools are wider than the margin: not when it was answered No for each of
  // them with the same tool and the same margin.
  bool ShouldAskMargin(const std::vector<std::shared_ptr<CMachineOp>>& wider, double margin) const;
  void RememberMarginDeclined(const std::vector<std::shared_ptr<CMachineOp>>& wider, double margin);

  // A margin question answered No, per operation. Kept for the session only,
  // never in the job.
  struct DeclinedMargin {
    std::weak_ptr<CMachineOp> op;
    std::weak_ptr<CTool> tool;
    double diameter = 0;  // mm, of the tool when asked
    double margin = 0;    // mm
  };
  std::vector<DeclinedMargin> declinedMargins;

  CTolvane* platform = nullptr;
  CTolvaneDoc* document = nullptr;
  std::shared_ptr<CJob> job;
  InspectDialog* dialog = nullptr;
  bool showGeometry = true;
  bool showRapids = true;
  std::vector<std::vector<double>> operationMinutes;
  int selectedSetup = 0;
  int simulationObjectId = -1;
  std::vector<int> feedLineIds;
  std::vector<int> rapidLineIds;
  std::vector<CFace2> simulationFaces;
};

// The frame of a setup as 16 floats in OpenGL column order.
std::array<float, 16> setupGLMatrix(const std::shared_ptr<cam_setup>& setup);
