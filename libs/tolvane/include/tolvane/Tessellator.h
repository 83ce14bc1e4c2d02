#pragma once
// CTessellator: fills planar outlines with triangles (the faces of extruded 2-D
// drawings, caps of mesh holes, filled 2-D display) over GLU's polygon
// tessellator, which needs no GL context.
//
// One instance for the process, used from one thread, one polygon at a time:
//   CTessellator& t = CTessellator::Instance();
//   t.triangles.clear();
//   t.SetWindingRule(CTessellator::kWindingOdd);
//   t.BeginPolygon();
//   t.AddContour(outer); t.AddContour(hole); ...
//   t.EndPolygon();            // triangles now holds the fill
// Under the odd rule a region inside an odd number of contours is filled, so an
// outline inside another is a hole whatever the directions. The tessellator
// finds the plane of the contours itself. `triangles` grows over every polygon
// until the caller clears it.
//
// GLU's time grows with the square of a large region, so a large fill under the
// odd rule, all at one z, is cut into cells of about `cellPoints` outline points
// (straight cuts along x and y), and every cell is tessellated on its own.
// Cells share their points along every cut, so the fill has no gap; where a
// cut crosses an outline the fill gains a point on that outline's edge
// (FillContours hands these points back, so that walls built on the outlines
// meet the fill point for point). Smaller fills, other rules and outlines at
// several heights go to GLU whole, as fed.

#include <exception>
#include <memory>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

// Three corners in the order the tessellator reports them.
struct TessTriangle {
  Point p[3];
};

// The record handed to the tessellator for one vertex; it must stay valid until
// the polygon ends.
struct TessVertex {
  double x = 0, y = 0, z = 0;
};

class CTessellator {
public:
  // Winding rules for SetWindingRule (the GLU values, so callers need no GL header).
  static constexpr int kWindingOdd = 100130;
  static constexpr int kWindingNonZero = 100131;
  static constexpr int kWindingPositive = 100132;
  static constexpr int kWindingNegative = 100133;
  static constexpr int kWindingAbsGeqTwo = 100134;

  std::vector<TessTriangle> triangles;                     // the output
  std::vector<std::unique_ptr<TessVertex>> vertexRecords;  // records of the current polygon
  int edgeFlag = 0;                                        // last edge flag reported, 0 or 1
  int primitiveType = -1;                                  // -1 outside a primitive
  std::vector<Point> primitivePoints;                      // vertices of the current triangle
  // Fills of more than 8 times this many points are cut into cells of about
  // this many (0: never cut).
  int cellPoints = 512;

  // Created on first use (then Init) and kept for the process.
  static CTessellator& Instance();

  // Creates the GLU tessellator when there is none, registers the callbacks and
  // sets the odd winding rule. Throws tv::Exception when GLU cannot make one.
  int Init();
  int SetWindingRule(int rule);
  int BeginPolygon();
  // Feeds one outline, simplified within 1e-4 and with a repeated closing point
  // dropped (the tessellator closes contours itself). A CPolyline of 2 points or
  // fewer after simplification adds nothing.
  void AddContour(CPolyline polyline);
  void AddContour(CPolylinef polyline);
  // Feeds the points as they are: for an outline already simplified, without a
  // repeated closing point.
  void FeedContour(const CPolyline& polyline);
  // Runs the tessellation, collecting triangles, and frees the vertex records.
  // Rethrows an error met inside a callback (after cleaning up).
  int EndPolygon();
  // One polygon of the contours fed as they are (open, without a repeated
  // closing point), under the current rule. Where the fill is cut into cells,
  // the points where the cuts cross a contour are inserted into it, in order.
  void FillContours(std::vector<CPolyline>& contours);

  // Callbacks handed to GLU; they reach the instance through Instance() and never throw.
  static void OnBegin(unsigned int type);
  static void OnEdgeFlag(unsigned char flag);
  static void OnVertexCallback(void* vertexData);
  static void OnCombine(double coordinates[3], void* vertexData[4], float weights[4],
                        void** outData);
  void OnVertex(const TessVertex& vertex);

  ~CTessellator();
  CTessellator(const CTessellator&) = delete;
  CTessellator& operator=(const CTessellator&) = delete;

private:
  CTessellator() = default;
  void FeedVertex(double x, double y, double z);
  // Tessellates the contours, in cells where that pays, then cleans up and
  // rethrows a callback's error.
  void Fill(std::vector<CPolyline>& contours);
  // The contours as one GLU polygon.
  void FillWhole(const std::vector<CPolyline>& contours);

  void* m_tess = nullptr;              // the GLU tessellator object
  int m_rule = kWindingOdd;            // the winding rule set
  std::vector<CPolyline> m_pending;    // contours fed since BeginPolygon
  std::exception_ptr m_callbackError;  // first error met inside a callback
};
