#pragma once
// STEP files for the open tests, written with OpenCASCADE's STEP writer
// (StepFixture.cpp keeps its headers to itself).

#include <string>
#include <utility>
#include <vector>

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
// The plate of writeMachinedPart (holeColumns x holeRows holes), its lowest
// corner at the origin, alone in a file; false when the writer failed. It is
// pitch * (holeColumns + 1) by pitch * (holeRows + 1) with rounded corners,
// the hole (i, j) centred at (pitch * i, pitch * j) for i, j from 1.
constexpr double kPlatePitch = 7, kPlateCorner = 5, kPlateHole = 2, kPlateThickness = 10;
bool writePlate(const std::string& path, int holeColumns, int holeRows);
// An assembly of `parts` such plates side by side, each its own part placed
// by the assembly, or where `onePart` one part placed `parts` times; false
// when the writer failed.
bool writePlateAssembly(const std::string& path, int parts, int holeColumns, int holeRows, bool onePart = false);
// The curved solids of writeCurvedSolids: a sphere, and beside it a cylinder
// and a cone standing on their bases, a torus lying flat (centres, and the
// base centres of the cylinder and cone) and a box whose edges are all
// rounded (its lowest corner, sizes and rounding radius).
constexpr double kSphereCentre[3] = {40, 0, 10};
constexpr double kRodRadius = 6, kRodHeight = 25, kRodBase[3] = {0, 0, 0};
constexpr double kRingRadius = 12, kRingTube = 3, kRingCentre[3] = {0, 40, 3};
constexpr double kConeBottom = 8, kConeTop = 2, kConeHeight = 12, kConeBase[3] = {40, 40, 0};
constexpr double kRoundedCorner[3] = {-40, -10, 0}, kRoundedSize[3] = {20, 16, 12}, kRounding = 3;
// The sphere alone, or with the other four solids, in one file; false when
// the writer failed.
bool writeCurvedSolids(const std::string& path, double sphereRadius, bool others);
// A single planar face 10 x 10, no solid.
bool writeFaceOnly(const std::string& path);
// The closed shell of a 10 x 20 x 30 box, no solid.
bool writeShellOnly(const std::string& path);
// A cone standing on its base (radius 8) with its point 12 above, and a
// sphere of radius 5 beside it, in one file.
bool writePointedCone(const std::string& path);
// Half a cone (its base a half disc of kHalfConeRadius, its point
// kHalfConeHeight above), cut along its axis, standing far from the origin
// as the parts of an assembly often do.
constexpr double kHalfConeBase[3] = {0, 350, 0}, kHalfConeRadius = 50, kHalfConeHeight = 100;
bool writeHalfCone(const std::string& path);

// Single solids of revolution for tables of cases, round an upright axis:
// `sweep` radians of the whole turn (2 pi: all of it), written in inches when
// `inches` (the reading brings them back in millimetres).
// A cone: its base centre, base and top radius (0: a point) and height.
bool writeCone(const std::string& path, const double base[3], double bottom, double top, double height, double sweep,
               bool inches);
// A pointed cone of radius 15 and height 20 standing on the origin, its side
// written on its surface beyond the apex (the surface's reference circle 20
// above the apex): the radius parameter there is negative.
bool writeConeBeyondApex(const std::string& path);
// An upright cylinder: its base centre, radius and height.
bool writeCylinder(const std::string& path, const double base[3], double radius, double height, double sweep,
                   bool inches);
// A sphere between two latitudes (radians, -pi/2 and pi/2 at the poles).
bool writeSphereZone(const std::string& path, const double centre[3], double radius, double lowest, double highest,
                     double sweep, bool inches);
// A torus lying flat, its tube `minor` round a circle of radius `major`.
bool writeTorus(const std::string& path, const double centre[3], double major, double minor, double sweep,
                bool inches);
// A whole torus lying flat, its surface split into two faces along a
// four-sided patch whose sides run slanting across the torus's parameters
// (round the axis and round the tube at once), as a plane cutting a rounding
// aslant bounds it: the patch and the rest, one solid.
bool writeTorusWithSlantedPatch(const std::string& path, const double centre[3], double major, double minor,
                                bool inches);
// A ring of rectangular section (radii `inner` to `outer`, `height` high, its
// base centre given) whose top edge is rounded by `fillet`: the inner edge
// (a torus's tube on its inside, as round a hole's mouth) or the outer one (on
// its outside, as round a boss). The rounding is a torus, or where
// `revolved` a surface of revolution of its arc (the section turned round
// the axis as it stands).
bool writeFilletedRing(const std::string& path, const double base[3], double inner, double outer, double height,
                       double fillet, bool innerEdge, double sweep, bool inches, bool revolved = false);
// A plate kCollapsedWallThickness thick lying on z = 0 along a spiral of
// `arcs` half circles (the k-th of radius kSpiralOuter - kSpiralStep * k, its
// inner side kSpiralWidth closer in), whose outer wall is one face written on
// the plate's middle plane instead of its own upright surface: its top and
// bottom edges lie kCollapsedWallThickness / 2 off that face's surface, the
// bottom ones seen kCollapsedWallShift further along X in its parameters, so
// that the face's boundary runs back along itself and crosses itself at
// shallow angles all along. The file's uncertainty is
// kCollapsedWallUncertainty, which the reading keeps such edges within. Four
// arcs give the wall about 2,000 boundary nodes at the reading's deflection.
constexpr double kSpiralOuter = 90, kSpiralStep = 10, kSpiralWidth = 5;
constexpr double kCollapsedWallThickness = 0.18, kCollapsedWallShift = 0.01, kCollapsedWallUncertainty = 0.1;
bool writeCollapsedWall(const std::string& path, int arcs);
// A plate (a box of kCrossedHolesPlate, its lowest corner at the origin)
// whose top face holds two round holes of `radius`, kCrossedHolesApart apart
// about the face's middle, that overlap: the face's inner wires cross each
// other. Each hole is closed by a lid in the top's plane (a disc bounded by
// its circle), so that the shell is closed.
// A radius of 325 gives the face about 1,600 boundary nodes at the reading's
// deflection.
constexpr double kCrossedHolesPlate[3] = {1400, 1000, 20}, kCrossedHolesApart = 320;
bool writeCrossedHoles(const std::string& path, double radius);
// A box, in inches when `inches`.
bool writeBox(const std::string& path, const double corner[3], const double size[3], bool inches);

// The part of writeTwoSolids with one more point, used by nothing, whose
// value nests `depth` parentheses deep (its entity's own included).
bool writeTwoSolidsWithNestedPoint(const std::string& path, size_t depth);

// Damaged copies of a STEP file's text that OpenCASCADE's transfer faults on
// (it reads through a pointer its reader never set), named: a vertex without
// its point, a direction without its ratios, a face bound without its loop,
// a line without its vector. Each damages the first such entity; the text
// must hold one of each (a cone of writeCone does). Empty where it does not.
std::vector<std::pair<std::string, std::string>> damagedCopies(const std::string& text);
// A shell-based surface model without its shells, all else cut away: the
// smallest of the damaged files the transfer faults on that were found by
// fuzzing (from a face written by OpenCASCADE).
extern const char* const kDamagedShellModel;

}  // namespace stepfixture
