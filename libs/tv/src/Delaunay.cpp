// Incremental Delaunay triangulation over quad-edges (point location by walking,
// insertion by fanning out from the new vertex, Delaunay restored by flips).

#include "tv/Delaunay.h"

#include <cmath>
#include <type_traits>

#include "tv/Intersect.h"

// Record() casts an e[0] address back to its record, which is valid only while e[0] lies at offset
// zero; standard layout guarantees that for the first member.
static_assert(std::is_standard_layout<QuadEdge>::value,
              "QuadEdge::Edge::Record relies on e[0] sitting at the start of the record");

// Starts as a lone edge: e[0] and e[2] are each alone in their origin ring, while the dual edges
// e[1] and e[3] point at each other because the same face lies on both sides.
QuadEdge::QuadEdge() {
  for (int i = 0; i < 4; ++i) e[i].num = i;
  e[0].next = &e[0];
  e[1].next = &e[3];
  e[2].next = &e[2];
  e[3].next = &e[1];
}

// Exchanges the successors of a and b, and of the two dual edges alpha and beta. This joins the
// origin rings when they are separate and parts them when they are one, so a second identical call
// undoes the first. All four old links are read before any is written. Only links change; end
// points are left to the caller.
void QuadEdge::Splice(Edge* a, Edge* b) {
  Edge* alpha = a->Onext()->Rot();
  Edge* beta = b->Onext()->Rot();
  Edge* aNext = a->next;
  Edge* bNext = b->next;
  Edge* alphaNext = alpha->next;
  Edge* betaNext = beta->next;
  a->next = bNext;
  b->next = aNext;
  alpha->next = betaNext;
  beta->next = alphaNext;
}

// Turns e into the other diagonal of the quadrilateral formed by its two triangles. The first two
// splices take e out, the last two hang it between the far corners. The record is reused, so
// pointers to e stay valid, but its end points must be set anew since Splice leaves them alone.
void QuadEdge::Swap(Edge* e) {
  Edge* a = e->Oprev();
  Edge* b = e->Sym()->Oprev();
  Splice(e, a);
  Splice(e->Sym(), b);
  Splice(e, a->Lnext());
  Splice(e->Sym(), b->Lnext());
  e->SetEndPoints(a->DestPtr(), b->DestPtr());
}

// Needs a shared end point, compared by coordinates; out is untouched when there is none. For
// edges A-B and B-C the first end of the other edge equals d, so p3 becomes C.
bool QuadEdge::Edge::TriangleWith(Edge* other, DelaunayFace& out) {
  const Point& o = *Org();
  const Point& d = *Dest();
  const Point& oo = *other->Org();
  const Point& od = *other->Dest();
  if (!(o == oo || o == od || d == oo || d == od)) return false;
  out.p1 = o;
  out.p2 = d;
  out.p3 = (oo != o && oo != d) ? oo : od;
  return true;
}

// Strict, so three points on one line do not count as counter-clockwise, and a point on the line
// of an edge is neither right nor left of it.
bool isCcw(const Point& a, const Point& b, const Point& c) { return a.Ccw(b, c) > 0; }

bool rightOf(const Point& x, QuadEdge::Edge* e) { return isCcw(x, *e->Dest(), *e->Org()); }

bool leftOf(const Point& x, QuadEdge::Edge* e) { return isCcw(x, *e->Org(), *e->Dest()); }

// Tells whether d lies inside the circle through the counter-clockwise a, b, c. A point on the
// circle gives no: for (0,0), (1,0), (0,1) and (1,1) the terms are 0 + 1 + 1 - 2 = 0. That keeps
// the flips in InsertSite from turning a square's diagonal back and forth.
bool inCircle(const Point& a, const Point& b, const Point& c, const Point& d) {
  return (a.x * a.x + a.y * a.y) * b.Ccw(c, d) - (b.x * b.x + b.y * b.y) * a.Ccw(c, d) +
             (c.x * c.x + c.y * c.y) * a.Ccw(b, d) - (d.x * d.x + d.y * d.y) * a.Ccw(b, c) >
         0;
}

bool onEdge(const Point& x, QuadEdge::Edge* e) {
  const Point& o = *e->Org();
  const Point& d = *e->Dest();
  const double t1 = x.DistanceXY(o);
  const double t2 = x.DistanceXY(d);
  if (t1 < 1e-8 || t2 < 1e-8) return true;
  const double t3 = o.DistanceXY(d);
  // Also catches an edge of zero length, so the division below never sees a zero divisor.
  if (t1 > t3 || t2 > t3) return false;
  const double ex = d.x - o.x, ey = d.y - o.y;
  const double t = ((x.x - o.x) * ex + (x.y - o.y) * ey) / (ex * ex + ey * ey);
  if (t < 0 || t > 1) return false;
  const double px = o.x + t * ex - x.x, py = o.y + t * ey - x.y;
  return std::sqrt(px * px + py * py) < 1e-8;
}

DelaunaySubdivision::DelaunaySubdivision(const Point& a, const Point& b, const Point& c)
    : superA(std::make_shared<Point>(a)),
      superB(std::make_shared<Point>(b)),
      superC(std::make_shared<Point>(c)) {
  // Splices three edges end to end, and the last splice closes the ring at a. The result is the
  // outer triangle in which sites are inserted.
  QuadEdge::Edge* ea = MakeEdge();
  ea->SetEndPoints(superA, superB);
  QuadEdge::Edge* eb = MakeEdge();
  QuadEdge::Splice(ea->Sym(), eb);
  eb->SetEndPoints(superB, superC);
  QuadEdge::Edge* ec = MakeEdge();
  QuadEdge::Splice(eb->Sym(), ec);
  ec->SetEndPoints(superC, superA);
  QuadEdge::Splice(ec->Sym(), ea);
  startingEdge = ea;
}

DelaunaySubdivision::~DelaunaySubdivision() = default;

// The records are held by pointer, so edge addresses survive the growth of the list. The new edge
// is unconnected and has no end points yet.
QuadEdge::Edge* DelaunaySubdivision::MakeEdge() {
  records.push_back(std::make_unique<QuadEdge>());
  return &records.back()->e[0];
}

// Adds an edge from the end of a to the start of b, across the left face they share, which it cuts
// in two.
QuadEdge::Edge* DelaunaySubdivision::Connect(QuadEdge::Edge* a, QuadEdge::Edge* b) {
  QuadEdge::Edge* e = MakeEdge();
  QuadEdge::Splice(e, a->Lnext());
  QuadEdge::Splice(e->Sym(), b);
  e->SetEndPoints(a->DestPtr(), b->OrgPtr());
  return e;
}

// Unlinks e at both ends but keeps its record, marked as deleted. Indices into the list therefore
// stay valid, and the loops over records must skip the mark.
void DelaunaySubdivision::DeleteEdge(QuadEdge::Edge* e) {
  QuadEdge::Splice(e, e->Oprev());
  QuadEdge::Splice(e->Sym(), e->Sym()->Oprev());
  e->Record()->deleted = true;
}

int DelaunaySubdivision::NextJitter() {
  return std::uniform_int_distribution<int>(0, 32767)(jitter);
}

// Walks from startingEdge to an edge of the triangle holding x, and moves x by up to 5e-6 per axis
// on the way; the caller gets the moved point back. Returns null once eleven starts have failed.
QuadEdge::Edge* DelaunaySubdivision::Locate(Point& x) {
  const double x0 = x.x, y0 = x.y;
  // The next step depends on e alone, so a walk longer than the four edges of every record must be
  // going round in a circle; with 3 records the limit is 22 steps.
  const size_t walkLimit = 4 * records.size() + 10;
  QuadEdge::Edge* e = startingEdge;
  size_t steps = 0;
  int restarts = 0;
  // Set from the outset, so the first pass already jitters x; later passes do so only after the
  // walk limit is exceeded.
  bool jitterDue = true;
  for (;;) {
    ++steps;
    if (steps > walkLimit || jitterDue) {
      if (restarts > 10) return nullptr;
      // Always from the position on entry, so jitters never add up.
      x.x = x0 + NextJitter() / 32767.0 * 1e-5 - 5e-6;
      x.y = y0 + NextJitter() / 32767.0 * 1e-5 - 5e-6;
      e = startingEdge;
      ++restarts;
      steps = 0;
      jitterDue = false;
    }
    // An exact hit on a vertex ends the walk; InsertSite then turns the point down as a duplicate.
    if (x == *e->Org() || x == *e->Dest()) return e;
    // From here on x is kept off the right side of e. The walk moves to a neighbouring edge as
    // long as x is not right of that one either; when both fail, e bounds the triangle sought.
    if (rightOf(x, e)) {
      e = e->Sym();
    } else if (!rightOf(x, e->Onext())) {
      e = e->Onext();
    } else if (!rightOf(x, e->Dprev())) {
      e = e->Dprev();
    } else {
      return e;
    }
  }
}

// Returns false, with the mesh and the list unchanged, when the point cannot be located or matches
// a vertex. The vertex stored is x as moved by Locate.
bool DelaunaySubdivision::InsertSite(Point& x, std::vector<DelaunayFace>* changed) {
  QuadEdge::Edge* e = Locate(x);
  if (!e) return false;
  if (x == *e->Org() || x == *e->Dest()) return false;
  if (onEdge(x, e)) {
    // Steps to the neighbour first, because the edge about to be deleted leaves the ring. Without
    // that edge its two triangles become one four-cornered face, and the new vertex is joined to
    // all four corners.
    e = e->Oprev();
    DeleteEdge(e->Onext());
  }

  // Join the new vertex to every corner of the face that holds it.
  auto vertex = std::make_shared<Point>(x);
  QuadEdge::Edge* base = MakeEdge();
  base->SetEndPoints(e->OrgPtr(), vertex);
  QuadEdge::Splice(base, e);
  startingEdge = base;
  do {
    base = Connect(e, base->Sym());
    e = base->Oprev();
  } while (e->Lnext() != startingEdge);

  // Flip the suspect edges until the Delaunay property holds again.
  for (;;) {
    QuadEdge::Edge* t = e->Oprev();
    // The far corner of the triangle beyond e is the end of t. If it is on the right of e and the
    // new vertex lies in that triangle's circle, e is flipped and one of the outer edges this
    // exposes is tested next; otherwise the walk moves on round the outline until it is back at
    // the first spoke.
    if (rightOf(*t->Dest(), e) && inCircle(*e->Org(), *t->Dest(), *e->Dest(), x)) {
      QuadEdge::Swap(e);
      e = e->Oprev();
    } else if (e->Onext() == startingEdge) {
      break;
    } else {
      e = e->Onext()->Lprev();
    }
  }

  if (changed) {
    // Goes round the spokes of the new vertex, one face per neighbouring pair. The end test
    // follows the push so that the face closing the ring is included. Faces are only appended:
    // ones reported by earlier insertions stay in the list even if they are gone by now.
    QuadEdge::Edge* first = startingEdge->Sym();
    e = first;
    for (;;) {
      QuadEdge::Edge* t = e->Oprev();
      changed->push_back({*e->Org(), *e->Dest(), *t->Dest()});
      if (t == first) break;
      e = t;
    }
  }
  return true;
}

int DelaunaySubdivision::InsertSegment(const Point& a, const Point& b,
                                       std::vector<DelaunayFace>* changed) {
  // Crossings are sought in plan, with all heights set to zero; the height of the new point comes
  // from the edge it splits.
  const Point A(a.x, a.y, 0), B(b.x, b.y, 0);
  int count = 0;
  // The list grows while we walk it: new records are visited too.
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i]->deleted) continue;
    for (int k = 0; k < 4; ++k) {
      QuadEdge::Edge* e = &records[i]->e[k];
      if (!e->origin) continue;
      const Point O = *e->Org();
      const Point D = *e->Dest();
      const Point O2(O.x, O.y, 0), D2(D.x, D.y, 0);
      double ua = 0, ub = 0;
      Point X;
      if (!lineLineIntersection3d(A, B, O2, D2, ua, ub, X)) continue;
      if (!(ua > 0 && ua < 1 && ub > 0 && ub < 1)) continue;
      // Crossings this close to an end are left out, which also helps keep edges that start at a
      // vertex just inserted on the segment from being split again.
      if (X.Distance(A) < 1e-4 || X.Distance(B) < 1e-4 || X.Distance(O2) < 1e-4 ||
          X.Distance(D2) < 1e-4)
        continue;
      double u = -1;
      if (O.x != D.x)
        u = (X.x - O.x) / (D.x - O.x);
      else if (O.y != D.y)
        u = (X.y - O.y) / (D.y - O.y);
      if (!(u > 0 && u < 1)) continue;
      // Interpolates along the original edge including z: heights 0 and 10 with u = 0.25 give 2.5.
      Point P = O + (D - O) * u;
      InsertSite(P, changed);
      ++count;
    }
  }
  return count;
}

bool DelaunaySubdivision::IsSuper(const Point& p) const {
  return p == *superA || p == *superB || p == *superC;
}

// Calls back for each direction that has an origin, so an edge can arrive twice with its ends
// exchanged. Dual edges have none and are passed over, as are edges touching a corner of the outer
// triangle.
void DelaunaySubdivision::ForEachEdge(std::function<void(Point, Point)> callback) {
  for (const auto& rec : records) {
    if (rec->deleted) continue;
    for (QuadEdge::Edge& e : rec->e) {
      if (!e.origin) continue;
      const Point& o = *e.Org();
      const Point& d = *e.Dest();
      if (IsSuper(o) || IsSuper(d)) continue;
      callback(o, d);
    }
  }
}

// Every directed edge belongs to one left face. Marking all three edges of a face when it is first
// met yields it once, whichever edge came first. Triangles are appended, and the result is the
// size of the whole list, including what it held before.
size_t DelaunaySubdivision::CollectTriangles(std::vector<DelaunayFace>& out, bool skipSuper) {
  for (const auto& rec : records) {
    if (rec->deleted) continue;
    for (QuadEdge::Edge& e : rec->e) e.visited = false;
  }
  for (const auto& rec : records) {
    if (rec->deleted) continue;
    for (QuadEdge::Edge& e : rec->e) {
      if (!e.origin || e.visited) continue;
      QuadEdge::Edge* ln = e.Lnext();
      QuadEdge::Edge* lp = e.Lprev();
      const Point& p = *e.Org();
      const Point& q = *e.Dest();
      const Point& r = *ln->Dest();
      if (!ln->visited && !lp->visited &&
          (!skipSuper || (!IsSuper(p) && !IsSuper(q) && !IsSuper(r)))) {
        out.push_back({p, q, r});
      }
      e.visited = true;
      ln->visited = true;
      lp->visited = true;
    }
  }
  return out.size();
}
