// The STEP fuzz target's seeds: parts written by OpenCASCADE's writer, small
// enough to mesh in a moment, each reaching one of the ways the meshing mends
// or names a face, damaged copies and the inputs fuzzing kept.
#include "StepSeeds.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "StepFixture.h"

namespace fs = std::filesystem;

namespace stepfuzz {

namespace {

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool writeStepSeeds(const fs::path& folder, const fs::path& appStepData, const fs::path& libStepData) {
  fs::create_directories(folder);
  const auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
  };
  const auto at = [&](const char* name) { return (folder / name).string(); };
  const double origin[3] = {0, 0, 0}, far[3] = {-30, 90, 20};
  const double pi = 3.14159265358979323846;
  bool written = true;
  // The fan of flat triangles at a cone's point, whole and cut along its
  // axis away from the origin, and a sphere beside it (its refinement).
  written &= stepfixture::writePointedCone(at("pointed_cone.step"));
  written &= stepfixture::writeCone(at("half_cone.step"), far, 20, 0, 40, pi, false);
  // In inches: read back in millimetres.
  written &= stepfixture::writeCone(at("cone_inches.step"), origin, 12.7, 0, 25.4, 2 * pi, true);
  // A sphere cut just below its pole, and a quarter torus.
  written &= stepfixture::writeSphereZone(at("sphere_near_pole.step"), far, 6, -0.3, pi / 2 - 0.02, 1.5 * pi, false);
  written &= stepfixture::writeTorus(at("quarter_torus.step"), origin, 8, 2, pi / 2, false);
  // A hole's rounded mouth: the inner quarter of a torus's tube, in rows
  // bounded by circles.
  written &= stepfixture::writeFilletedRing(at("rounded_hole.step"), far, 4, 9, 4, 1, true, pi, false);
  // A box and a cylinder placed by a move.
  written &= stepfixture::writeTwoSolids(at("two_solids.step"));
  // No solid: a face alone, a shell alone.
  written &= stepfixture::writeFaceOnly(at("face_only.step"));
  written &= stepfixture::writeShellOnly(at("shell_only.step"));
  // A wall written on its plate's middle plane: its boundary of some 2,000
  // nodes runs back across itself in the plane's parameters, so the face is
  // left out of the meshing and filled from its neighbours' nodes.
  written &= stepfixture::writeCollapsedWall(at("collapsed_wall.step"), 4);
  // A plate's top face with two overlapping holes: its wires cross, and with
  // about 1,600 boundary nodes it is left out within its bounds and named.
  written &= stepfixture::writeCrossedHoles(at("crossed_holes.step"), 325);
  // One part placed four times: each placement counts against the triangles
  // a reading may hold.
  written &= stepfixture::writePlateAssembly(at("placed_plates.step"), 4, 1, 1, true);
  if (!written) {
    std::fprintf(stderr, "fuzz_seeds: a STEP seed could not be written\n");
    return false;
  }
  // Meshed with the full budget (inputs of even length).
  for (const char* name : {"pointed_cone.step", "half_cone.step", "cone_inches.step", "sphere_near_pole.step",
                           "quarter_torus.step", "rounded_hole.step", "two_solids.step", "face_only.step",
                           "shell_only.step", "collapsed_wall.step", "crossed_holes.step", "placed_plates.step"}) {
    const std::string text = readWhole(folder / name);
    put(name, text.size() % 2 == 1 ? text + "\n" : text);
  }
  // Meshed with the fuzz target's small budget of nodes a face (inputs of odd
  // length): a cone meshed coarser, a whole sphere filled from its boundary
  // alone (one meridian), which holds nothing of it: left out, and the wall
  // above, its plate's inner wall meshed coarser.
  const auto odd = [](std::string text) { return text.size() % 2 == 1 ? text : text + "\n"; };
  written &= stepfixture::writeCone(at("budget_cone.step"), origin, 15, 0, 20, 2 * pi, false);
  written &= stepfixture::writeSphereZone(at("budget_sphere.step"), origin, 30, -pi / 2, pi / 2, 2 * pi, false);
  if (!written) return false;
  for (const char* name : {"budget_cone.step", "budget_sphere.step"}) put(name, odd(readWhole(folder / name)));
  put("budget_collapsed_wall.step", odd(readWhole(folder / "collapsed_wall.step")));
  // The quarter torus at the middle budget (inputs of length 3 mod 4): its
  // rows hold more nodes than the budget, so they are tried all at once.
  {
    std::string text = readWhole(folder / "quarter_torus.step");
    while (text.size() % 4 != 3) text += "\n";
    put("middle_quarter_torus.step", text);
  }
  // Cut short in the middle of an entity.
  const std::string cone = readWhole(folder / "pointed_cone.step");
  put("truncated.step", cone.substr(0, cone.size() / 2));
  // A cone whose base vertex lies 0.01 mm off its edges: the reading widens
  // the tolerance there, its faces are meshed as wide and named.
  if (!stepfixture::writeCone(at("loose_vertex.step"), origin, 5, 0, 8, 2 * pi, false)) return false;
  std::string loose = readWhole(folder / "loose_vertex.step");
  const size_t vertex = loose.find("VERTEX_POINT");
  const size_t point = vertex == std::string::npos ? vertex : loose.find("(5.,", vertex);
  if (point == std::string::npos) {
    std::fprintf(stderr, "fuzz_seeds: the cone's base vertex was not found\n");
    return false;
  }
  loose.replace(point, 4, "(5.01,");
  put("loose_vertex.step", loose.size() % 2 == 1 ? loose + "\n" : loose);
  // Damaged entities the kernel's transfer reads through a pointer it never
  // set: each such fault is turned into an exception and the file refused.
  const auto damaged = stepfixture::damagedCopies(readWhole(folder / "budget_cone.step"));
  if (damaged.empty()) {
    std::fprintf(stderr, "fuzz_seeds: the cone could not be damaged\n");
    return false;
  }
  for (const auto& [name, text] : damaged) put(name, text);
  put("damaged_shell_model.step", stepfixture::kDamagedShellModel);
  // Names the kernel's reader cannot resolve safely: one given twice, and one
  // past its integers that wraps round to another.
  const std::string budgetCone = readWhole(folder / "budget_cone.step");
  const size_t second = budgetCone.find("\n#2 = ");
  if (second == std::string::npos) {
    std::fprintf(stderr, "fuzz_seeds: the cone's second entity was not found\n");
    return false;
  }
  put("twice_named.step", budgetCone.substr(0, second) + "\n#1 = " + budgetCone.substr(second + 6));
  put("wrapping_name.step", budgetCone.substr(0, second) + "\n#4294967297 = " + budgetCone.substr(second + 6));
  // The names' scanner cut short at each of its turns.
  const char* const cuts[] = {"#", "#1", "#1 \t", "#1=#01=", "'", "'a' ", "/*", "/* *", "END-ISO", ";END-ISO-1;#1=#1="};
  for (size_t k = 0; k < std::size(cuts); ++k) put("names_cut_" + std::to_string(k) + ".step", cuts[k]);
  // A part with a face whose boundary runs back over itself in its surface's
  // parameters, its length unit garbled as fuzzing found it: the kernel reads
  // it as metres (the boundary is then long), and the target's size filter
  // does not see it.
  std::string overlapping = readWhole(appStepData / "overlapping_boundary.step");
  const std::string unit = "SI_UNIT(.DECI.,.METRE.)";
  const size_t unitAt = overlapping.find(unit);
  if (unitAt == std::string::npos) {
    std::fprintf(stderr, "fuzz_seeds: the part with an overlapping boundary was not found\n");
    return false;
  }
  put("overlapping_boundary.step", overlapping.replace(unitAt, unit.size(), "SI_UNIT(.MILLI.,.METR2E.)"));
  // A part on one of whose faces the mesher's triangulator faults.
  const std::string faulting = readWhole(appStepData / "triangulator_fault.step");
  if (faulting.empty()) {
    std::fprintf(stderr, "fuzz_seeds: the part the triangulator faults on was not found\n");
    return false;
  }
  put("triangulator_fault.step", faulting);
  // A part whose reading the kernel sends into a recursion deeper than any
  // thread's stack.
  const std::string deep = readWhole(libStepData / "step_kernel_stack_overflow.step");
  if (deep.empty()) {
    std::fprintf(stderr, "fuzz_seeds: the part that runs the kernel off its stack was not found\n");
    return false;
  }
  put("step_kernel_stack_overflow.step", deep);
  // A point whose coordinate is a word the kernel reads as not a number (its
  // geometry then loops without end): refused before it is read.
  std::string notNumber = readWhole(folder / "two_solids.step");
  const size_t pointAt = notNumber.find("CARTESIAN_POINT('',(");
  if (pointAt == std::string::npos) {
    std::fprintf(stderr, "fuzz_seeds: the two solids' first point was not found\n");
    return false;
  }
  const size_t coordinate = pointAt + 20;
  put("not_a_number.step", notNumber.replace(coordinate, notNumber.find(',', coordinate) - coordinate, "NAN"));
  return true;
}

}  // namespace stepfuzz
