#pragma once
// "orientgeometry": lets the user choose which face of a freshly loaded model
// points up. Every choice turns a fresh copy of the model as it was when the
// command started, refits the stock and fits the view; nothing is recorded
// for undo. Run keeps the modeless dialog open until OK or close. A quick flip
// job keeps its block: each choice lays it round the turned model with the
// sizes it was made with (see QuickFlipLayout.h).

#include <memory>

#include "CCAMCommand.h"
#include "commands/QuickFlipLayout.h"

class CGeometry;
class OrientDialog;

enum OrientFace { kOrientTop = 0, kOrientBottom, kOrientFront, kOrientBack, kOrientLeft, kOrientRight };

class CCMDOrientGeometry : public CCAMCommand {
public:
  CCMDOrientGeometry();
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "orientgeometry"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
  void Reset() override { stopRequested = true; }

  void ApplyOrientation();
  void Reorient();
  void Flip();
  void SetOrientation(int code) { orientation = code; }
  int GetOrientation() const { return orientation; }
  OrientDialog* GetDialog() const { return dialog; }
  static CCMDOrientGeometry* Get();

  // The first face offered for a model of these extents.
  static int InitialFace(double sx, double sy, double sz);

private:
  bool stopRequested = false;
  std::shared_ptr<CTolvaneDoc> document;
  int orientation = kOrientTop;
  std::shared_ptr<CGeometry> startModel;
  OrientDialog* dialog = nullptr;
  bool quickFlip = false;  // the job is a quick flip job laid out with flipSizes
  QuickFlipSizes flipSizes;
};
