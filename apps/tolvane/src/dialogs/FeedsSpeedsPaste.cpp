/*
 * Takes the clipboard's text and hands it to importFeedsSpeedsExport as UTF-8; a clipboard that
 * cannot be opened leaves the text empty, and that goes there too.
 */
#include "dialogs/FeedsSpeedsPaste.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

bool pasteFeedsSpeedsExport(CTool& tool) {
  wxString text;
  if (wxTheClipboard->Open()) {
    if (!wxTheClipboard->IsSupported(wxDF_TEXT) && !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
      wxTheClipboard->Close();
      return false;
    }
    wxTextDataObject data;
    wxTheClipboard->GetData(data);
    text = data.GetText();
    wxTheClipboard->Close();
  }
  return importFeedsSpeedsExport(text.utf8_string(), tool);
}
