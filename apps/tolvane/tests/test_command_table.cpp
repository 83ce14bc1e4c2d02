// Every registered command against the program's command table: its name, its
// five compatibility answers and whether it may start while busy. A command
// that is registered but missing from the table fails, and so does a name of
// the table that no command holds.
#include <doctest/doctest.h>

#include <cstring>
#include <set>
#include <string>

#include "CCAMCommand.h"

namespace {

// Compares the program's registered commands with a fixed table, in both directions. The first
// test walks the registry by index, looks up the row for each name and compares seven answers,
// five on compatibility, one on starting while busy and one on the exact name through the row
// lookup. The second walks the table and asks the registry for each name. Both are needed: the
// first cannot notice a row that no command holds, the second cannot notice a command without a
// row. Adding or renaming a command therefore means changing its row and, for an added one, the
// count of 60.
struct CommandRow {
  const char* name;
  bool oneSided, twoSided, kind2, polygon, relief;
  bool allowWhileBusy;
};

// The values follow the field order of CommandRow. The drill row, for instance, reads true, false,
// false, true, false, false: one-sided jobs and polygon geometry are accepted, two-sided jobs,
// kind 2 and reliefs are not, and it may not start while busy. EditToolpath and no_file_loaded are
// the two rows whose last value is true.
const CommandRow kCommandTable[] = {
    {"add_default_tools", true, true, true, true, true, false},
    {"arrange", true, true, true, true, true, false},
    {"capholes", true, true, true, true, false, false},
    {"CheckForUpdates", true, true, true, true, true, false},
    {"cutout_toolpath", true, true, true, true, true, false},
    {"SetDefaultUnits", true, true, true, true, true, false},
    {"DefineBoundary", true, true, true, true, true, false},
    {"definestock2", true, true, true, true, true, false},
    {"DeleteToolpath", true, true, true, true, true, false},
    {"drill", true, false, false, true, false, false},
    {"EditToolpath", true, true, true, true, true, true},
    {"Extrude2D", true, true, true, true, true, false},
    {"facing_toolpath", true, true, true, true, true, false},
    {"feature_recognition", true, true, true, true, true, false},
    {"finishing3d_toolpath", true, true, true, true, true, false},
    {"FitToWindow", true, true, true, true, true, false},
    {"GeomProps", true, true, true, true, true, false},
    {"InspectToolpath", true, true, true, true, true, false},
    {"ListTools", true, true, true, true, true, false},
    {"MoveSupports", true, true, true, true, false, false},
    {"no_file_loaded", true, true, true, true, true, true},
    {"Append", true, true, true, true, false, false},
    {"Open", true, true, true, true, true, false},
    {"OpenSamples", true, true, true, true, true, false},
    {"ReplaceGeometry", true, true, true, true, false, false},
    {"open_tvs_file", true, true, true, true, true, false},
    {"open_tvf_file", true, true, true, true, true, false},
    {"open_step_file", true, true, true, true, true, false},
    {"open_stl_file", true, true, true, true, true, false},
    {"open_image_file", true, true, true, true, true, false},
    {"orientgeometry", true, true, true, true, false, false},
    {"parallel_finish_toolpath", true, true, true, true, true, false},
    {"pencil_finish_toolpath", true, true, true, true, true, false},
    {"QuickFlip", true, false, true, true, false, false},
    {"removecaps", true, true, true, true, false, false},
    {"rename_toolpath", true, true, true, true, true, false},
    {"RetractHeight", true, true, true, true, true, false},
    {"RotateGeometry", true, true, true, true, false, false},
    {"roughing_toolpath", true, true, true, true, true, false},
    {"SaveJob", true, true, true, true, false, false},
    {"SaveRelief3d", true, true, true, false, true, false},
    {"SaveReliefAsBitmap", true, true, true, false, true, false},
    {"SaveSTL", true, true, true, false, true, false},
    {"ScaleGeometry", true, true, true, true, true, false},
    {"selectmachine", true, true, true, true, true, false},
    {"selectmaterial", true, true, true, true, true, false},
    {"SetAreaToMachine", true, true, true, true, true, false},
    {"SetGeometrySize", true, true, true, true, true, false},
    {"SetJobType", true, true, true, true, false, false},
    {"setmachiningmargin", true, true, true, true, true, false},
    {"setmaxdepth", true, true, true, true, true, false},
    {"settolerance", true, true, true, true, true, false},
    {"SetProgramZero3a", true, false, true, true, true, false},
    {"show_clnet", true, true, true, true, true, false},
    {"SmoothBitmap", true, true, true, false, true, false},
    {"StockPrepToolpath", true, true, true, true, true, false},
    {"Test", true, true, true, true, true, false},
    {"toolpath_contour", true, false, false, true, false, false},
    {"toolpath_pocket", true, false, false, true, false, false},
    {"waterline_finish_toolpath", true, true, true, true, true, false},};

// The comparison is exact, while findCommand ignores ASCII case, so a command registered with
// other capitals than its row finds nothing here.
const CommandRow* findRow(const std::string& name) {
  for (const CommandRow& row : kCommandTable)
    if (name == row.name) return &row;
  // The null answer means no row; a found row points into the constant table and stays valid for
  // the whole run.
  return nullptr;
}

}  // namespace

TEST_CASE("Every registered command matches its row of the command table") {
  // The count is written out so that a row lost or added by accident fails even if the registry
  // changed with it.
  CHECK(sizeof(kCommandTable) / sizeof(kCommandTable[0]) == 60);
  std::set<std::string> names;
  for (const CommandRow& row : kCommandTable) names.insert(row.name);
  // A set drops duplicates, so 60 names in it mean 60 different rows. Without this a second row
  // for a name would go unread, because findRow stops at the first match.
  CHECK(names.size() == 60);

  int checked = 0;
  for (int i = 0; i < getCommandCount(); ++i) {
    CCAMCommand* cmd = getCommandAt(i);
    const std::string name = cmd->GetName();
    // rfind with position 0 can match at the start only, which makes it a prefix test. Without the
    // skip, commands such as tv_test_alpha would fail as missing from the table.
    if (name.rfind("tv_test_", 0) == 0) continue;  // the test program's own
    CAPTURE(name);
    const CommandRow* row = findRow(name);
    // REQUIRE ends the test here, since the lines below dereference row.
    REQUIRE_MESSAGE(row != nullptr, "registered command missing from the table: " << name);
    CHECK(cmd->SupportsOneSidedJob() == row->oneSided);
    CHECK(cmd->SupportsTwoSidedJob() == row->twoSided);
    CHECK(cmd->SupportsJobKind2() == row->kind2);
    CHECK(cmd->SupportsPolygonGeometry() == row->polygon);
    CHECK(cmd->SupportsReliefGeometry() == row->relief);
    CHECK(cmd->CanRunWhileBusy() == row->allowWhileBusy);
    // These two answers have no column because the same value, false, is expected of every command
    // in the table.
    CHECK_FALSE(cmd->IsSpecial());
    CHECK_FALSE(cmd->BlocksClose());
    ++checked;
  }
  // This line just reports the number and cannot fail; a shortfall is caught by the next test.
  MESSAGE(checked << " of the table's 60 commands are registered");
}

TEST_CASE("Every name of the command table is registered") {
  for (const CommandRow& row : kCommandTable) {
    CAPTURE(row.name);
    CCAMCommand* cmd = findCommand(row.name);
    CHECK_MESSAGE(cmd != nullptr, "no command registered as " << row.name);
    // The lookup ignores case, so the spelling is compared separately. The guard is needed because
    // CHECK_MESSAGE carries on after a null result.
    if (cmd) CHECK(std::string(cmd->GetName()) == row.name);
  }
}
