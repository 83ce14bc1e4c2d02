/*
 * Names a cutter in one line of text and shows that line in a dialog's label. cutterText picks the
 * wording from the taper angle and, for tapered tools, from the tip diameter; the lengths in it
 * pass through shownLength, so the change to inches happens in one place. showToolLine takes the
 * unit from the preference, sets the label and then makes the dialog larger if the new line needs
 * it.
 */
#include "dialogs/ToolLine.h"

#include <fmt/format.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>

#include "Preferences.h"
#include "camlib/Tool.h"
#include "dialogs/FieldHelpers.h"

std::string shownLength(double valueMM, bool mm) {
  return mm ? formatFixed(valueMM, 3) + " mm" : formatFixed(valueMM / 25.4, 4) + " in";
}

bool isPointedCutter(const CTool& tool) { return tool.GetTaperAngle() > 0 && tool.GetDiameterMM() < 0.1; }

std::string cutterText(const CTool& tool, bool mm) {
  const double taper = tool.GetTaperAngle();
  const std::string number = fmt::format(", #{}", tool.GetToolNumber());
  // Negated rather than written as taper <= 0, so that a NaN angle also gets the plain wording.
  if (!(taper > 0)) {
    const wxString kind = tool.IsBallMill() ? _("Ball") : tool.IsEndMill() ? _("End") : _("Bull");
    std::string text = kind.utf8_string() + " " + shownLength(tool.GetDiameterMM(), mm);
    if (tool.IsBullMill()) text += ", " + shownLength(tool.GetCornerRadiusMM(), mm);
    return text + number;
  }
  if (isPointedCutter(tool)) {
    // The stored taper is measured from the axis to one side, so 59 degrees is shown as a 118.0
    // degree point.
    const std::string tmpl = _("Pointed {}, {} degree point").utf8_string();
    return fmt::format(fmt::runtime(tmpl), shownLength(tool.GetShaftDiameterMM(), mm), formatFixed(2 * taper, 1)) +
           number;
  }
  const wxString kind = tool.IsBallMill() ? _("Tapered Ball") : tool.IsEndMill() ? _("Tapered End") : _("Tapered Bull");
  const std::string tmpl = _("{} {} tip, {} degree taper, {} shank").utf8_string();
  return fmt::format(fmt::runtime(tmpl), kind.utf8_string(), shownLength(tool.GetDiameterMM(), mm),
                     formatFixed(taper, 1), shownLength(tool.GetShaftDiameterMM(), mm)) +
         number;
}

void showToolLine(wxWindow* label, const CTool& tool) {
  if (!label) return;
  label->SetLabel(wxString::FromUTF8(cutterText(tool, getDisplayMM())));
  wxWindow* top = wxGetTopLevelParent(label);
  if (!top || !top->GetSizer()) return;
  label->InvalidateBestSize();
  top->Layout();
  const wxSize need = top->GetSizer()->ComputeFittingWindowSize(top);
  const wxSize now = top->GetSize();
  // Each axis takes the larger of the two sizes, so a short name never shrinks a dialog the user
  // has enlarged.
  if (need.x > now.x || need.y > now.y) {
    top->SetSize(std::max(need.x, now.x), std::max(need.y, now.y));
    top->Layout();
  }
}
