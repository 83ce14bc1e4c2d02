#pragma once
// The receiver of moves. A toolpath leaves its operation only through these
// calls: moves replay themselves into an output, and the code that writes a
// setup adds retract height, rates, tool, stock and comments. Positions are in
// the job's length unit (millimetres), rates in that unit per minute, heights
// are absolute Z values.
//
// An output that replaces the characters form of Comment should bring the
// string form back into scope with `using COutput::Comment;`.

#include <memory>
#include <string>

#include "tv/Primitives.h"
#include "tv/Transform.h"

class CTool;
class CStock;

// A length for a comment: three decimals for millimetres (unit 1), four for
// inches (unit 0); the value is already in that unit.
std::string formatLength(double value, int unit);

class COutput {
public:
  virtual ~COutput();

  // Rapid to the retract height, keeping X and Y.
  virtual void Retract() = 0;
  // Feed along Z to z at the plunge rate, keeping X and Y.
  virtual void Plunge(double z) = 0;
  // Rapid to p.
  virtual void Rapid(const Point& p) = 0;
  // Rapid to p's X and Y at the current height; p.z is not a target.
  virtual void XYRapid(const Point& p) = 0;
  // Rapid along Z to z, keeping X and Y.
  virtual void RapidZ(double z) = 0;
  // Feed to p at the feed rate.
  virtual void LinearTo(const Point& p) = 0;
  // Feed along the arc about centre from start to end in the horizontal plane;
  // counterClockwise as seen from +Z.
  virtual void ArcXY(const Point& centre, const Point& start, const Point& end,
                     bool counterClockwise) = 0;
  // Drill down to z: a plunge.
  virtual void Drill(double z);
  // Turns the rotary (fourth) axis to the angle in degrees.
  virtual void RotaryMove(double angle) = 0;
  // Spindle speed from now on; 0 stops it.
  virtual void SetSpindleSpeed(int rpm) = 0;
  // Whether the receiver can take rotary-axis moves.
  virtual bool IsRotaryAxisSigned() const = 0;
  virtual void SetPlungeRate(double rate) = 0;
  virtual void SetRapidRate(double rate) = 0;
  virtual void SetFeedrate(double rate) = 0;
  virtual void SetRetractHeight(double z) = 0;
  virtual double GetRetractHeight() const = 0;
  // The tool of the moves that follow. Base: true.
  virtual bool SetTool(std::shared_ptr<CTool> tool);
  // Passes the text to the characters form and ignores its answer.
  virtual void Comment(std::string text);
  // A comment; true when it was written. Base: false.
  virtual bool Comment(const char* text);
  // A length (job unit) as comments of this output give it: in the program's
  // unit. Base: the length with three decimals.
  virtual std::string LengthText(double length) const;
  // The stock box of the program. Base: nothing.
  virtual void SetBounds(const Point& min, const Point& max);
  // The stock and the setup's placement of it. Base: true.
  virtual bool SetStock(RigidTransform frame, std::shared_ptr<CStock> stock);
  // Start of the program. Base: true.
  virtual bool Begin();
  // True when SetBounds, SetStock and Begin are wanted before the first operation.
  virtual bool WantsHeader() const = 0;
  // Takes one integer; nothing calls it.
  virtual void Hook(int value);

  // Replaces an XY arc by LinearTo calls on this output. Consecutive points are
  // an angle acos((r - t) / r) apart, so every chord stays within the tolerance
  // t of the circle. The first point is the start (on the circle of the end's
  // radius), the last the end's direction; every point has the centre's Z.
  // Nothing is emitted when start or end coincides with the centre in XY.
  void ArcToLines(const Point& centre, const Point& start, const Point& end, bool counterClockwise,
                  double tolerance);
};
