#pragma once
// Field helpers: how dialogs built in code fill, read and check their controls
// in the display unit (true millimetres, false inches). Lengths travel through
// these functions in millimetres. Filling a text field never raises a
// text-changed event and clears its modified flag. A failed check shows the
// platform's "Error" box, selects the field's text, focuses it and returns false.

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

class CMachineOp;
class wxCheckBox;
class wxChoice;
class wxControl;
class wxDialog;
class wxStaticBitmap;
class wxTextCtrl;
class wxWindow;

// Loading a layout from the resources. A dialog that misses a piece keeps the
// name of the first one missing.
// Loads the layout `name` into dialog without logging; when it does not load,
// missing takes the name and false is returned.
bool loadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* name, std::string& missing);
// The window of the layout named `name` inside window; nullptr when there is none.
wxWindow* findLayoutWindow(wxWindow* window, const char* name);
// That window as a T; when absent or of another kind, missing takes the name
// if it is still empty.
template <typename T>
T* findLayoutControl(wxWindow* window, const char* name, std::string& missing) {
  T* ctrl = dynamic_cast<T*>(findLayoutWindow(window, name));
  if (!ctrl && missing.empty()) missing = name;
  return ctrl;
}

// The standard buttons of an operation's layout: "idToolButton" runs onTool,
// "wxID_OK" ends the dialog with wxID_OK when confirm() allows it,
// "wxID_CANCEL" (and Escape) ends it with wxID_CANCEL; "idUnitsText" must be
// there too. False, with missing set, when the layout lacks a control (any
// found before this call included).
bool bindOperationButtons(wxDialog* dialog, std::string& missing, std::function<void()> onTool,
                          std::function<bool()> confirm);

// Labels chosen by the unit.
void setUnitsCaption(wxWindow* window, bool mm);
void setUnitsSuffix(wxWindow* window, bool mm);
void setFeedUnitsCaption(wxWindow* window, bool mm);

// Writing. Narrow texts are UTF-8.
void setTextValue(wxTextCtrl* ctrl, const std::string& text);
void setTextValue(wxTextCtrl* ctrl, const std::wstring& text);
void setTextValue(wxWindow* window, const std::string& text);
void setTextValue(wxWindow* window, const std::wstring& text);
// decimals < 0: 3 for millimetres, 4 for inches.
void setLengthText(wxTextCtrl* ctrl, double lengthMM, bool mm, int decimals = -1);
void setLengthText(wxControl* ctrl, double lengthMM, bool mm, int decimals = -1);
// The length followed by " mm" or " in".
void setLengthLabel(wxControl* ctrl, double lengthMM, bool mm, int decimals = -1);
// decimals < 0: 3. A negative zero keeps its sign here.
void setNumberText(wxTextCtrl* ctrl, double value, int decimals = -1);
void setIntText(wxTextCtrl* ctrl, int value);
void setChoiceFlag(wxChoice* choice, bool flag);
void setChoiceIndex(wxChoice* choice, int index);
void setCheckValue(wxCheckBox* box, bool value);

// Reading. Numbers are read from the text's start ("12abc" reads 12, no digits 0).
bool getTextValue(wxTextCtrl* ctrl, std::string& out);
bool getTextValue(wxTextCtrl* ctrl, std::wstring& out);
bool getLengthText(wxTextCtrl* ctrl, double& outMM, bool mm);
bool getNumberText(wxTextCtrl* ctrl, double& out);
// Stores the value of the text's numeric start (0 without one; INT_MIN or
// INT_MAX beyond 32 bits) and returns whether the whole text is such a number.
bool getIntText(wxTextCtrl* ctrl, int& out);
bool getIntText(wxTextCtrl* ctrl, long& out);
bool getChoiceFlag(wxChoice* choice, bool& out);
bool getChoiceIndex(wxChoice* choice, int& out);
bool getCheckValue(wxCheckBox* box, bool& out);

// Checking; bounds inclusive.
// With namesUnit, the bounds are followed by the display unit ("'60.0000 in'").
bool checkLengthRange(wxTextCtrl* ctrl, double valueMM, bool mm, double minMM, double maxMM,
                      double minInch, double maxInch, const wxString& name, bool namesUnit = false);
bool checkLengthPositive(wxTextCtrl* ctrl, double valueMM, bool mm, const wxString& name);
bool checkNumberRange(wxTextCtrl* ctrl, double value, int decimals, double min, double max,
                      const wxString& name);
bool checkIntRange(wxTextCtrl* ctrl, int value, int min, int max, const wxString& name);

// Upper bounds of the feed and plunge rates and the spindle speed that the
// toolpath dialogs and the tool editor accept: 10000 mm/min (1000 in/min) and
// 100000 rpm, raised to the current machine's maxima for a faster machine.
// What goes beyond the machine is written and timed at its limits.
double feedrateBoundMM();
double feedrateBoundInch();
int rpmBound();

// Fixed-point text with '.' and no negative zero ("-0.000" becomes "0.000").
std::string formatFixed(double value, int decimals);
std::wstring formatFixedW(double value, int decimals);
// 0 for values closer to zero than 1e-5.
double cleanTinyValue(double x);

// An operation type's last-used parameters in the settings document.
bool loadOpSettings(const std::shared_ptr<CMachineOp>& op);
bool saveOpSettings(const std::shared_ptr<CMachineOp>& op);
// Whether settings of that operation type were remembered (an object is stored).
bool hasOpSettings(const std::shared_ptr<CMachineOp>& op);

// Shows a picture of the image folder drawn at `scale` times its logical size,
// at full, half and third size; nothing when it does not load.
void setBundleBitmap(const std::string& name, wxStaticBitmap* ctrl, double scale);
