/*
 * Gives each new polygon edge a unique id and carries edges, singly or as a list, to and from
 * JSON.
 */
#include "tolvane/PolygonEdge.h"

#include "tv/json.h"
#include "tv/uniqueid.h"

PolygonEdge::PolygonEdge() : uuid(makeUniqueId("PGEDGE")) {}

PolygonEdge::PolygonEdge(const CPolylinef& line) : polyline(line), uuid(makeUniqueId("PGEDGE")) {}

bool PolygonEdge::Serialize(json_value& value, int direction) {
  direction = direction == 1 ? 1 : 0;  // the field serialisers write only for 0
  const bool okPolyline = serializeJson(value["polyline"], direction, polyline);
  const bool okUuid = value["uuid"].SerializeString(direction, uuid);
  return okPolyline && okUuid;
}

std::shared_ptr<PolygonEdgeList> newPolygonEdgeList() { return std::make_shared<PolygonEdgeList>(); }

bool serializePolygonEdges(json_value& value, int direction, PolygonEdgeList& edges) {
  // Any direction but 1 writes, and writing reports true whatever the single edges return.
  if (direction != 1) {
    value.SetArray();
    for (PolygonEdge& edge : edges) {
      json_value item;
      edge.Serialize(item, direction);
      value.Append(item);
    }
    return true;
  }
  // Cleared before the array check, so a failed read leaves the edges read before the failure, or
  // none.
  edges.clear();
  if (!value.IsArray()) return false;
  const int count = value.Size();
  for (int i = 0; i < count; ++i) {
    PolygonEdge edge;
    if (!edge.Serialize(value.At(i), 1)) return false;
    edges.push_back(std::move(edge));
  }
  return true;
}
