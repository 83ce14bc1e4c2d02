/*
 * Shows the document's tool library as a list in which tools are picked, added, deleted, copied
 * and edited. Row numbers are library indexes, so after a change to the library FillToolList
 * rebuilds the whole list. The outcome is selectedIndex, with -1 for no choice; the code the
 * dialog ends with is 1 on each path and says nothing about the pick. A static object at the end
 * registers the dialog as the platform's tool picker.
 */
#include "dialogs/dlgPickTool2.h"

#include <fmt/format.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "commands/ListedToolEdit.h"
#include "tolvane/Job.h"
#include "dialogs/EditToolDialog.h"
#include "dialogs/EndDialog.h"
#include "dialogs/dlgEditTool.h"
#include "tolvane/TolvaneDoc.h"

namespace {
enum { ID_LIST = 20078, ID_ADD = 20079, ID_DELETE = 20080, ID_COPY = 20081, ID_EDIT = 20082 };

wxString lengthCell(int units, double value) { return wxString(Dimension(units, value).ToWString(3, true)); }

// For use when AddIfValid returns false; it only informs the user and changes nothing.
void reportRefusedTool() {
  getPlatform()->ShowError(_("This tool is not valid and was not added to the library.").ToStdWstring());
}
}  // namespace

wxBEGIN_EVENT_TABLE(CdlgPickTool2, wxDialog)
  EVT_BUTTON(wxID_OK, CdlgPickTool2::OnDone)
  EVT_BUTTON(ID_ADD, CdlgPickTool2::OnAdd)
  EVT_BUTTON(ID_DELETE, CdlgPickTool2::OnDelete)
  EVT_BUTTON(ID_EDIT, CdlgPickTool2::OnEdit)
  EVT_BUTTON(ID_COPY, CdlgPickTool2::OnCopy)
  EVT_LIST_ITEM_ACTIVATED(ID_LIST, CdlgPickTool2::OnItemActivated)
  EVT_LIST_ITEM_SELECTED(ID_LIST, CdlgPickTool2::OnItemSelected)
  EVT_CLOSE(CdlgPickTool2::OnClose)
wxEND_EVENT_TABLE()

CdlgPickTool2::CdlgPickTool2(wxWindow* parent, long selected)
    : wxDialog(parent, wxID_ANY, _("Select Tool"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      selectedIndex(selected) {
  const int b = FromDIP(5);
  auto* main = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxListCtrl(this, ID_LIST, wxDefaultPosition, FromDIP(wxSize(600, 250)), wxLC_REPORT | wxSUNKEN_BORDER);
  row->Add(list_, 0, wxALIGN_CENTER | wxALL, b);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxButton(this, ID_ADD, _("Add")), 0, wxALIGN_CENTER | wxALL, b);
  column->Add(new wxButton(this, ID_DELETE, _("Delete")), 0, wxALIGN_CENTER | wxALL, b);
  column->Add(new wxButton(this, ID_COPY, _("Copy")), 0, wxALIGN_CENTER | wxALL, b);
  column->Add(new wxButton(this, ID_EDIT, _("Edit")), 0, wxALIGN_CENTER | wxALL, b);
  row->Add(column, 0, wxALIGN_CENTER | wxALL, b);
  main->Add(row, 0, wxALIGN_CENTER | wxALL, b);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(new wxButton(this, wxID_OK, _("Done")), 0, wxALIGN_CENTER | wxALL, b);
  main->Add(bottom, 0, wxALIGN_CENTER | wxALL, b);
  // Without a Cancel button, Escape acts as Done.
  SetEscapeId(wxID_OK);
  SetSizerAndFit(main);
  SetMinSize(GetSize());
  Centre(wxBOTH);
  // Needs list_ and selectedIndex, both set by now, and highlights the preselected row.
  FillToolList();
}

// Asked for afresh on each use, so no library pointer is kept in the dialog. A document must be
// open, as nothing here tests for null.
CToolLibrary* CdlgPickTool2::Library() { return getPlatform()->GetDocument()->GetToolLibrary(); }

void CdlgPickTool2::SaveLibrary() {
  CToolLibrary* library = Library();
  if (!library->Save()) {
    // The text is a translated template, unknown at compile time, hence fmt::runtime. A
    // translation must keep its {} valid, because fmt throws on a malformed format. Template and
    // path are joined as UTF-8 and converted back afterwards.
    const std::string tmpl = _("The tool library could not be saved to {}").utf8_string();
    getPlatform()->ShowError(
        wxString::FromUTF8(fmt::format(fmt::runtime(tmpl), library->GetJsonPath())).ToStdWstring());
  }
}

void CdlgPickTool2::FillToolList() {
  // Drops the columns along with the rows, which is why the columns are inserted again below. The
  // highlighting is lost too.
  list_->ClearAll();
  const wxString headings[] = {_("Tool Number"), _("Tool Type"),    _("Diameter"),
                               _("Corner Radius"), _("Flute Length"), _("Taper Angle")};
  for (int c = 0; c < 6; ++c) list_->InsertColumn(c, headings[c], wxLIST_FORMAT_LEFT, FromDIP(95));
  CToolLibrary* library = Library();
  for (int i = 0; i < library->GetCount(); ++i) {
    const auto tool = library->GetTool(i);
    // Each tool is shown in its own unit, so metric and inch tools can stand side by side in the
    // list.
    const int u = tool->IsMetric() ? 1 : 0;
    list_->InsertItem(i, wxString::Format("%ld", static_cast<long>(tool->GetToolNumber())));
    list_->SetItem(i, 1, wxString(tool->GetTypeName()));
    list_->SetItem(i, 2, lengthCell(u, tool->GetDiameter()));
    // The radius appears only for a bull mill with a radius other than 0; other tools get a blank
    // cell, not a zero.
    list_->SetItem(i, 3, tool->GetCornerRadius() != 0 && tool->IsBullMill() ? lengthCell(u, tool->GetCornerRadius())
                                                                             : wxString());
    list_->SetItem(i, 4, tool->GetFluteLength() > 0 ? lengthCell(u, tool->GetFluteLength()) : wxString());
    list_->SetItem(i, 5, tool->GetTaperAngle() > 0 ? wxString::Format("%2.1f", tool->GetTaperAngle()) : wxString());
  }
  // Restores the stored choice, not the row highlighted just before the refill. An index the
  // library does not have, such as 7 with 5 tools, is reset to -1 so that it cannot be handed
  // back.
  if (library->IsValidIndex(static_cast<int>(selectedIndex)))
    SelectRow(selectedIndex);
  else
    selectedIndex = -1;
}

// Also deselects the other rows, so exactly one stays highlighted; a row outside the list clears
// the selection.
void CdlgPickTool2::SelectRow(long row) {
  for (long i = 0; i < list_->GetItemCount(); ++i)
    list_->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

// Searching from -1 starts before the first row, so with several rows selected the topmost is
// returned, and -1 when there is none.
long CdlgPickTool2::GetSelectedIndex() { return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

void CdlgPickTool2::OnDone(wxCommandEvent&) {
  selectedIndex = GetSelectedIndex();
  endDialog(this, 1);
}

// Closing the window counts as Done: the highlighted row is still handed back.
void CdlgPickTool2::OnClose(wxCloseEvent&) {
  selectedIndex = GetSelectedIndex();
  endDialog(this, 1);
}

void CdlgPickTool2::OnItemActivated(wxListEvent& event) {
  if (event.GetIndex() >= 0) {
    // Takes the row from the event rather than from the selection, so a double-click picks that
    // row even if others are highlighted.
    selectedIndex = event.GetIndex();
    endDialog(this, 1);
  }
  event.Skip();
}

// The list lets Ctrl and Shift add rows to the selection; a plain click
// chooses its row alone. (The toolkit's list keeps a row selected from the
// code highlighted beside the one clicked, and Done then handed back the
// first of the two.)
void CdlgPickTool2::OnItemSelected(wxListEvent& event) {
  const long row = event.GetIndex();
  if (row >= 0 && !wxGetKeyState(WXK_CONTROL) && !wxGetKeyState(WXK_SHIFT)) {
    // Each search continues after row i, so deselecting i on the way does not upset the walk.
    for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      if (i != row) list_->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  }
  event.Skip();
}

void CdlgPickTool2::AddTool() {
  auto tool = std::make_shared<CTool>();
  // A new tool starts in the document's unit, before the editor opens on it.
  tool->SetMetric(getPlatform()->GetDocument()->GetUnits());
  // Cancelling leaves here, before the library, the list or the saved file is touched.
  if (!EditToolDialog::EditTool(tool, this)) return;
  if (!Library()->AddIfValid(tool)) reportRefusedTool();
  FillToolList();
  if (list_->GetItemCount() > 0) SelectRow(list_->GetItemCount() - 1);
  SaveLibrary();
}

void CdlgPickTool2::DeleteTool() {
  const long row = GetSelectedIndex();
  if (row == -1) return;
  // Later tools move up by one: with row 2 removed, the old row 3 becomes row 2. The list is
  // therefore rebuilt before its row numbers are used again.
  Library()->RemoveAt(static_cast<int>(row));
  FillToolList();
  SaveLibrary();
}

// Edits the selected tool and passes the result on to the operations that use it. The order
// matters: the users are collected first, then the editor runs, and only a real change reaches the
// toolpaths.
void CdlgPickTool2::EditTool() {
  const long row = GetSelectedIndex();
  if (row == -1) return;
  const auto tool = Library()->GetTool(static_cast<int>(row));
  // The operations using the tool, found by the list as it stands before the edit.
  CTolvaneDoc* doc = getPlatform()->GetDocument();
  const auto job = doc->GetJob();
  std::vector<std::shared_ptr<CTool>> listed;
  for (int i = 0; i < Library()->GetCount(); ++i) listed.push_back(Library()->GetTool(i));
  // Without a job there are no users, and the edit concerns the library alone.
  const auto users = job ? operationsUsingListedTool(*job, listed, tool) : std::vector<std::shared_ptr<CMachineOp>>();
  std::string before, after;
  tool->ToJSON().WriteCompact(before);
  if (!EditToolDialog::EditTool(tool, this)) return;
  tool->ToJSON().WriteCompact(after);
  // The compact JSON from before and after the edit is compared, so pressing OK without changing
  // anything leaves the operations and the main view alone.
  if (after != before && !users.empty()) {
    useEditedTool(users, tool);
    getPlatform()->UpdateToolpathList();
    refreshMainView();
  }
  FillToolList();
  // FillToolList highlights only the stored selectedIndex, so the edited row has to be selected
  // again here.
  SelectRow(row);
  SaveLibrary();
}

void CdlgPickTool2::CopyTool() {
  const long row = GetSelectedIndex();
  if (row == -1) return;
  const auto source = Library()->GetTool(static_cast<int>(row));
  // Every field but the id: the copy is a tool of its own.
  auto copy = std::make_shared<CTool>();
  copy->SetMetric(source->GetUnits());
  copy->SetToolNumber(source->GetToolNumber());
  copy->SetDiameter(source->GetDiameter());
  copy->SetCornerRadius(source->GetCornerRadius());
  copy->SetFluteLength(source->GetFluteLength());
  copy->SetOverallLength(source->GetOverallLength());
  copy->SetShaftDiameter(source->GetShaftDiameter());
  copy->SetTaperAngle(source->GetTaperAngle());
  copy->SetNumFlutes(source->GetNumFlutes());
  copy->SetRpm(source->GetRpm());
  copy->SetFeedrate(source->GetFeedrate());
  copy->SetPlungerate(source->GetPlungerate());
  copy->SetStepover(source->GetStepover());
  copy->SetDepthPerPass(source->GetDepthPerPass());
  copy->SetAutomaticParameters(source->GetAutomaticParameters());
  copy->SetDescription(source->GetDescription());
  CdlgEditTool editor(this, 10091, _("Edit Tool"), wxDefaultPosition, wxSize(400, 300),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  // The copy joins the library only after the editor is accepted; on cancel it is simply dropped.
  if (!editor.Execute(copy, false)) return;
  if (!Library()->AddIfValid(copy)) reportRefusedTool();
  FillToolList();
  if (list_->GetItemCount() > 0) SelectRow(list_->GetItemCount() - 1);
}

void CdlgPickTool2::OnAdd(wxCommandEvent&) { AddTool(); }
void CdlgPickTool2::OnDelete(wxCommandEvent&) { DeleteTool(); }
void CdlgPickTool2::OnEdit(wxCommandEvent&) { EditTool(); }
void CdlgPickTool2::OnCopy(wxCommandEvent&) { CopyTool(); }

namespace {
// Connects the platform's tool choice to this picker.
struct RegisterPicker {
  // Runs during static initialisation through registerPicker below, so no other code has to call
  // it.
  RegisterPicker() {
    CTolvane::SetToolPickerFunction([](wxWindow* parent, int preselected) {
      CdlgPickTool2 dialog(parent, preselected);
      dialog.ShowModal();
      // Read after the modal loop has ended but while the dialog still exists on the stack. The
      // result of ShowModal is ignored, as -1 here already says that nothing was chosen.
      return static_cast<int>(dialog.selectedIndex);
    });
  }
} registerPicker;
}  // namespace
