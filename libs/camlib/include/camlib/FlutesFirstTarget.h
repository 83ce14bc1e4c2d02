#pragma once
// A drop target over another: a cutter under a shank wider than its flutes
// is dropped with its flutes alone wherever the model within the shank's reach stands too low for the
// shank to come down on it. The height is then the very one the whole cutter
// gives, found at the cost of the flutes' reach rather than the shank's.
// Which object the point records as touched (its slope, contact kind and
// marker) is then the flutes', as the same flutes under a shank no wider
// record it, and may differ from what the whole cutter records where the
// shank only touches: a net built on this target is the net of those flutes
// wherever the shank stays clear (the pencil builds its net so), and one that
// must record the whole cutter's contacts drops on the target itself.

#include <memory>

#include "camlib/clPoint.h"

class FlutesFirstTarget : public cam::DropCutterTarget {
public:
  explicit FlutesFirstTarget(std::shared_ptr<const cam::DropCutterTarget> inner) : inner_(std::move(inner)) {}

  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override;
  // The drop gives the flutes' height or the whole cutter's, so where the
  // model holds neither above z the answer is known without either height.
  bool RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag, double z) const override;
  bool ChordFollows(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                    double allowance) const override {
    return inner_->ChordFollows(cutter, a, b, floorZ, allowance);
  }
  bool ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                       const std::vector<Point>* places) const override {
    return inner_->ChordStaysUnder(cutter, a, b, allowance, places);
  }
  bool ChordHeld(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                 double allowance) const override {
    return inner_->ChordHeld(cutter, a, b, floorZ, allowance);
  }
  bool TellsChordHeld() const override { return inner_->TellsChordHeld(); }
  double HighestOver(double minX, double minY, double maxX, double maxY) const override {
    return inner_->HighestOver(minX, minY, maxX, maxY);
  }
  bool NoneAboveBesideEnds(const Point& a, const Point& b, double reach, double z) const override {
    return inner_->NoneAboveBesideEnds(a, b, reach, z);
  }

private:
  std::shared_ptr<const cam::DropCutterTarget> inner_;
};
