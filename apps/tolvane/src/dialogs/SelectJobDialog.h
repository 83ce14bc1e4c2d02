#pragma once
// The job type of a 3-D model, from the layout "SELECT_JOB": three buttons,
// each with its picture. A three-axis or flip choice rebuilds the document's
// job at once, after a question when that drops toolpaths; quick flip queues
// its own command (which asks its own question) and leaves the job alone.

#include <wx/dialog.h>

#include <string>

class CTolvane;
class CTolvaneDoc;

// Rebuild the document's job for its geometry: the stock refitted to the
// model's bounds (supports left out), every operation dropped, zero at the
// front-left corner of the stock top and the depth the stock's height. The
// flip job also places the bottom setup's zero, mirrored through the stock.
bool setupThreeAxisJob(CTolvaneDoc* doc);
bool setupFlipJob(CTolvaneDoc* doc);

// Whether the job may be rebuilt: true when no setup holds an operation, or
// when the user answers Yes to the question that the setups and toolpaths are
// replaced. No leaves everything as it is.
bool agreeToReplaceJob(CTolvane* platform, CTolvaneDoc* doc);

class SelectJobDialog : public wxDialog {
public:
  SelectJobDialog(wxWindow* parent, CTolvaneDoc* doc);

  // False, with the missing layout or control named, when the layout is incomplete.
  bool IsComplete() const { return missing.empty(); }
  const std::string& MissingControl() const { return missing; }

  void OnThreeAxis(wxCommandEvent& event);
  void OnFlip(wxCommandEvent& event);
  void OnQuickFlip(wxCommandEvent& event);

private:
  void CreateControls(wxWindow* parent);

  CTolvaneDoc* doc;
  std::string missing;
};
