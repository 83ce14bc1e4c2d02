#pragma once
// Process-wide tuning constants of the toolpath computation, each read through
// a getter. Nothing in the program calls the setters, so every computation sees
// the initial values; a setter must not be called while a computation runs.
// Lengths are in millimetres unless stated, angles in degrees.

#include "tv/dimension.h"

// Cells per side of the drop-cutter grid: lower bound (at least 3) and upper
// bound (at least 4).
int getClGridMinCells();
void setClGridMinCells(int v);
int getClGridMaxCells();
void setClGridMaxCells(int v);
// Traced outlines shorter than this times the cutter's largest radius are dropped.
double getOutlineMinLengthFactor();
void setOutlineMinLengthFactor(double v);
// Bend angle for finding bends in the cutter-location net.
double getClNetBendAngle();
void setClNetBendAngle(double v);
// Paths are simplified with this fraction of the operation tolerance.
double getPathSimplifyFraction();
void setPathSimplifyFraction(double v);
// Bend angle of the path refinement.
double getRefineBendAngle();
void setRefineBendAngle(double v);
// Operation tolerance / this = minimum segment of the net build and refinement.
double getClToleranceDivisor();
void setClToleranceDivisor(double v);
// Rise over XY length above which a segment counts as steep in the refinement.
double getRefineSlopeLimit();
void setRefineSlopeLimit(double v);
// Points this close below the machining box's top count as at the top.
double getTopSkipMargin();
void setTopSkipMargin(double v);
// Arc fitter: points examined ahead (at least 10), minimum length, sweep
// (degrees), radius range (as factors of the length scale), tolerance factor.
int getArcFitWindow();
void setArcFitWindow(int v);
double getArcFitMinLengthFactor();
void setArcFitMinLengthFactor(double v);
double getArcFitMinSweep();
void setArcFitMinSweep(double v);
double getArcFitMinRadiusFactor();
void setArcFitMinRadiusFactor(double v);
double getArcFitMaxRadiusFactor();
void setArcFitMaxRadiusFactor(double v);
double getArcFitToleranceFactor();
void setArcFitToleranceFactor(double v);
// Small faces of a polygon model enter the drop-cutter geometry as vertices only.
bool getSmallFacesAsPoints();
void setSmallFacesAsPoints(bool v);
// Large reliefs enter the drop-cutter geometry as one vertex per pixel, from
// this width and height (pixels) on.
bool getReliefCellsAsPoints();
void setReliefCellsAsPoints(bool v);
int getReliefPointsMinSize();
void setReliefPointsMinSize(int v);
// Conformal roughing: dip to raise and probe distance, in tolerances.
double getConformalDipFactor();
void setConformalDipFactor(double v);
double getConformalProbeFactor();
void setConformalProbeFactor(double v);
// Waterline finishing: side probe distance, in tolerances.
double getWaterlineSideProbeFactor();
void setWaterlineSideProbeFactor(double v);
// Clearance used when linking cutout and pencil paths (0.1 inch).
Dimension getLinkClearance();
void setLinkClearance(const Dimension& v);
