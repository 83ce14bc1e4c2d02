#pragma once
// Incremental Delaunay triangulation on the quad-edge structure.
//
// Every edge of the triangulation is one QuadEdge record of four directed edges:
// the edge in both directions (e[0], e[2]) and its dual (e[1], e[3]). All
// topology changes go through QuadEdge::Splice. Points live in x and y; z rides
// along with each vertex (and takes part in the tolerant point equality).

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tv/Primitives.h"

// One triangle handed out by the subdivision, corners copied by value.
struct DelaunayFace {
  Point p1, p2, p3;
};

// One quad-edge record. Records never move once made: edges refer to each other
// by pointer.
class QuadEdge {
public:
  class Edge {
  public:
    int num = 0;                    // rotation index 0..3 within the record
    Edge* next = nullptr;           // Onext
    std::shared_ptr<Point> origin;  // null on the dual edges
    bool visited = false;           // mark of the left face while collecting

    Edge* Rot() { return num < 3 ? this + 1 : this - 3; }
    Edge* InvRot() { return num > 0 ? this - 1 : this + 3; }
    Edge* Sym() { return num < 2 ? this + 2 : this - 2; }
    Edge* Onext() { return next; }
    Edge* Oprev() { return Rot()->Onext()->Rot(); }
    Edge* Lnext() { return InvRot()->Onext()->Rot(); }
    Edge* Lprev() { return Onext()->Sym(); }
    Edge* Rnext() { return Rot()->Onext()->InvRot(); }
    Edge* Rprev() { return Sym()->Onext(); }
    Edge* Dprev() { return InvRot()->Onext()->InvRot(); }
    Point* Org() { return origin.get(); }
    Point* Dest() { return Sym()->origin.get(); }
    const std::shared_ptr<Point>& OrgPtr() { return origin; }
    const std::shared_ptr<Point>& DestPtr() { return Sym()->origin; }
    void SetEndPoints(const std::shared_ptr<Point>& org, const std::shared_ptr<Point>& dest) {
      origin = org;
      Sym()->origin = dest;
    }
    QuadEdge* Record() { return reinterpret_cast<QuadEdge*>(this - num); }

    // The triangle made by this edge and `other` when they share an end point:
    // (Org, Dest, the end of other that is not shared).
    bool TriangleWith(Edge* other, DelaunayFace& out);
  };

  QuadEdge();
  QuadEdge(const QuadEdge&) = delete;
  QuadEdge& operator=(const QuadEdge&) = delete;

  // Exchanges the Onext rings of a and b (joins or separates them).
  static void Splice(Edge* a, Edge* b);
  // Turns e within the quadrilateral made by its two faces.
  static void Swap(Edge* e);

  Edge e[4];
  bool deleted = false;
};

// x and y only: (b - a) x (c - a) > 0.
bool isCcw(const Point& a, const Point& b, const Point& c);
bool rightOf(const Point& x, QuadEdge::Edge* e);
bool leftOf(const Point& x, QuadEdge::Edge* e);
// Strict in-circle test of d against the circle through a, b, c (counter-clockwise).
bool inCircle(const Point& a, const Point& b, const Point& c, const Point& d);
// x lies on the edge e within 1e-8 (in x and y).
bool onEdge(const Point& x, QuadEdge::Edge* e);

// A Delaunay triangulation that grows one point at a time inside a super-triangle
// given at construction. Insertions add records; an edge a point falls on is
// marked deleted and stays in the list; flips rewrite records in place. The
// starting edge of the point walk always belongs to the last inserted vertex.
class DelaunaySubdivision {
public:
  // a, b, c counter-clockwise; they must enclose every point inserted later.
  DelaunaySubdivision(const Point& a, const Point& b, const Point& c);
  DelaunaySubdivision(const DelaunaySubdivision&) = delete;
  DelaunaySubdivision& operator=(const DelaunaySubdivision&) = delete;
  ~DelaunaySubdivision();

  // Inserts x, first moved by a jitter of up to 5e-6 in x and y (x is updated to
  // the stored position). False, with the subdivision unchanged, when the point
  // cannot be located or equals an existing vertex within 1e-5. When `changed`
  // is given the triangles around the new vertex are appended (new vertex first,
  // clockwise).
  bool InsertSite(Point& x, std::vector<DelaunayFace>* changed);
  // Forces the segment a-b in by inserting its crossings with existing edges;
  // returns the number of insertions tried.
  int InsertSegment(const Point& a, const Point& b, std::vector<DelaunayFace>* changed);
  // Every live edge not touching a super-triangle corner, once per direction.
  void ForEachEdge(std::function<void(Point, Point)> callback);
  // Appends every face once, counter-clockwise; with skipSuper, faces with a
  // super-triangle corner are left out. Returns the size of out.
  size_t CollectTriangles(std::vector<DelaunayFace>& out, bool skipSuper);

  // Building blocks.
  QuadEdge::Edge* Locate(Point& x);
  QuadEdge::Edge* MakeEdge();
  QuadEdge::Edge* Connect(QuadEdge::Edge* a, QuadEdge::Edge* b);
  void DeleteEdge(QuadEdge::Edge* e);

  size_t RecordCount() const { return records.size(); }

private:
  bool IsSuper(const Point& p) const;
  int NextJitter();

  QuadEdge::Edge* startingEdge = nullptr;
  std::vector<std::unique_ptr<QuadEdge>> records;
  std::shared_ptr<Point> superA, superB, superC;
  // Jitter source: one generator per subdivision so runs repeat and other
  // threads do not disturb the sequence.
  std::minstd_rand jitter{12345u};
};
