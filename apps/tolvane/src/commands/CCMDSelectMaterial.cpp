// "selectmaterial": choose the document's material from the built-in table;
// the choice is remembered as the preference "Material".
#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "gui/ChoiceDialog.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Lists the built-in materials with the document's own one preselected and stores the picked one
// in both the document and the platform. Rows and materials share their order, so the chosen row
// number indexes the material list directly.
class CCMDSelectMaterial : public CCAMCommand {
public:
  CCMDSelectMaterial() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    const CMaterial current = doc->GetMaterial();
    const std::vector<CMaterial> materials = platform->GetBuiltInMaterials();
    wxArrayString rows;
    int initial = 0;
    for (size_t i = 0; i < materials.size(); ++i) {
      rows.Add(wxString::FromUTF8(materials[i].desc));
      // Matched by description; if none matches, the first row stays preselected.
      if (materials[i].desc == current.desc) initial = static_cast<int>(i);
    }
    // With no materials there is nothing to ask, and the command still counts as done.
    if (rows.empty()) return true;
    const int chosen = chooseOne(wxEmptyString, _("Select Material"), rows, initial);
    // An index outside the list, such as a negative one, changes nothing.
    if (chosen >= 0 && chosen < static_cast<int>(materials.size())) {
      doc->SetMaterial(materials[chosen]);
      platform->SetMaterial(materials[chosen]);
    }
    return true;
  }

  const char* GetName() override { return "selectmaterial"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSelectMaterial theSelectMaterialCommand;

}  // namespace
