#pragma once
// Ends a dialog with a result whether it runs modally or is merely shown.
#include <wx/dialog.h>

inline void endDialog(wxDialog* dialog, int code) {
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}
