#pragma once
// dlgWebView: one web page in an embedded browser, in a resizable dialog,
// modal or modeless. A page closes it by navigating to an address that ends
// in "/close/": a modal dialog ends with 1, a modeless one hides and is
// destroyed. The platform's ShowWebDialog shows pages through it.

#include <wx/dialog.h>

class wxWebView;
class wxWebViewEvent;

class dlgWebView : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgWebView);
  wxDECLARE_EVENT_TABLE();

public:
  dlgWebView();
  // size is in device-independent pixels.
  dlgWebView(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
             const wxSize& size, long style);
  // False when no web view could be made (logged); the dialog is then empty.
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  void LoadURL(const wxString& url);
  wxWebView* GetWebView() const { return webView_; }

  // Whether navigating to url closes the dialog.
  static bool IsCloseAddress(const wxString& url);

  void OnNavigating(wxWebViewEvent& event);

private:
  void OnClose(wxCloseEvent& event);

  wxWebView* webView_ = nullptr;
};
