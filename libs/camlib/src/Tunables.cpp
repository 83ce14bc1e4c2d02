/*
 * Holds tuning values as process-wide settings, each kept in a file-local variable and reached
 * through a pair of free functions. A setter takes effect for the next call of its getter; nothing
 * is notified, so a caller that has already read a value keeps the old one. Two of the grid
 * setters and the arc window setter raise small values to a floor, while the others store what
 * they are given. There is no lock and no atomic, so a setter must not run while another thread
 * reads or writes the same setting.
 */
#include "camlib/Tunables.h"

#include <algorithm>

namespace {

// The plain numbers and flags from here down have constant initialisers, so they hold their
// defaults before any dynamic initialiser runs, and need no accessor like linkClearance.
int clGridMinCells = 30;
int clGridMaxCells = 500;
double outlineMinLengthFactor = 1.0;
double clNetBendAngle = 15.0;
double pathSimplifyFraction = 0.2;
double refineBendAngle = 2.0;
double clToleranceDivisor = 5.0;
double refineSlopeLimit = 11.0;
double topSkipMargin = 1e-6;
int arcFitWindow = 12;
double arcFitMinLengthFactor = 1.0;
double arcFitMinSweep = 15.0;
double arcFitMinRadiusFactor = 0.5;
double arcFitMaxRadiusFactor = 100.0;
double arcFitToleranceFactor = 2.0;
bool smallFacesAsPoints = true;
bool reliefCellsAsPoints = true;
int reliefPointsMinSize = 300;
double conformalDipFactor = 250.0;
double conformalProbeFactor = 2.0;
double waterlineSideProbeFactor = 5.0;

// Built on first use, so readers in other static initialisers see the value.
Dimension& linkClearance() {
  static Dimension value(0, 0.1);
  return value;
}

}  // namespace

int getClGridMinCells() { return clGridMinCells; }
// A value below 3 is stored as 3, so after setClGridMinCells(1) the getter answers 3, not 1.
void setClGridMinCells(int v) { clGridMinCells = std::max(v, 3); }
int getClGridMaxCells() { return clGridMaxCells; }
// The floor of 4 lies one above that of the minimum. Each limit is clamped alone and not against
// the other, so callers keep the two in order.
void setClGridMaxCells(int v) { clGridMaxCells = std::max(v, 4); }
double getOutlineMinLengthFactor() { return outlineMinLengthFactor; }
// Stored unchecked, zero and negative values included; ranges are up to the caller.
void setOutlineMinLengthFactor(double v) { outlineMinLengthFactor = v; }
double getClNetBendAngle() { return clNetBendAngle; }
void setClNetBendAngle(double v) { clNetBendAngle = v; }
double getPathSimplifyFraction() { return pathSimplifyFraction; }
void setPathSimplifyFraction(double v) { pathSimplifyFraction = v; }
double getRefineBendAngle() { return refineBendAngle; }
void setRefineBendAngle(double v) { refineBendAngle = v; }
double getClToleranceDivisor() { return clToleranceDivisor; }
void setClToleranceDivisor(double v) { clToleranceDivisor = v; }
double getRefineSlopeLimit() { return refineSlopeLimit; }
void setRefineSlopeLimit(double v) { refineSlopeLimit = v; }
double getTopSkipMargin() { return topSkipMargin; }
void setTopSkipMargin(double v) { topSkipMargin = v; }
int getArcFitWindow() { return arcFitWindow; }
// The window is at least 10: a call with 5 stores 10, while the default of 12 could be set again
// unchanged.
void setArcFitWindow(int v) { arcFitWindow = std::max(v, 10); }
double getArcFitMinLengthFactor() { return arcFitMinLengthFactor; }
void setArcFitMinLengthFactor(double v) { arcFitMinLengthFactor = v; }
double getArcFitMinSweep() { return arcFitMinSweep; }
void setArcFitMinSweep(double v) { arcFitMinSweep = v; }
double getArcFitMinRadiusFactor() { return arcFitMinRadiusFactor; }
void setArcFitMinRadiusFactor(double v) { arcFitMinRadiusFactor = v; }
double getArcFitMaxRadiusFactor() { return arcFitMaxRadiusFactor; }
void setArcFitMaxRadiusFactor(double v) { arcFitMaxRadiusFactor = v; }
double getArcFitToleranceFactor() { return arcFitToleranceFactor; }
void setArcFitToleranceFactor(double v) { arcFitToleranceFactor = v; }
bool getSmallFacesAsPoints() { return smallFacesAsPoints; }
void setSmallFacesAsPoints(bool v) { smallFacesAsPoints = v; }
bool getReliefCellsAsPoints() { return reliefCellsAsPoints; }
void setReliefCellsAsPoints(bool v) { reliefCellsAsPoints = v; }
int getReliefPointsMinSize() { return reliefPointsMinSize; }
void setReliefPointsMinSize(int v) { reliefPointsMinSize = v; }
double getConformalDipFactor() { return conformalDipFactor; }
void setConformalDipFactor(double v) { conformalDipFactor = v; }
double getConformalProbeFactor() { return conformalProbeFactor; }
void setConformalProbeFactor(double v) { conformalProbeFactor = v; }
double getWaterlineSideProbeFactor() { return waterlineSideProbeFactor; }
void setWaterlineSideProbeFactor(double v) { waterlineSideProbeFactor = v; }
Dimension getLinkClearance() { return linkClearance(); }
// Assigns through the reference to the function's static, so a first call builds the default and
// then overwrites it.
void setLinkClearance(const Dimension& v) { linkClearance() = v; }
