/*
 * Keeps one list of contours built from the model's edges and derives the dialog rows and the
 * coloured highlights from it. A click toggles an entry, may reorder the list, and then rebuilds
 * rows and highlights; the dialog's row actions come in through a row number that is mapped back
 * to an entry. The chosen set is read with GetSelected, and the completion action is guarded by a
 * flag so that it cannot run twice.
 */
#include "view/PolylinePicker.h"

#include <fmt/format.h>
#include <wx/checklst.h>
#include <wx/intl.h>
#include <wx/window.h>

#include <algorithm>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrameHooks.h"
#include "camlib/GuiPlatform.h"
#include "gui/UIScale.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "view/Scene.h"

PolylinePicker::PolylinePicker(wxWindow* parent, const std::vector<CContourRef>& initial,
                               std::function<void(int)> onDone, double offset)
    : onDone_(std::move(onDone)), offset_(offset) {
  // Model lengths are millimetres, so the distance is used as it is.
  BuildPickList(initial);
  for (PickableContour& c : contours_)
    if (c.selected) c.Offset(offset_);
  auto* dialog = new SelectDialog(parent, this);
  dialog_ = dialog;
  FillList();
  if (parent) dialog->Move(parent->GetPosition());
  dialog->Show();
  UpdateHighlights();
}

PolylinePicker::~PolylinePicker() {
  if (SelectDialog* dialog = dialog_.get()) {
    // The dialog is detached first because wxWidgets may delete a destroyed window only later,
    // when this picker is already gone.
    dialog->Detach();
    dialog->Hide();
    dialog->Destroy();
  }
  if (!done_) {
    // Set before the action runs, so a Finish called from inside it does not run it again.
    done_ = true;
    if (onDone_) onDone_(0);
  }
  hoverHighlight_.reset();
  pathHighlight_.reset();
  offsetHighlight_.reset();
  RefreshView();
}

void PolylinePicker::BuildPickList(const std::vector<CContourRef>& initial) {
  CTolvaneDoc* doc = getPlatform()->GetDocument();
  auto model = doc ? std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry()) : nullptr;
  // Without a polygon model the list stays empty; the picker still opens, but no click can hit
  // anything.
  if (!model) {
    getGuiPlatform()->ShowError(_("Contour toolpaths require a polygon geometry").ToStdWstring());
    return;
  }
  for (int i = 0; i < model->GetObjectCount(); ++i) {
    const auto object = model->GetObject(i);
    if (!object) continue;
    const auto edges = object->GetEdges();
    if (!edges) continue;
    for (const PolygonEdge& edge : *edges) {
      PickableContour entry;
      static_cast<CContourRef&>(entry) = CContourRef(edge.polyline);
      entry.SetUuid(edge.uuid);
      // Recorded now because later picks reorder contours_; the row text keeps naming the same
      // edge.
      entry.listIndex = static_cast<int>(contours_.size());
      entry.pickable = edge.polyline.Size() >= 3;
      contours_.push_back(std::move(entry));
    }
  }
  // Earlier choices are found again by uuid, and those with no matching or pickable edge are
  // dropped. They keep pick number 0, so they appear in edge order and fall behind any later pick.
  for (const CContourRef& ref : initial) {
    auto it = std::find_if(contours_.begin(), contours_.end(),
                           [&](const PickableContour& c) { return c.GetUuid() == ref.GetUuid(); });
    if (it == contours_.end() || !it->pickable) continue;
    it->selected = true;
    it->SetFlip(ref.GetFlip());
    it->Offset(offset_);
  }
}

// Where paths overlap, the first in list order wins, which favours recent picks. The pointer
// refers to a slot of contours_, so it must not be used after a sort.
PickableContour* PolylinePicker::HitEntry() {
  const double tolerance = getUIScale();
  for (PickableContour& c : contours_)
    if (c.pickable && Pickable::HitPolyline(c.GetPath(), tolerance)) return &c;
  return nullptr;
}

void PolylinePicker::OnClick() {
  PickableContour* hit = HitEntry();
  if (!hit) return;
  hit->selected = !hit->selected;
  if (hit->selected) {
    hit->Offset(offset_);
    // The search includes entries no longer selected, since Deselect leaves their number. With
    // numbers 0, 1 and 2 in the list the new pick gets 3 and sorts to the front.
    int highest = 0;
    for (const PickableContour& c : contours_) highest = std::max(highest, c.pickOrder);
    hit->pickOrder = highest + 1;
    // The latest pick first, earlier picks after it, unpicked entries behind
    // them in their own order.
    std::stable_sort(contours_.begin(), contours_.end(),
                     [](const PickableContour& a, const PickableContour& b) {
                       return a.pickOrder > b.pickOrder;
                     });
  } else {
    // No sort happens here, so the entry keeps its place until the next pick moves it behind the
    // numbered ones.
    hit->pickOrder = 0;
  }
  FillList();
  UpdateHighlights();
}

void PolylinePicker::OnMouseMove() {
  // Remembered so that the view is also redrawn when the pointer leaves a path and the old
  // highlight has to vanish.
  const bool had = hoverHighlight_ != nullptr;
  hoverHighlight_.reset();
  if (PickableContour* hit = HitEntry()) {
    hoverHighlight_ = tv::scene::Instance().AddPolyline(hit->GetPath(), scene2::red);
    // Without the depth test the hovered edge shows even where the model covers it.
    hoverHighlight_->SetDepthTested(false);
  }
  if (had || hoverHighlight_) RefreshView();
}

void PolylinePicker::GetSelected(std::vector<CContourRef>& out) const {
  out.clear();
  for (const PickableContour& c : contours_)
    if (c.selected) out.push_back(static_cast<const CContourRef&>(c));
}

void PolylinePicker::Finish(int result) {
  pathHighlight_.reset();
  offsetHighlight_.reset();
  RefreshView();
  if (done_) return;
  done_ = true;
  // The action may delete this picker: nothing here after it.
  if (onDone_) onDone_(result);
}

// Counts only selected entries, in the same order as FillList, so rows and entries agree. With
// entries 0, 3 and 5 chosen, row 1 gives entry 3, and row 3 gives null.
PickableContour* PolylinePicker::ChosenAt(int row) {
  int n = 0;
  for (PickableContour& c : contours_)
    if (c.selected && n++ == row) return &c;
  return nullptr;
}

void PolylinePicker::SetFlip(int row, bool flip) {
  if (row < 0) return;
  if (PickableContour* c = ChosenAt(row); c && c->GetFlip() != flip) {
    c->SetFlip(flip);
    // The stored offset loops belong to the former side, so they are recomputed before
    // UpdateHighlights reads them.
    c->Offset(offset_);
    FillList();
  }
  UpdateHighlights();
}

void PolylinePicker::ToggleFlip(int row) {
  if (row < 0) return;
  const PickableContour* c = ChosenAt(row);
  SetFlip(row, c ? !c->GetFlip() : false);
}

void PolylinePicker::Deselect(int row) {
  if (row < 0) return;
  if (PickableContour* c = ChosenAt(row)) {
    c->selected = false;  // the pick number stays
    FillList();
  }
  UpdateHighlights();
}

void PolylinePicker::FillList() {
  SelectDialog* dialog = dialog_.get();
  if (!dialog || !dialog->GetList()) return;
  wxCheckListBox* list = dialog->GetList();
  // Clear loses the selection, so it is restored below. If row 2 of three was selected and one row
  // went away, row 1, the new last one, is selected.
  const int remembered = list->GetSelection();
  list->Clear();
  for (const PickableContour& c : contours_) {
    if (!c.selected) continue;
    // Row texts are not translated.
    const std::string text = fmt::format("Polyline {} {}", c.listIndex, c.GetFlip() ? "(FLIPPED)" : "");
    const unsigned row = list->Append(wxString::FromUTF8(text));
    // The check mark shows the flip state; being listed at all is what shows that a contour is
    // chosen.
    list->Check(row, c.GetFlip());
  }
  const int rows = static_cast<int>(list->GetCount());
  if (rows > 0) {
    if (remembered < rows)
      list->SetSelection(remembered);  // wxNOT_FOUND stays none
    else
      list->SetSelection(rows - 1);
  }
  dialog->Layout();
}

void PolylinePicker::UpdateHighlights() {
  std::vector<CPolylinef> paths, loops;
  for (const PickableContour& c : contours_) {
    if (!c.selected) continue;
    paths.push_back(c.GetPath());
    loops.insert(loops.end(), c.GetOffsetPath().begin(), c.GetOffsetPath().end());
  }
  // Assigning the new handle releases the previous highlight. With nothing chosen, empty objects
  // are stored, so both handles are still non-null.
  pathHighlight_ = tv::scene::Instance().AddPolylines(paths, scene2::red);
  offsetHighlight_ = tv::scene::Instance().AddPolylines(loops, scene2::magenta);
  RefreshView();
}

void PolylinePicker::RefreshView() {
  if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
}
