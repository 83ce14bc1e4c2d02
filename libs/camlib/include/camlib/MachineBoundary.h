#pragma once
// Limits of where a setup cuts.
//
// CMachineBoundary is one closed loop drawn by the user (a machining boundary
// or an exclusion) with an id of its own.
//
// BoundaryOffsetter grows the outline loops of the part by a distance (the
// machining margin) and returns nested regions: each grown outline with the
// part holes inside it, shrunk by the same distance (holes narrower than twice
// the distance vanish). Work is done on integer coordinates of 1/1000 mm inside
// a square frame of +-20,000 mm; loops must lie well inside it. Use: construct,
// AddPolyline every loop, Run once, then getClippedBoundary.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Polyline2d.h"

namespace tv {
class progress;
}

class CMachineBoundary {
public:
  explicit CMachineBoundary(const CPolyline& loop);
  CMachineBoundary(const CPolyline& loop, const std::wstring& text);

  const std::string& GetId() const { return m_id; }
  const CPolyline& GetLoop() const { return m_loop; }
  void SetLoop(const CPolyline& loop) { m_loop = loop; }
  const std::wstring& GetText() const { return m_text; }
  void SetText(const std::wstring& text) { m_text = text; }
  int32_t GetFlag() const { return m_flag; }
  void SetFlag(int32_t flag) { m_flag = flag; }

private:
  CPolyline m_loop;
  std::string m_id;  // a new "BOUNDARY" id per record
  std::wstring m_text;
  int32_t m_flag = 0;
};

// One nested region: an outer loop and the hole loops inside it, all closed
// (the last point repeats the first), in millimetres.
struct BoundaryRegion {
  CPolyline outer;
  std::vector<CPolyline> holes;
};

class BoundaryOffsetter {
public:
  // tolerance in millimetres: loops are simplified by a third of it.
  explicit BoundaryOffsetter(double tolerance);

  // Appends one closed input loop (millimetres).
  void AddPolyline(const CPolyline2d& loop);
  void ClearPolylines() { m_inputs.clear(); }
  int GetPolylineCount() const { return static_cast<int>(m_inputs.size()); }
  // Throws tv::Exception for an index out of range.
  const CPolyline2d& GetPolyline(int i) const;

  // Offsets the input loops by the distance in millimetres (positive grows the
  // part outlines and shrinks their holes). False, with no offset loops, when
  // the progress node is cancelled.
  bool Run(double distance, std::shared_ptr<tv::progress> progress);
  // Offsets one region of the part's complement by the stored distance and
  // appends the result loops to the offset loops. A long border is offset a
  // stretch at a time, stepping the node; false when it is cancelled.
  bool OffsetRegion(const CPolyline& outer, const std::vector<CPolyline>& holes,
                    const std::shared_ptr<tv::progress>& progress = nullptr);

  // Loops made by the last Run: outlines counter-clockwise, holes clockwise.
  const std::vector<CPolyline>& GetOffsetLoops() const { return m_offsetLoops; }
  int GetSign() const { return m_sign; }
  double GetDistance() const { return m_distance; }
  double GetTolerance() const { return m_tolerance; }

private:
  friend std::vector<BoundaryRegion> getClippedBoundary(BoundaryOffsetter& offsetter);

  int m_sign = -1;
  double m_distance = 1.0;
  double m_tolerance;
  std::vector<CPolyline2d> m_inputs;
  std::vector<BoundaryRegion> m_cache;
  bool m_cacheValid = false;
  std::vector<CPolyline> m_offsetLoops;
};

// The nested result of the last Run: each region an outer loop with the holes
// inside it. Computed on the first call after a Run, then served from a cache.
std::vector<BoundaryRegion> getClippedBoundary(BoundaryOffsetter& offsetter);
