#include "tolvane/EdgeSettings.h"

#include "tolvane/FindPolygonEdges.h"
#include "tv/Box.h"
#include "tv/PointHash.h"

namespace {

double g_edgeAngle = 20.0;
bool g_findEdges = true;
int g_edgeMaxTriangles = 1500000;

// Ends of chains meet when they weld together at this tolerance.
constexpr double kJoinTolerance = 0.01;

struct ChainRecord {
  int startKey;
  int endKey;
  int id;
  bool used;
  bool finished;
  CPolylinef polyline;
};

// Tries the four ways of joining f onto e; on success returns the key at
// which they met, else -1 (nothing changed).
int joinInto(ChainRecord& e, ChainRecord& f) {
  if (f.startKey == e.endKey) {
    const int meet = e.endKey;
    e.polyline.Append(f.polyline);
    e.endKey = f.endKey;
    return meet;
  }
  if (f.endKey == e.endKey) {
    const int meet = e.endKey;
    CPolylinef reversed = f.polyline;
    reversed.Reverse();
    e.polyline.Append(reversed);
    e.endKey = f.startKey;
    return meet;
  }
  if (f.endKey == e.startKey) {
    const int meet = e.startKey;
    CPolylinef joined = f.polyline;
    joined.Append(e.polyline);
    e.polyline = std::move(joined);
    e.startKey = f.startKey;
    return meet;
  }
  if (f.startKey == e.startKey) {
    const int meet = e.startKey;
    CPolylinef joined = f.polyline;
    joined.Reverse();
    joined.Append(e.polyline);
    e.polyline = std::move(joined);
    e.startKey = f.endKey;
    return meet;
  }
  return -1;
}

}  // namespace

double getEdgeAngle() { return g_edgeAngle; }
void setEdgeAngle(double degrees) { g_edgeAngle = degrees; }
bool getFindEdges() { return g_findEdges; }
void setFindEdges(bool find) { g_findEdges = find; }
int getEdgeMaxTriangles() { return g_edgeMaxTriangles; }
void setEdgeMaxTriangles(int count) { g_edgeMaxTriangles = count; }

namespace {

// Keeps, in order, the faces whose corners (indexOf(face, corner)) differ.
template <class IndexOf>
void keepFacesWithThreeCorners(std::vector<CFace2>& faces, std::vector<IndexedFace>* indexed,
                               IndexOf indexOf) {
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const CFace2& f = faces[i];
    IndexedFace t;
    t.i0 = indexOf(i, 0);
    t.i1 = indexOf(i, 1);
    t.i2 = indexOf(i, 2);
    if (t.i0 == t.i1 || t.i1 == t.i2 || t.i0 == t.i2) continue;
    if (indexed) indexed->push_back(t);
    if (kept != i) faces[kept] = f;
    ++kept;
  }
  faces.resize(kept);
}

}  // namespace

void removeDegenerateFaces(std::vector<CFace2>& faces, PointHash& hash,
                           std::vector<IndexedFace>* indexed) {
  keepFacesWithThreeCorners(faces, indexed, [&](size_t i, int k) {
    const CFace2& f = faces[i];
    return hash.GetIndex(Point(k == 0 ? f.p1 : (k == 1 ? f.p2 : f.p3)));
  });
}

void removeDegenerateFaces(std::vector<CFace2>& faces, double tolerance, std::vector<Point>& points,
                           std::vector<IndexedFace>* indexed) {
  WeldedCorners welded = weldFaceCorners(faces, tolerance);
  keepFacesWithThreeCorners(faces, indexed,
                            [&](size_t i, int k) { return welded.corner[3 * i + static_cast<size_t>(k)]; });
  points = std::move(welded.points);
}

bool findEdgesIfEnabled(const std::vector<Point>& points, const std::vector<IndexedFace>& faces,
                        std::vector<CPolylinef>& openChains, std::vector<CPolylinef>& closedChains) {
  const int limit = getEdgeMaxTriangles();
  if (!getFindEdges()) return false;
  if (faces.size() > static_cast<size_t>(static_cast<unsigned>(limit))) return false;
  openChains.clear();
  closedChains.clear();
  findPolygonEdges(points, faces, closedChains, openChains, getEdgeAngle());
  return true;
}

void findFaceEdges(std::vector<CFace2> faces, std::vector<CPolylinef>& openChains,
                   std::vector<CPolylinef>& closedChains) {
  openChains.clear();
  closedChains.clear();
  std::vector<Point> points;
  std::vector<IndexedFace> indexed;
  indexed.reserve(faces.size());
  removeDegenerateFaces(faces, kEdgeWeldTolerance, points, &indexed);
  findEdgesIfEnabled(points, indexed, openChains, closedChains);
}

void joinChains(std::vector<CPolylinef>& chains, std::vector<CPolylinef>& closed) {
  pruneDuplicatePolylinesf(chains, kJoinTolerance, false);

  PointHash hash(kJoinTolerance, 5000);
  std::vector<int> endCounts(chains.size() * 2, 0);
  std::vector<ChainRecord> records;
  records.reserve(chains.size());
  int nextId = 0;
  for (CPolylinef& chain : chains) {
    if (chain.Size() == 0) continue;  // nothing to join; pruning drops these anyway
    ChainRecord r;
    r.startKey = hash.GetIndex(Point(chain.First()));
    r.endKey = hash.GetIndex(Point(chain.Last()));
    r.id = nextId++;
    r.used = false;
    r.finished = false;
    r.polyline = std::move(chain);
    ++endCounts[static_cast<size_t>(r.startKey)];
    ++endCounts[static_cast<size_t>(r.endKey)];
    records.push_back(std::move(r));
  }

  bool changed = true;
  while (changed) {
    changed = false;
    for (ChainRecord& e : records) {
      if (e.used || e.finished) continue;
      if (e.startKey == e.endKey) {
        closed.push_back(e.polyline);
        e.used = true;
        endCounts[static_cast<size_t>(e.startKey)] -= 2;
        continue;
      }
      if (endCounts[static_cast<size_t>(e.startKey)] == 1 &&
          endCounts[static_cast<size_t>(e.endKey)] == 1) {
        e.finished = true;
        --endCounts[static_cast<size_t>(e.startKey)];
        --endCounts[static_cast<size_t>(e.endKey)];
        changed = true;
        continue;
      }
      for (ChainRecord& f : records) {
        if (f.id == e.id || f.used || f.finished) continue;
        const int meet = joinInto(e, f);
        if (meet < 0) continue;
        f.used = true;
        endCounts[static_cast<size_t>(meet)] -= 2;
        changed = true;
        break;
      }
    }
  }

  chains.clear();
  for (ChainRecord& r : records) {
    if (r.used) continue;
    r.polyline.Simplify(1e-8);
    chains.push_back(std::move(r.polyline));
  }
}
