#pragma once
// PolygonEdge: one edge record of a polygon object, a float polyline with an id
// that tells it apart in the view, the contour picker and saved jobs. A copy
// keeps its source's id; a newly made record always draws a fresh one.

#include <memory>
#include <string>
#include <vector>

#include "tv/Polyline.h"

class json_value;

class PolygonEdge {
public:
  CPolylinef polyline;
  std::string uuid;

  // Empty polyline, fresh "PGEDGE" id.
  PolygonEdge();
  // Copies the polyline and draws a fresh id.
  explicit PolygonEdge(const CPolylinef& line);
  PolygonEdge(const PolygonEdge&) = default;
  PolygonEdge& operator=(const PolygonEdge&) = default;

  // Members "polyline" (array of {"x","y","z"}) and "uuid". Direction 1 reads,
  // any other value writes. A point missing a coordinate throws
  // json_archive_error on reading. True when both members succeed.
  bool Serialize(json_value& value, int direction);
};

using PolygonEdgeList = std::vector<PolygonEdge>;

// A new, empty shared edge list.
std::shared_ptr<PolygonEdgeList> newPolygonEdgeList();

// The whole list as a JSON array. Reading clears the list and appends the
// items in order, each starting from a record with a fresh id; it stops at
// the first item that fails (not appended) and then returns false.
bool serializePolygonEdges(json_value& value, int direction, PolygonEdgeList& edges);
