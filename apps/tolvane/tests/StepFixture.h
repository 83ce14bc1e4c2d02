#pragma once
// STEP files for the open tests, written with OpenCASCADE's STEP writer
// (StepFixture.cpp keeps its headers to itself).

#include <string>

namespace stepfixture {

// Box corners and cylinder of writeTwoSolids: a box (0,0,0)-(10,20,30), and a
// cylinder of radius 5 and height 10 standing on (30,0,0), placed by a move.
constexpr double kBoxSize[3] = {10, 20, 30};
constexpr double kCylinderX = 30, kCylinderRadius = 5, kCylinderHeight = 10;

// Both solids in one file; false when the writer failed.
bool writeTwoSolids(const std::string& path);
// columns x rows solids with curved faces (spheres, cylinders, tori in turn)
// 30 mm apart, in one file; false when the writer failed.
bool writeSolidGrid(const std::string& path, int columns, int rows);
// A turned tube with `grooves` half-round grooves (tori between cylinders) and
// a plate pierced by holeColumns x holeRows round holes, two solids in one
// file; false when the writer failed.
bool writeMachinedPart(const std::string& path, int grooves, int holeColumns, int holeRows);
// A single planar face 10 x 10, no solid.
bool writeFaceOnly(const std::string& path);

}  // namespace stepfixture
