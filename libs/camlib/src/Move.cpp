/*
 * Each move stores its own data, and its Emit replays that data as a call on the COutput it is
 * given, so a MoveList can be sent to different outputs. Targets and points are kept as Pointf and
 * widened to Point on the way out.
 */
#include "camlib/Move.h"

#include "camlib/Output.h"

CMove::~CMove() = default;

void CRetractMove::Emit(COutput& out) { out.Retract(); }

void CPlungeMove::Emit(COutput& out) { out.Plunge(m_z); }

void CRapidMove::Emit(COutput& out) { out.Rapid(Point(m_target)); }

void CXYRapidMove::Emit(COutput& out) { out.XYRapid(Point(m_target)); }

CMultiLinearMove::CMultiLinearMove(const Pointf& first) { m_points.Add(first); }

CMultiLinearMove::CMultiLinearMove(const CPolyline& points) {
  m_points.Reserve(points.Size());
  for (const Point& p : points.m_points) m_points.Add(Pointf(p));
}

// Sends one LinearTo per point in stored order, the first included; an empty list sends nothing.
void CMultiLinearMove::Emit(COutput& out) {
  for (const Pointf& p : m_points.m_points) out.LinearTo(Point(p));
}

void CArcMoveXY::Emit(COutput& out) {
  out.ArcXY(Point(m_centre), Point(m_start), Point(m_end), m_counterClockwise);
}

void CDrillMove::Emit(COutput& out) { out.Drill(m_z); }

void CSetFeedrate::Emit(COutput& out) { out.SetFeedrate(m_feedrate); }

void CCommentMove::Emit(COutput& out) {
  out.Comment(m_hasLength ? m_text + out.LengthText(m_length) : m_text);
}

// With no output to ask for LengthText, the unit is fixed at 1, three decimals: 2.5 becomes
// "2.500".
std::string CCommentMove::GetText() const { return m_hasLength ? m_text + formatLength(m_length, 1) : m_text; }

std::shared_ptr<CMove> makeMultiLinearMove(const CPolyline& points) {
  return std::make_shared<CMultiLinearMove>(points);
}

std::shared_ptr<CMove> makeMultiLinearMove(const Pointf& point) {
  return std::make_shared<CMultiLinearMove>(point);
}

void addPlungeMove(MoveList& moves, double z) { moves.push_back(std::make_shared<CPlungeMove>(z)); }
