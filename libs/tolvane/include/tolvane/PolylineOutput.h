#pragma once
// Turns replayed moves into lines for the 3-D view: one set of polylines for the
// feed moves and one for the rapids. A run of moves of one kind extends one
// polyline; each change of kind starts a new one where the previous one ended.

#include <vector>

#include "camlib/Output.h"
#include "tv/Polyline.h"

class PolylineOutput : public COutput {
public:
  PolylineOutput() = default;

  // Hands over everything recorded since the last call (empty polylines are
  // dropped; whatever the sequences held before is discarded). The position
  // is kept, so the next operation's lines start where this one ended.
  void GetPolylines(std::vector<CPolylinef>& rapidsOut, std::vector<CPolylinef>& feedsOut);
  // Puts the tool at p without recording anything.
  void SetPosition(const Pointf& p);

  void Retract() override;
  void Plunge(double z) override;
  void Rapid(const Point& p) override;
  void XYRapid(const Point& p) override;
  void RapidZ(double z) override;
  void LinearTo(const Point& p) override;
  // Recorded as feed moves within 0.001 of the arc.
  void ArcXY(const Point& centre, const Point& start, const Point& end,
             bool counterClockwise) override;
  void RotaryMove(double) override {}
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return false; }
  void SetPlungeRate(double) override {}
  void SetRapidRate(double) override {}
  void SetFeedrate(double) override {}
  void SetRetractHeight(double z) override { m_retractHeight = z; }
  double GetRetractHeight() const override { return m_retractHeight; }
  bool WantsHeader() const override { return false; }

private:
  void OpenRapid();
  void OpenFeed();
  void AppendToOpen(const Pointf& p);

  std::vector<CPolylinef> m_rapids;
  std::vector<CPolylinef> m_feeds;
  double m_retractHeight = 0;
  Pointf m_current;
  bool m_inRapid = false;
  bool m_inFeed = false;
  bool m_xyKnown = false;
  bool m_zKnown = false;
};
