#pragma once
// The library-wide feature-edge settings and the gate through which every
// caller reaches the feature-edge finder, the chain finder for plain face
// lists, and the joining of open chains that meet end to end.
//
// The settings are plain process-wide values, read and written on the GUI
// thread only.

#include <functional>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

class PointHash;

// Feature-edge angle in degrees (default 20).
double getEdgeAngle();
void setEdgeAngle(double degrees);
// Whether feature edges are found at all (default true).
bool getFindEdges();
void setFindEdges(bool find);
// Largest face count for which edges are found (default 1,500,000).
int getEdgeMaxTriangles();
void setEdgeMaxTriangles(int count);

// Weld tolerance and bucket count of the edge finding of plain face lists.
constexpr double kEdgeWeldTolerance = 0.0025;
constexpr int kEdgeWeldBuckets = 5000;

// Removes, in place and keeping the order of the rest, every face whose three
// corners do not weld into three different points of `hash`. Every corner of
// every face enters the table, removed faces included. When `indexed` is not
// null the index triples of the surviving faces are appended to it, one per
// surviving face, in order.
void removeDegenerateFaces(std::vector<CFace2>& faces, PointHash& hash,
                           std::vector<IndexedFace>* indexed = nullptr);
// The same with a new table at `tolerance`, welded on all cores (the same
// indices as one by one); `points` receives the welded vertex list.
void removeDegenerateFaces(std::vector<CFace2>& faces, double tolerance, std::vector<Point>& points,
                           std::vector<IndexedFace>* indexed = nullptr);

// Runs the feature-edge finder on the welded mesh when edge finding is on and
// the face count is within the limit (a count equal to the limit passes):
// both lists are emptied first and true is returned. Otherwise false, lists
// unchanged.
bool findEdgesIfEnabled(const std::vector<Point>& points, const std::vector<IndexedFace>& faces,
                        std::vector<CPolylinef>& openChains, std::vector<CPolylinef>& closedChains);

// Empties both lists, then fills them with the feature-edge chains of the
// faces, welded at kEdgeWeldTolerance (degenerate faces left out). The lists
// stay empty when edge finding is off or the faces are too many, or when
// `keepGoing` (asked once the faces are welded) says to stop.
void findFaceEdges(std::vector<CFace2> faces, std::vector<CPolylinef>& openChains,
                   std::vector<CPolylinef>& closedChains, const std::function<bool()>& keepGoing = {});

// Joins the open chains end to end (ends meet when they weld at 0.01).
// Duplicates (within 0.01) are dropped first; chains that close on themselves
// are appended to `closed` as they are; `chains` is replaced by the chains
// that stay open, each simplified at 1e-8.
void joinChains(std::vector<CPolylinef>& chains, std::vector<CPolylinef>& closed);
