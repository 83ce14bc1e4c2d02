#pragma once
// dlgHtml: one HTML page in a small dialog. The dialog never follows a link:
// a click hands an absolute http or https address to the link opener (the
// default web browser); any other target is logged and left alone.

#include <wx/dialog.h>

#include <functional>

class wxHtmlLinkEvent;
class wxHtmlWindow;

class dlgHtml : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgHtml);
  wxDECLARE_EVENT_TABLE();

public:
  using LinkOpener = std::function<bool(const wxString& url)>;

  dlgHtml();
  // size is in device-independent pixels; the dialog fits its 300 x 300 page.
  dlgHtml(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
          const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  void SetPage(const wxString& html);
  wxHtmlWindow* GetHtmlWindow() const { return html_; }

  // Replaces how links are opened (null restores the web browser).
  static void SetLinkOpener(LinkOpener opener);
  // Whether a link target may be opened: an absolute http or https address.
  static bool IsOpenableLink(const wxString& href);

  void OnLinkClicked(wxHtmlLinkEvent& event);

private:
  void CreateControls();

  wxHtmlWindow* html_ = nullptr;
};
