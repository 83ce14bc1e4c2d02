// "add_default_tools": puts the eight default end and ball mills into the tool
// library; a tool of the same geometry already there is not added twice.
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/TolvaneDoc.h"

#include <wx/intl.h>

namespace {

class CCMDAddDefaultTools : public CCAMCommand {
 public:
  CCMDAddDefaultTools() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    struct Row {
      int number;
      bool ball;
      double diameter, fluteLength, shaft, overall;
    };
    // Inches, two flutes each.
    static const Row rows[] = {
        {101, true, 0.125, 0.375, 0.125, 1.0},    {102, false, 0.125, 0.375, 0.125, 1.0},
        {111, true, 0.0625, 0.125, 0.125, 1.0},   {112, false, 0.0625, 0.125, 0.125, 1.0},
        {121, true, 0.03125, 0.0625, 0.125, 1.0}, {122, false, 0.03125, 0.0625, 0.125, 1.0},
        {201, false, 0.25, 0.75, 0.25, 1.5},      {202, true, 0.25, 0.75, 0.25, 1.5},
    };
    CToolLibrary* library = doc->GetToolLibrary();
    for (const Row& r : rows) {
      const auto tool = r.ball ? makeBallMill(r.number, r.diameter, r.fluteLength, r.shaft, r.overall, 2)
                               : makeEndMill(r.number, r.diameter, r.fluteLength, r.shaft, r.overall, 2);
      // A number the library gives another cutter: this tool takes a free one.
      library->AddUnderOwnNumber(tool);
    }
    platform->ShowMessage(_("Default tools added.").ToStdWstring(), L"Tolvane");
    return true;
  }
  const char* GetName() override { return "add_default_tools"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDAddDefaultTools theAddDefaultToolsCommand;

}  // namespace
