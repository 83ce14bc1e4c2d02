#pragma once
// The cutter-location point (every drop-cutter result is one), the abstract
// model a cutter is dropped onto, and the one-shot parallel loop the
// cutter-location code runs its work through.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "tv/Primitives.h"

class drop_cutter;

namespace tv {

// A cutter-location point: float coordinates and one packed word.
//   bits 0-17  slope value in units of 0.00001 (1.0 = level surface)
//   bits 18-20 side code: 0 none, 1 +X, 2 -X, 3 +Y, 4 -Y
//   bits 21-22 contact kind of the last raising drop: 0 none, 1 vertex, 2 edge, 3 facet
//   bit 23     set unless last raised by an object without the object marker
//   bit 24     bend mark; bit 25 grid sample; bit 26 finishing mark
//   bit 27     the slope value has not been written yet
class cl_point {
public:
  static constexpr uint32_t kSlopeMask = 0x3ffffu;
  static constexpr int kSideShift = 18;
  static constexpr uint32_t kSideMask = 0x7u << kSideShift;
  static constexpr int kContactShift = 21;
  static constexpr uint32_t kContactMask = 0x3u << kContactShift;
  static constexpr uint32_t kFlag23 = 1u << 23;
  static constexpr uint32_t kBendMark = 1u << 24;
  static constexpr uint32_t kGridSample = 1u << 25;
  static constexpr uint32_t kFinishMark = 1u << 26;
  static constexpr uint32_t kSlopeUnset = 1u << 27;
  static constexpr uint32_t kFieldBits = 0x0fffffffu;
  static constexpr uint32_t kDefaultWord = kFlag23 | kSlopeUnset;

  cl_point() = default;
  cl_point(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  explicit cl_point(const Point& p)
      : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(static_cast<float>(p.z)) {}
  cl_point(const cl_point& o) : x(o.x), y(o.y), z(o.z), word_(o.word_ & kFieldBits) {}
  cl_point& operator=(const cl_point& o) {
    x = o.x, y = o.y, z = o.z;
    word_ = o.word_ & kFieldBits;
    return *this;
  }

  Point ToPoint() const { return Point(x, y, z); }
  operator Point() const { return ToPoint(); }

  double GetPackedValue() const { return (word_ & kSlopeMask) / 100000.0; }
  // Stores min(|v|, 1) and marks the slope as written.
  void SetPackedValue(double v);
  // Stores |n.z| (unclamped) and marks the slope as written.
  void SetPackedValueFromNormal(const Pointf& n);
  bool IsSlopeUnset() const { return (word_ & kSlopeUnset) != 0; }

  int GetSide() const { return static_cast<int>((word_ & kSideMask) >> kSideShift); }
  void SetSide(int code) {
    word_ = (word_ & ~kSideMask) | ((static_cast<uint32_t>(code) & 0x7u) << kSideShift);
  }
  int GetContactKind() const { return static_cast<int>((word_ & kContactMask) >> kContactShift); }
  void SetContactKind(int kind) {
    word_ = (word_ & ~kContactMask) | ((static_cast<uint32_t>(kind) & 0x3u) << kContactShift);
  }
  bool Flag23() const { return (word_ & kFlag23) != 0; }
  void SetFlag23(bool on) { SetBit(kFlag23, on); }
  bool IsBendMarked() const { return (word_ & kBendMark) != 0; }
  void SetBendMark(bool on) { SetBit(kBendMark, on); }
  bool IsGridSample() const { return (word_ & kGridSample) != 0; }
  void SetGridSample(bool on) { SetBit(kGridSample, on); }
  bool GetFinishMark() const { return (word_ & kFinishMark) != 0; }
  void SetFinishMark(bool on) { SetBit(kFinishMark, on); }

  uint32_t GetWord() const { return word_; }

  float x = 0, y = 0, z = 0;

private:
  void SetBit(uint32_t bit, bool on) { word_ = on ? (word_ | bit) : (word_ & ~bit); }

  uint32_t word_ = kDefaultWord;
};

}  // namespace tv

namespace cam {

// A model a cutter can be dropped onto. Implementations answer queries from
// many threads at once and only read the model while doing so.
class DropCutterTarget {
public:
  // Reads the refinement bend angle from the tunables once.
  DropCutterTarget();
  virtual ~DropCutterTarget() = default;

  // Raises the point to the height at which the cutter, standing vertically at
  // the point's XY and lowered from the point's current z, first touches the
  // model; true when the model raised it. A non-zero flag passes over objects
  // that carry the object marker (holding supports).
  virtual bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const = 0;

  // Whether the cutter dropped from the point (as DropCutter drops it) comes
  // to rest no higher than z: always the answer of dropping a copy of the
  // point and comparing its height, which is what this does. A target that
  // can show the model too low to hold the cutter above z answers without
  // finding the height.
  virtual bool RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag,
                              double z) const {
    tv::cl_point dropped = point;
    DropCutter(dropped, cutter, flag);
    return !(static_cast<double>(dropped.z) > z);
  }

  // True when the straight move of the cutter's tip from a to b (both
  // dropped, neither below floorZ) stays within `allowance` of the height the
  // model holds the cutter at (or of floorZ, where that is higher) everywhere
  // between them: it neither cuts in nor leaves more. False when that cannot
  // be shown, which is always the answer of a target that cannot tell.
  virtual bool ChordFollows(const drop_cutter& cutter, const Point& a, const Point& b,
                            double floorZ, double allowance) const {
    (void)cutter, (void)a, (void)b, (void)floorZ, (void)allowance;
    return false;
  }

  // True when the model holds the cutter nowhere between a and b (both
  // dropped) higher above the straight move from a to b than `allowance`.
  // With `places` (points along the move, each with the height the cutter
  // must not stand above there as its z), true as well where it may stand
  // higher between them but at none of them stands higher than its height.
  // False when that cannot be shown, which is always the answer of a target
  // that cannot tell.
  virtual bool ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                               const std::vector<Point>* places) const {
    (void)cutter, (void)a, (void)b, (void)allowance, (void)places;
    return false;
  }

  // True when the model holds the cutter nowhere between a and b (both
  // dropped from floorZ) lower under the straight move from a to b than
  // `allowance` (nor under floorZ, where the move comes down to it): the move
  // leaves no more than that. False when that cannot be shown, which is
  // always the answer of a target that cannot tell (see TellsChordHeld).
  virtual bool ChordHeld(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                         double allowance) const {
    (void)cutter, (void)a, (void)b, (void)floorZ, (void)allowance;
    return false;
  }
  // Whether ChordHeld may answer true at all.
  virtual bool TellsChordHeld() const { return false; }

  // No point of the model over the XY box [minX, maxX] x [minY, maxY] stands
  // higher than this (a bound, not the exact top). Infinity from a target
  // that cannot tell.
  virtual double HighestOver(double minX, double minY, double maxX, double maxY) const {
    (void)minX, (void)minY, (void)maxX, (void)maxY;
    return std::numeric_limits<double>::infinity();
  }

  // True when no point of the model within `reach` in XY of the segment from
  // a to b stands higher than z, leaving out those within `reach` of both a
  // and b (so of every point of the segment); false where that cannot be
  // shown. From HighestOver over the segment's box grown by the reach, where
  // the target knows no better.
  virtual bool NoneAboveBesideEnds(const Point& a, const Point& b, double reach, double z) const {
    return HighestOver(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                       std::max(a.y, b.y) + reach) <= z;
  }

  double GetBendAngle() const { return bendAngle_; }
  double GetBendCosine() const { return bendCosine_; }

protected:
  double bendAngle_;   // radians
  double bendCosine_;
};

}  // namespace cam

// Runs f over [0, count) in half-open ranges on a thread pool made for this
// call alone and returns when every range is done (chunk -1: automatic). The
// first error thrown by f is rethrown here.
void parallelFor(int count, const std::function<void(int, int)>& f, int chunk = -1);
