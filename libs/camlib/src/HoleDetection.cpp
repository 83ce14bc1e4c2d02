/*
 * Turns profiles into holes and sorts holes into groups of like diameter. A fit takes a trial
 * centre, either the middle of the profile's bounds or the centre of a circle through three of its
 * points, and acceptAroundCentre then decides by how much the distances from it vary. Holes whose
 * centre and diameter agree can be merged, which joins their Z ranges. clusterHoleDiameters shares
 * copies of the holes out among a given number of drill groups, so rounding or merging inside a
 * group leaves the source list as it was.
 */
#include "camlib/HoleDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tv/Box.h"
#include "tv/json.h"
#include "tv/utils.h"

// Centre, diameter and type stay this hole's own. Both ends of the other range are tested, so one
// stored upside down still counts: -5..0 merged with zmin 0 and zmax -12 gives -12..0.
void hole::Merge(const hole& other) {
  zmin = std::min({zmin, other.zmin, other.zmax});
  zmax = std::max({zmax, other.zmin, other.zmax});
  profiles.insert(profiles.end(), other.profiles.begin(), other.profiles.end());
}

// Direction 1 reads and any other number writes. Each call stands to the left of "&& ok", so a
// field that fails doesn't stop the later ones from being handled.
bool hole::Serialize(json_value& value, int direction) {
  const int dir = direction == 1 ? 1 : 0;  // the field serialisers write only for 0
  bool ok = value["p"].SerializePoint2d(dir, centre);
  ok = value["zmin"].SerializeDouble(dir, zmin) && ok;
  ok = value["zmax"].SerializeDouble(dir, zmax) && ok;
  ok = value["diameter"].SerializeDouble(dir, diameter) && ok;
  ok = value["emabled"].SerializeBool(dir, enabled) && ok;
  ok = value["type"].SerializeInt(dir, type) && ok;
  json_value& list = value["profiles"];
  if (dir == 0) {
    list.SetArray();
    for (CPolylinef& profile : profiles) {
      json_value item;
      serializeJson(item, 0, profile);
      list.Append(item);
    }
    return ok;
  }
  // Reading replaces the profiles held so far. An entry that isn't an array ends the loop with a
  // false result, but the profiles before it are kept.
  profiles.clear();
  if (!list.IsArray()) return false;
  for (int i = 0; i < list.Size(); ++i) {
    if (!list.At(i).IsArray()) {
      ok = false;
      break;
    }
    CPolylinef profile;
    ok = serializeJson(list.At(i), 1, profile) && ok;
    profiles.push_back(std::move(profile));
  }
  return ok;
}

int hole::GetMemorySize() const {
  int size = static_cast<int>(sizeof(hole));
  for (const CPolylinef& p : profiles) size += static_cast<int>(p.MemorySize());
  return size;
}

std::shared_ptr<std::vector<hole>> makeHoleList() { return std::make_shared<std::vector<hole>>(); }

namespace {

// Steps 4 to 7 of both fits: the spread of the XY distances from the centre
// decides; on acceptance the hole is filled in.
bool acceptAroundCentre(hole& out, const CPolylinef& profile, const Box3& box,
                        const Point2d& centre, double tolerance) {
  double rmin = 0, rmax = 0;
  for (int i = 0; i < profile.Size(); ++i) {
    const Pointf& p = profile[i];
    const double r = centre.Distance(Point2d(p.x, p.y));
    if (i == 0 || r < rmin) rmin = r;
    if (i == 0 || r > rmax) rmax = r;
  }
  const double spread = std::fabs(rmax - rmin);
  const double ratio = spread / (rmax + rmin);
  // Either test is enough: an absolute one for small holes and one relative to the diameter for
  // large ones. Radii from 4.95 to 5.05 have a spread of 0.1 and a ratio of 0.1 / 10 = 0.01, so
  // they pass even with a tolerance of 0.01. Nothing in out is changed before this point.
  if (!(tolerance >= spread || ratio < 0.02)) return false;
  out.centre = centre;
  // Twice the middle radius, (rmin + rmax) / 2.
  out.diameter = rmin + rmax;
  out.zmin = box.min.z;
  out.zmax = box.max.z;
  out.profiles.push_back(profile);
  return true;
}

}  // namespace

bool holeFromProfile(hole& out, const CPolylinef& profile, double tolerance, int minPoints) {
  if (profile.Size() < minPoints || profile.Size() == 0) return false;
  const Box3 box = profile.GetBounds();
  const double width = box.max.x - box.min.x;
  const double height = box.max.y - box.min.y;
  // A cheap test that the bounds are nearly square before any distance is measured. A tolerance of
  // 0.01 lets width and height differ by 0.2.
  if (std::fabs(width - height) > 20 * tolerance) return false;
  const Point2d centre((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
  return acceptAroundCentre(out, profile, box, centre, tolerance);
}

bool holeFromProfileByCircle(hole& out, const CPolylinef& profile, double tolerance,
                             int minPoints) {
  const int n = profile.Size();
  if (n < minPoints || n < 10) return false;
  Pointf centre;
  double radius = 0;
  // The points are taken apart from each other and away from both ends of the profile: with 12
  // points, indexes 1, 6 and 10. The minimum of 10 points keeps the three indexes distinct.
  if (!circleThroughPoints(profile[1], profile[n / 2], profile[n - 2], centre, radius))
    return false;
  return acceptAroundCentre(out, profile, profile.GetBounds(), Point2d(centre.x, centre.y),
                            tolerance);
}

bool circleThroughPoints(Pointf a, Pointf b, Pointf c, Pointf& centre, double& radius) {
  const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
  double x = 0, y = 0;
  // A vertical first chord and a horizontal second one meet at a right angle in b, so a to c is a
  // diameter and its midpoint the centre: (0,0), (0,2), (2,2) gives (1,1).
  if (std::fabs(bx - ax) <= 1e-9 && std::fabs(cy - by) <= 1e-9) {
    x = (bx + cx) / 2;
    y = (ay + by) / 2;
  } else if (std::fabs(bx - ax) > 1e-9 && std::fabs(cx - bx) > 1e-9 && by != ay) {
    const double s1 = (by - ay) / (bx - ax);
    const double s2 = (cy - by) / (cx - bx);
    // Equal slopes mean the points lie on one line and the divisor below would vanish. For (0,0),
    // (1,1), (2,0) the slopes are 1 and -1, which gives the centre (1,0).
    if (std::fabs(s2 - s1) <= 1e-9) return false;
    x = (s1 * s2 * (ay - cy) + s2 * (ax + bx) - s1 * (bx + cx)) / (2 * (s2 - s1));
    y = -(x - (ax + bx) / 2) / s1 + (ay + by) / 2;
  } else {
    // A vertical chord or a horizontal first chord: the slope form above would
    // divide by zero, so intersect the perpendicular bisectors directly.
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    if (d == 0) return false;
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    x = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    y = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  centre = Pointf(static_cast<float>(x), static_cast<float>(y), 0.0f);
  // Measured from the double values, before the centre's narrowing to float can affect it. Both
  // outputs are written only on success.
  radius = std::hypot(x - ax, y - ay);
  return true;
}

// The surviving hole keeps its centre and diameter, so matches don't chain: with tolerance 0.1 and
// equal centres, 5.00 takes in 5.08 but not 5.16.
bool mergeSimilarHoles(std::vector<hole>& holes, double tolerance) {
  if (holes.empty()) return true;
  for (size_t i = 0; i < holes.size(); ++i) {
    size_t j = 0;
    while (j < holes.size()) {
      // A hole must not be merged with itself, since a vector can't insert a range of its own
      // elements.
      if (j != i && holes[i].centre.Distance(holes[j].centre) <= tolerance &&
          std::fabs(holes[i].diameter - holes[j].diameter) <= tolerance) {
        holes[i].Merge(holes[j]);
        holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(j));
        // Erasing an earlier element moves hole i down by one, so the index has to follow it.
        if (j < i) --i;  // keep merging into the same hole
        j = 0;
        continue;
      }
      ++j;
    }
  }
  return true;
}

bool mergeSimilarHoles(const std::shared_ptr<std::vector<hole>>& holes, double tolerance) {
  if (!holes) return true;
  return mergeSimilarHoles(*holes, tolerance);
}

// The group must hold at least one hole, because the sum is divided by their number.
double CDrillGroup::GetMeanDiameter() const {
  double sum = 0;
  for (const hole& h : holes) sum += h.diameter;
  return sum / static_cast<double>(holes.size());
}

// Measured against the group's stored diameter, which need not be the mean. An empty group gives
// 0.
double CDrillGroup::GetMaxDeviation() const {
  double worst = 0;
  for (const hole& h : holes) worst = std::max(worst, std::fabs(h.diameter - diameter));
  return worst;
}

void CDrillGroup::RoundDiameter(int decimals) {
  diameter = roundToDecimals(diameter, decimals);
  for (hole& h : holes) h.diameter = diameter;
}

// Compares centres only, whatever the diameters, and joins the Z ranges into the earlier hole.
void CDrillGroup::MergeCoincident(double distance) {
  for (size_t i = 0; i < holes.size(); ++i) {
    size_t j = i + 1;
    while (j < holes.size()) {
      if (holes[i].centre.Distance(holes[j].centre) <= distance) {
        hole& h = holes[i];
        h.zmin = std::min({h.zmin, holes[j].zmin, holes[j].zmax});
        h.zmax = std::max({h.zmax, holes[j].zmax, holes[j].zmin});
        holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(j));
        continue;
      }
      ++j;
    }
  }
}

bool drillGroupDiameterLess(const CDrillGroup& a, const CDrillGroup& b) {
  return a.diameter < b.diameter;
}

void CDrillGroupList::Sort() { std::sort(begin(), end(), drillGroupDiameterLess); }

void CDrillGroupList::SortDescending() {
  Sort();
  std::reverse(begin(), end());
}

void CDrillGroupList::RoundDiameters(int decimals) {
  for (CDrillGroup& g : *this) g.RoundDiameter(decimals);
}

// Repeats two steps, as k-means does: move each group's diameter to the mean of its holes, then
// give each hole to the nearest group. New groups are empty and so start at random diameters,
// which means results can differ with the state of std::rand. An empty hole list returns 0 and
// leaves groups alone.
double clusterHoleDiameters(const std::vector<hole>& holes, int groupCount,
                            CDrillGroupList& groups, bool onlyEnabled, int maxPasses) {
  if (holes.empty()) return 0;
  double dmin = holes.front().diameter, dmax = holes.front().diameter;
  for (const hole& h : holes) {
    dmin = std::min(dmin, h.diameter);
    dmax = std::max(dmax, h.diameter);
  }
  groups.clear();
  for (int g = 0; g < groupCount; ++g) groups.push_back(CDrillGroup());

  double result = 0;
  for (;;) {
    result = 0;
    for (const CDrillGroup& g : groups) result = std::max(result, g.GetMaxDeviation());

    double change = 0;
    for (CDrillGroup& g : groups) {
      if (g.holes.empty()) {
        const int r = std::rand() % 1000;
        // r runs from 0 to 999, so both ends of the range can be drawn: for diameters 3 to 10, r =
        // 0 gives 3 and r = 999 gives 10.
        g.diameter = dmin + r * (dmax - dmin) / 999;
        change += g.diameter;
      } else {
        const double mean = g.GetMeanDiameter();
        change += std::fabs(g.diameter - mean);
        g.diameter = mean;
      }
    }
    // The limit scales with the spread of the diameters, so it doesn't depend on their units.
    if (change < (dmax - dmin) * 1e-8) break;

    for (CDrillGroup& g : groups) g.holes.clear();
    if (!groups.empty()) {
      for (const hole& h : holes) {
        if (onlyEnabled && !h.enabled) continue;
        size_t best = 0;
        double bestDistance = std::fabs(h.diameter - groups[0].diameter);
        for (size_t g = 1; g < groups.size(); ++g) {
          const double d = std::fabs(h.diameter - groups[g].diameter);
          // The strict comparison gives a tie to the group with the lower index.
          if (d < bestDistance) {
            bestDistance = d;
            best = g;
          }
        }
        groups[best].holes.push_back(h);
      }
    }
    if (--maxPasses <= 0) break;
  }
  return result;
}
