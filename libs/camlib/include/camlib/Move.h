#pragma once
// Move list: the steps of a computed toolpath. A move does nothing by itself;
// Emit replays it into an output as the one COutput call of its kind. Points are
// kept as floats and widened to doubles only when emitted.

#include <memory>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

class COutput;

class CMove {
public:
  virtual ~CMove();
  virtual void Emit(COutput& out) = 0;
};

// An operation's toolpath: moves in the order they are replayed.
using MoveList = std::vector<std::shared_ptr<CMove>>;

// Up or down to the output's retract height.
class CRetractMove : public CMove {
public:
  CRetractMove() = default;
  void Emit(COutput& out) override;
};

// Straight feed along Z to z at the plunge rate.
class CPlungeMove : public CMove {
public:
  explicit CPlungeMove(double z) : m_z(z) {}
  void Emit(COutput& out) override;
  double GetZ() const { return m_z; }

private:
  double m_z;
};

// Rapid to a 3-D point.
class CRapidMove : public CMove {
public:
  explicit CRapidMove(const Pointf& target) : m_target(target) {}
  void Emit(COutput& out) override;
  const Pointf& GetTarget() const { return m_target; }

private:
  Pointf m_target;
};

// Rapid in XY at the current height. The stored z is the height of the point
// the move leads to; outputs use only X and Y.
class CXYRapidMove : public CMove {
public:
  explicit CXYRapidMove(const Pointf& target) : m_target(target) {}
  void Emit(COutput& out) override;
  const Pointf& GetTarget() const { return m_target; }

private:
  Pointf m_target;
};

// A chain of feed moves: one LinearTo per stored point, in order.
class CMultiLinearMove : public CMove {
public:
  explicit CMultiLinearMove(const Pointf& first);
  explicit CMultiLinearMove(const CPolyline& points);
  void Emit(COutput& out) override;
  // Appends a point; only while the move is being built.
  void AddPoint(const Pointf& p) { m_points.Add(p); }
  const CPolylinef& GetPoints() const { return m_points; }

private:
  CPolylinef m_points;
};

// A feed chain that joins two cutting paths and cuts nothing: lifted over the
// part at one height, or straight across a short gap. Replayed like any feed
// chain; its kind tells it apart from the cutting moves.
class CLinkMove : public CMultiLinearMove {
public:
  explicit CLinkMove(const CPolyline& points) : CMultiLinearMove(points) {}
};

// A feed move along a circular arc in the horizontal plane. The constructor takes
// start, end, centre; the move stores and emits centre, start, end.
class CArcMoveXY : public CMove {
public:
  CArcMoveXY(const Pointf& start, const Pointf& end, const Pointf& centre, bool counterClockwise)
      : m_centre(centre), m_start(start), m_end(end), m_counterClockwise(counterClockwise) {}
  void Emit(COutput& out) override;
  const Pointf& GetCentre() const { return m_centre; }
  const Pointf& GetStart() const { return m_start; }
  const Pointf& GetEnd() const { return m_end; }
  bool IsCounterClockwise() const { return m_counterClockwise; }

private:
  Pointf m_centre;
  Pointf m_start;
  Pointf m_end;
  bool m_counterClockwise;
};

// Drill down to z.
class CDrillMove : public CMove {
public:
  explicit CDrillMove(double z) : m_z(z) {}
  void Emit(COutput& out) override;
  double GetZ() const { return m_z; }

private:
  double m_z;
};

// Feed rate for the moves that follow (length per minute).
class CSetFeedrate : public CMove {
public:
  explicit CSetFeedrate(double feedrate) : m_feedrate(feedrate) {}
  void Emit(COutput& out) override;
  double GetFeedrate() const { return m_feedrate; }

private:
  double m_feedrate;
};

// A comment line in the program. A comment may end in a length (job unit),
// which the output writes in the program's unit (COutput::LengthText).
class CCommentMove : public CMove {
public:
  explicit CCommentMove(std::string text) : m_text(std::move(text)) {}
  CCommentMove(std::string text, double length)
      : m_text(std::move(text)), m_length(length), m_hasLength(true) {}
  void Emit(COutput& out) override;
  // The comment with its length in millimetres.
  std::string GetText() const;

private:
  std::string m_text;
  double m_length = 0;
  bool m_hasLength = false;
};

// A feed chain through the polyline's points (narrowed to float, in order).
std::shared_ptr<CMove> makeMultiLinearMove(const CPolyline& points);
// A feed chain holding one point.
std::shared_ptr<CMove> makeMultiLinearMove(const Pointf& point);
// Appends a plunge to z to the move list.
void addPlungeMove(MoveList& moves, double z);
