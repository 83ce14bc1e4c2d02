/*
 * Shows an HTML page and routes its link clicks through IsOpenableLink to a single opener shared
 * by all these dialogs. Create has to run before SetPage, because it makes the HTML window.
 */
#include "dialogs/dlgHtml.h"

#include <spdlog/spdlog.h>
#include <wx/html/htmlwin.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "tv/utils.h"

namespace {

enum { ID_HTML_WINDOW = 10081 };

// A function-local static, built on first use, so it is ready even for a caller that runs during
// static initialisation.
dlgHtml::LinkOpener& linkOpener() {
  static dlgHtml::LinkOpener opener;
  return opener;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgHtml, wxDialog);

wxBEGIN_EVENT_TABLE(dlgHtml, wxDialog)
  EVT_HTML_LINK_CLICKED(ID_HTML_WINDOW, dlgHtml::OnLinkClicked)
wxEND_EVENT_TABLE()

dlgHtml::dlgHtml() = default;

dlgHtml::dlgHtml(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                 const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool dlgHtml::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style) {
  html_ = nullptr;
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgHtml::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  html_ = new wxHtmlWindow(this, ID_HTML_WINDOW, wxDefaultPosition, FromDIP(wxSize(300, 300)),
                           wxHW_SCROLLBAR_AUTO | wxHSCROLL | wxVSCROLL, "htmlWindow");
  top->Add(html_, 0, wxEXPAND | wxALL, FromDIP(5));
}

void dlgHtml::SetPage(const wxString& html) { html_->SetPage(html); }

void dlgHtml::SetLinkOpener(LinkOpener opener) { linkOpener() = std::move(opener); }

bool dlgHtml::IsOpenableLink(const wxString& href) {
  const wxString lower = href.Lower();
  size_t hostStart = 0;
  if (lower.StartsWith("https://")) hostStart = 8;
  else if (lower.StartsWith("http://")) hostStart = 7;
  else return false;
  if (href.length() <= hostStart || href[hostStart] == '/') return false;
  for (wxUniChar c : href)
    if (c.GetValue() <= ' ' || c.GetValue() == 0x7f) return false;
  return true;
}

void dlgHtml::OnLinkClicked(wxHtmlLinkEvent& event) {
  // Not skipped: the page itself never navigates.
  const wxString href = event.GetLinkInfo().GetHref();
  if (!IsOpenableLink(href)) {
    spdlog::warn("Link not opened (not a web address): {}", href.utf8_string());
    return;
  }
  // An empty opener means the system's own handler is used.
  if (linkOpener()) linkOpener()(href);
  else shellOpen(href.utf8_string());
}
