#include "tolvane/CalcTimeOutput.h"

#include <cmath>

void CCalcTimeOutput::MoveTo(const Point& target, Kind kind, double rate) {
  // A target that is not a number cannot be timed; the move is ignored so the
  // totals stay numbers.
  if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) return;
  if (m_moveCount > 0) {
    const double d = m_current.Distance(target);
    if (kind == Kind::Rapid)
      m_rapidDistance += d;
    else
      m_feedDistance += d;
    // No rate (0 or less, e.g. never set) counts the length but no time.
    if (rate > 0) m_time += d / rate;
  }
  m_current = target;
  ++m_moveCount;
}

void CCalcTimeOutput::Retract() {
  MoveTo(Point(m_current.x, m_current.y, m_retractHeight), Kind::Feed, m_feedRate);
}

void CCalcTimeOutput::Plunge(double z) {
  MoveTo(Point(m_current.x, m_current.y, z), Kind::Feed, m_plungeRate);
}

// Rapids are timed at the machine's rapid rate once a caller has set one;
// without it they take no time.
void CCalcTimeOutput::Rapid(const Point& p) { MoveTo(p, Kind::Rapid, m_rapidRate); }

void CCalcTimeOutput::XYRapid(const Point& p) {
  MoveTo(Point(p.x, p.y, m_current.z), Kind::Rapid, m_rapidRate);
}

void CCalcTimeOutput::RapidZ(double z) {
  MoveTo(Point(m_current.x, m_current.y, z), Kind::Rapid, m_rapidRate);
}

void CCalcTimeOutput::LinearTo(const Point& p) { MoveTo(p, Kind::Feed, m_feedRate); }

void CCalcTimeOutput::ArcXY(const Point& centre, const Point& start, const Point& end,
                            bool counterClockwise) {
  ArcToLines(centre, start, end, counterClockwise, 0.001);
}

bool CCalcTimeOutput::Reset(int) {
  m_rapidDistance = 0;
  m_feedDistance = 0;
  m_time = 0;
  m_moveCount = 0;
  return true;
}
