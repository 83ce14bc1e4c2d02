/*
 * Hosts one browser view and ties the dialog's lifetime to how it was shown. showWebDialog,
 * registered with CTolvane at program start, creates the dialog, loads the address and shows it.
 * When the page navigates to a close address or the user closes the window, a modal run ends and
 * showWebDialog destroys the dialog, while a modeless dialog destroys itself.
 */
#include "dialogs/dlgWebView.h"

#include <spdlog/spdlog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "CTolvane.h"
#include "gui/UIScale.h"

namespace {

enum { ID_WEB_DIALOG = 10126, ID_WEB_VIEW = 10181 };

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgWebView, wxDialog);

wxBEGIN_EVENT_TABLE(dlgWebView, wxDialog)
  EVT_WEBVIEW_NAVIGATING(ID_WEB_VIEW, dlgWebView::OnNavigating)
wxEND_EVENT_TABLE()

dlgWebView::dlgWebView() = default;

dlgWebView::dlgWebView(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool dlgWebView::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& pos, const wxSize& size, long style) {
  webView_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  Bind(wxEVT_CLOSE_WINDOW, &dlgWebView::OnClose, this);
  if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
    // The only child, so it fills the dialog and follows its size.
    webView_ = wxWebView::New(this, ID_WEB_VIEW, "about:blank", wxDefaultPosition,
                              wxSize(600, 500), wxWebViewBackendDefault, 0, "wxWebView");
  }
  if (!webView_) spdlog::error("The web view could not be made; no page can be shown");
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return webView_ != nullptr;
}

void dlgWebView::LoadURL(const wxString& url) {
  if (webView_) webView_->LoadURL(url);
}

// The final slash counts and so does letter case: "page/close/" matches, but "page/close" and
// "page/Close/" do not.
bool dlgWebView::IsCloseAddress(const wxString& url) { return url.EndsWith("/close/"); }

void dlgWebView::OnNavigating(wxWebViewEvent& event) {
  // Every navigation goes ahead, also the one that closes the dialog.
  if (!IsCloseAddress(event.GetURL())) return;
  if (IsModal()) {
    EndModal(1);
  } else {
    Show(false);
    // Destroy puts off deleting a top-level window until pending events are handled, so the dialog
    // is still alive while this handler returns.
    Destroy();
  }
}

void dlgWebView::OnClose(wxCloseEvent& event) {
  if (IsModal()) {
    event.Skip();  // the toolkit ends the modal run; the caller destroys it
  } else {
    Show(false);
    Destroy();
  }
}

namespace {

// Connects the platform's web dialog service to this dialog.
bool showWebDialog(wxWindow* parent, const std::string& address, const wxString& title, bool modal,
                   int width, int height) {
  auto* dialog = new dlgWebView(parent, ID_WEB_DIALOG, _("Dialog"), wxDefaultPosition,
                                wxSize(700, 500),
                                wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL | wxRESIZE_BORDER);
  // The constructor drops Create's result, so a missing view is the sign of failure here.
  if (!dialog->GetWebView()) {
    dialog->Destroy();
    return false;
  }
  dialog->LoadURL(wxString::FromUTF8(address));
  dialog->SetTitle(title);
  if (width > 0 || height > 0) {
    // With a scale of 1.5, 800 by 600 becomes 1200 by 900; when neither is positive the
    // constructor's size stays.
    const double scale = getUIScale();
    dialog->SetSize(static_cast<int>(width * scale), static_cast<int>(height * scale));
  }
  if (modal) {
    dialog->ShowModal();
    dialog->Destroy();
  } else {
    dialog->Show(true);
  }
  return true;
}

// Constructing the one static object registers the function before main runs, so
// SetWebDialogFunction must not rely on anything set up later.
struct RegisterWebDialog {
  RegisterWebDialog() { CTolvane::SetWebDialogFunction(showWebDialog); }
} registerWebDialog;

}  // namespace
