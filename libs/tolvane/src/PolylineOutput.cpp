/*
 * Records tool moves as float polylines, with rapids and feeds in separate lists. A move builds
 * its target from its arguments and m_current, ignores it when a coordinate is not finite, and
 * otherwise makes it the new current position. Rapids and linear feeds first open or continue a
 * polyline of their own kind; Retract and Plunge extend whichever one is open and never switch
 * kind. GetPolylines hands both lists over and leaves the recorder without an open polyline.
 */
#include "tolvane/PolylineOutput.h"

#include <algorithm>
#include <cmath>

namespace {

// A target that is not a number cannot be drawn; the move is ignored.
bool isFinite(const Pointf& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

void PolylineOutput::GetPolylines(std::vector<CPolylinef>& rapidsOut,
                                  std::vector<CPolylinef>& feedsOut) {
  rapidsOut.clear();
  feedsOut.clear();
  auto empty = [](const CPolylinef& p) { return p.Size() == 0; };
  // A polyline opened while the position was unknown can still hold no points, for example after a
  // first XYRapid without a known Z; such entries are removed before the swap.
  m_rapids.erase(std::remove_if(m_rapids.begin(), m_rapids.end(), empty), m_rapids.end());
  m_feeds.erase(std::remove_if(m_feeds.begin(), m_feeds.end(), empty), m_feeds.end());
  rapidsOut.swap(m_rapids);
  feedsOut.swap(m_feeds);
  m_inRapid = false;
  m_inFeed = false;
}

void PolylineOutput::SetPosition(const Pointf& p) {
  m_current = p;
  m_xyKnown = true;
  m_zKnown = true;
  m_inRapid = false;
  m_inFeed = false;
}

void PolylineOutput::OpenRapid() {
  // After a feed, a new polyline starts at the current position so that it joins on where the feed
  // ended; successive rapids extend the same one.
  if (m_inFeed || m_rapids.empty()) {
    m_rapids.emplace_back();
    if (m_xyKnown && m_zKnown) m_rapids.back().Add(m_current);
  }
  m_inFeed = false;
  m_inRapid = true;
}

void PolylineOutput::OpenFeed() {
  if (m_inRapid || m_feeds.empty()) {
    m_feeds.emplace_back();
    if (m_xyKnown && m_zKnown) m_feeds.back().Add(m_current);
  }
  m_inRapid = false;
  m_inFeed = true;
}

void PolylineOutput::AppendToOpen(const Pointf& p) {
  if (m_inFeed)
    m_feeds.back().Add(p);
  else if (m_inRapid)
    m_rapids.back().Add(p);
}

void PolylineOutput::Retract() {
  const Pointf target(m_current.x, m_current.y, static_cast<float>(m_retractHeight));
  if (!isFinite(target)) return;
  AppendToOpen(target);
  m_current = target;
  m_zKnown = true;
}

void PolylineOutput::Plunge(double z) {
  const Pointf target(m_current.x, m_current.y, static_cast<float>(z));
  if (!isFinite(target)) return;
  AppendToOpen(target);
  m_current = target;
  m_zKnown = true;
}

void PolylineOutput::Rapid(const Point& p) {
  const Pointf target(p);
  if (!isFinite(target)) return;
  OpenRapid();
  m_rapids.back().Add(target);
  m_current = target;
  m_xyKnown = true;
  m_zKnown = true;
}

void PolylineOutput::XYRapid(const Point& p) {
  const Pointf target(static_cast<float>(p.x), static_cast<float>(p.y), m_current.z);
  // Checked after the narrowing: 1e39 is finite as a double but infinite as a float.
  if (!isFinite(target)) return;
  OpenRapid();
  if (m_zKnown) m_rapids.back().Add(target);
  m_current = target;
  m_xyKnown = true;
}

void PolylineOutput::RapidZ(double z) {
  const Pointf target(m_current.x, m_current.y, static_cast<float>(z));
  if (!isFinite(target)) return;
  OpenRapid();
  if (m_xyKnown) m_rapids.back().Add(target);
  m_current = target;
  m_zKnown = true;
}

void PolylineOutput::LinearTo(const Point& p) {
  const Pointf target(p);
  if (!isFinite(target)) return;
  OpenFeed();
  m_feeds.back().Add(target);
  m_current = target;
  m_xyKnown = true;
  m_zKnown = true;
}

void PolylineOutput::ArcXY(const Point& centre, const Point& start, const Point& end,
                           bool counterClockwise) {
  ArcToLines(centre, start, end, counterClockwise, 0.001);
}
