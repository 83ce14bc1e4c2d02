#pragma once
// PolylinePicker: chooses, by clicks in the 3-D view, the feature edges of the
// polygon model that a 2-D contour or pocket operation follows. It lists every
// feature edge of the model (edges of fewer than three points stay listed but
// can never be hit), shows the hovered edge, the chosen paths in red and their
// offset loops in magenta, and keeps a SelectDialog of the chosen ones. The
// completion action runs exactly once: with 1 after the dialog's OK, 0 after
// its Cancel or from the destructor. An owner may delete the picker from the
// action when a button ran it.

#include <functional>
#include <memory>
#include <vector>

#include <wx/weakref.h>

#include "camlib/MachineOp.h"
#include "view/Pickable.h"
#include "view/SelectDialog.h"

class wxWindow;
namespace tv {
class scene_object;
}

struct PickableContour : CContourRef {
  int pickOrder = 0;  // 0 while not picked, else the pick's number
  int listIndex = 0;  // position in the picker's full list, shown in the rows
  bool selected = false;
  bool pickable = true;  // false for paths of fewer than three points
};

class PolylinePicker : public Pickable {
public:
  PolylinePicker(wxWindow* parent, const std::vector<CContourRef>& initial,
                 std::function<void(int)> onDone, double offset);
  ~PolylinePicker() override;

  void OnClick() override;
  void OnMouseMove() override;

  // The chosen contours in picker order.
  void GetSelected(std::vector<CContourRef>& out) const;
  // Drops the choice highlights and runs the completion action unless it ran.
  void Finish(int result);

  // Row actions of the dialog; row n is the n-th chosen entry. A negative row
  // does nothing; a row past the chosen ones only redraws the highlights.
  void SetFlip(int row, bool flip);
  void ToggleFlip(int row);
  void Deselect(int row);

  SelectDialog* GetDialog() const { return dialog_.get(); }
  const std::vector<PickableContour>& GetContours() const { return contours_; }
  bool HasHover() const { return hoverHighlight_ != nullptr; }
  bool HasChoiceHighlights() const { return pathHighlight_ || offsetHighlight_; }

private:
  void BuildPickList(const std::vector<CContourRef>& initial);
  // The first pickable entry the pointer of the current dispatch hits.
  PickableContour* HitEntry();
  PickableContour* ChosenAt(int row);
  void FillList();
  void UpdateHighlights();
  void RefreshView();

  wxWeakRef<SelectDialog> dialog_;
  std::vector<PickableContour> contours_;
  std::function<void(int)> onDone_;
  std::shared_ptr<tv::scene_object> hoverHighlight_;
  std::shared_ptr<tv::scene_object> pathHighlight_;
  std::shared_ptr<tv::scene_object> offsetHighlight_;
  double offset_ = 0;
  bool done_ = false;
};
