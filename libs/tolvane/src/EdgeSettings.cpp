#include "tolvane/EdgeSettings.h"

#include <algorithm>
#include <deque>
#include <set>

#include "tolvane/FindPolygonEdges.h"
#include "tv/Exception.h"
#include "tv/Box.h"
#include "tv/PointHash.h"

namespace {

double g_edgeAngle = 20.0;
bool g_findEdges = true;
int g_edgeMaxTriangles = 1500000;

// Ends of chains meet when they weld together at this tolerance.
constexpr double kJoinTolerance = 0.01;

// A chain being joined: its end keys and its points as a run of the input
// chains, each forwards or backwards (joining only concatenates and reverses,
// so the points are put together once, at the end).
struct ChainRecord {
  struct Piece {
    int source;
    bool reversed;
  };
  int startKey;
  int endKey;
  bool used;
  bool finished;
  std::deque<Piece> pieces;
};

void appendReversed(std::deque<ChainRecord::Piece>& to, const std::deque<ChainRecord::Piece>& from) {
  for (auto it = from.rbegin(); it != from.rend(); ++it) to.push_back({it->source, !it->reversed});
}

// Tries the four ways of joining f onto e, in this order; on success returns
// the key at which they met, else -1 (nothing changed).
int joinInto(ChainRecord& e, ChainRecord& f) {
  if (f.startKey == e.endKey) {
    const int meet = e.endKey;
    e.pieces.insert(e.pieces.end(), f.pieces.begin(), f.pieces.end());
    e.endKey = f.endKey;
    return meet;
  }
  if (f.endKey == e.endKey) {
    const int meet = e.endKey;
    appendReversed(e.pieces, f.pieces);
    e.endKey = f.startKey;
    return meet;
  }
  if (f.endKey == e.startKey) {
    const int meet = e.startKey;
    for (auto it = f.pieces.rbegin(); it != f.pieces.rend(); ++it) e.pieces.push_front(*it);
    e.startKey = f.startKey;
    return meet;
  }
  if (f.startKey == e.startKey) {
    const int meet = e.startKey;
    for (const ChainRecord::Piece& piece : f.pieces) e.pieces.push_front({piece.source, !piece.reversed});
    e.startKey = f.endKey;
    return meet;
  }
  return -1;
}

CPolylinef pointsOf(const ChainRecord& r, const std::vector<CPolylinef>& sources) {
  size_t count = 0;
  for (const ChainRecord::Piece& piece : r.pieces) count += sources[static_cast<size_t>(piece.source)].m_points.size();
  CPolylinef line;
  line.m_points.reserve(count);
  for (const ChainRecord::Piece& piece : r.pieces) {
    const std::vector<Pointf>& points = sources[static_cast<size_t>(piece.source)].m_points;
    if (piece.reversed)
      line.m_points.insert(line.m_points.end(), points.rbegin(), points.rend());
    else
      line.m_points.insert(line.m_points.end(), points.begin(), points.end());
  }
  return line;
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
                   std::vector<CPolylinef>& closedChains, const std::function<bool()>& keepGoing) {
  openChains.clear();
  closedChains.clear();
  std::vector<Point> points;
  std::vector<IndexedFace> indexed;
  indexed.reserve(faces.size());
  removeDegenerateFaces(faces, kEdgeWeldTolerance, points, &indexed);
  if (keepGoing && !keepGoing()) return;
  findEdgesIfEnabled(points, indexed, openChains, closedChains);
}

// Passes over the chains in order until one changes nothing. A chain whose
// ends meet is filed as closed; a chain whose two ends are each the only end
// at their point is finished; any other chain takes in the first chain (in
// list order) that has an end at one of its ends. The chains are found
// through a table from each end key to the chains ending there, so a pass
// costs about its number of chains rather than its square.
void joinChains(std::vector<CPolylinef>& chains, std::vector<CPolylinef>& closed) {
  pruneDuplicatePolylinesf(chains, kJoinTolerance, false);

  PointHash hash(kJoinTolerance, 5000);
  std::vector<int> endCounts(chains.size() * 2, 0);
  std::vector<ChainRecord> records;
  std::vector<CPolylinef> sources;
  records.reserve(chains.size());
  sources.reserve(chains.size());
  for (CPolylinef& chain : chains) {
    if (chain.Size() == 0) continue;  // nothing to join; pruning drops these anyway
    ChainRecord r;
    r.startKey = hash.GetIndex(Point(chain.First()));
    r.endKey = hash.GetIndex(Point(chain.Last()));
    r.used = false;
    r.finished = false;
    r.pieces.push_back({static_cast<int>(sources.size()), false});
    sources.push_back(std::move(chain));
    ++endCounts[static_cast<size_t>(r.startKey)];
    ++endCounts[static_cast<size_t>(r.endKey)];
    records.push_back(std::move(r));
  }

  // The chains still open to joining, by end key, in list order.
  std::vector<std::set<int>> atKey(hash.points.size());
  const auto file = [&](int id) {
    const ChainRecord& r = records[static_cast<size_t>(id)];
    atKey[static_cast<size_t>(r.startKey)].insert(id);
    atKey[static_cast<size_t>(r.endKey)].insert(id);
  };
  const auto unfile = [&](int id) {
    const ChainRecord& r = records[static_cast<size_t>(id)];
    atKey[static_cast<size_t>(r.startKey)].erase(id);
    atKey[static_cast<size_t>(r.endKey)].erase(id);
  };
  // The first chain other than `id` in the set, -1 when there is none.
  const auto firstOther = [](const std::set<int>& set, int id) {
    for (int other : set)
      if (other != id) return other;
    return -1;
  };
  for (size_t i = 0; i < records.size(); ++i) file(static_cast<int>(i));

  std::vector<int> live(records.size());
  for (size_t i = 0; i < live.size(); ++i) live[i] = static_cast<int>(i);
  bool changed = true;
  while (changed) {
    changed = false;
    size_t kept = 0;
    for (const int id : live) {
      ChainRecord& e = records[static_cast<size_t>(id)];
      if (e.used || e.finished) continue;
      if (e.startKey == e.endKey) {
        closed.push_back(pointsOf(e, sources));
        e.used = true;
        unfile(id);
        endCounts[static_cast<size_t>(e.startKey)] -= 2;
        continue;
      }
      if (endCounts[static_cast<size_t>(e.startKey)] == 1 &&
          endCounts[static_cast<size_t>(e.endKey)] == 1) {
        e.finished = true;
        unfile(id);
        --endCounts[static_cast<size_t>(e.startKey)];
        --endCounts[static_cast<size_t>(e.endKey)];
        changed = true;
        continue;
      }
      live[kept++] = id;
      const int atEnd = firstOther(atKey[static_cast<size_t>(e.endKey)], id);
      const int atStart = firstOther(atKey[static_cast<size_t>(e.startKey)], id);
      const int other = atEnd < 0 ? atStart : (atStart < 0 ? atEnd : std::min(atEnd, atStart));
      if (other < 0) continue;
      ChainRecord& f = records[static_cast<size_t>(other)];
      unfile(id);
      unfile(other);
      const int meet = joinInto(e, f);
      TV_ASSERT(meet >= 0);
      file(id);
      f.used = true;
      f.pieces.clear();
      endCounts[static_cast<size_t>(meet)] -= 2;
      changed = true;
    }
    live.resize(kept);
  }

  chains.clear();
  for (ChainRecord& r : records) {
    if (r.used) continue;
    CPolylinef line = pointsOf(r, sources);
    line.Simplify(1e-8);
    chains.push_back(std::move(line));
  }
}
