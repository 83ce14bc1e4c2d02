#pragma once
// tvPolygonObject: one triangle-mesh object of the polygon model. It keeps its
// float triangles with unit normals, the feature-edge chains found when it was
// built, the edge records drawn in the view, a type/state value, a name,
// cached bounds, a pending placement not yet applied to the faces, and a
// revision counter raised by every edit. Always held by std::shared_ptr; used
// on the GUI thread only, nothing is locked.
//
// Invariants: once CheckModel has run every face's winding agrees with its
// stored normal; valid bounds enclose every vertex; an object built with
// chains has one edge record per chain until BuildEdges rebuilds the list.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camlib/PlacementTransform.h"
#include "tolvane/PolygonEdge.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"

#include "tv/json.h"

class tvIndexedPolygonObject;

// The long lists of a model's objects kept out of a job file's tree. Writing,
// each object's "triangles" and "edges" stand in the tree as empty arrays,
// and `writers` holds what writes their text (calling `flush` with the text
// so far now and then, when set). Reading, the lists taken while the text was
// decoded, by the empty arrays left in the tree.
struct PolygonListsOutsideTree {
  json_value_writers writers;
  std::function<void(std::string& text)> flush;

  struct Faces {
    std::vector<CFace2> list;
    bool failed = false;  // an item did not read: the object does not read
  };
  struct Edges {
    PolygonEdgeList list;
    bool failed = false;
  };
  std::map<const json_value*, Faces> faces;
  std::map<const json_value*, Edges> edges;
  // Reading, when set: told the part of the model built (0 to 1) now and then
  // while its objects are built; false stops the reading, and the model then
  // does not read.
  std::function<bool(double part)> progress;
};

// What the tree holds of one face item and one edge record, read into the
// lists as Serialize would read them; false when the item does not read.
bool readFaceItem(json_value& item, std::vector<CFace2>& faces);
bool readEdgeItem(json_value& item, PolygonEdgeList& edges);

class tvPolygonObject {
public:
  // Type/state values.
  enum : int {
    kPlain = 0,
    kHighlighted = 1,
    kSelected = 2,
    kHighlightedSelected = 3,
    kSupport = 4,
    kHoleCap = 5,
  };

  explicit tvPolygonObject(int type);
  // Copies the faces and computes the bounds.
  tvPolygonObject(int type, const std::vector<CFace2>& faces);
  // As above, keeping both chain lists and making one edge record per open
  // chain, then one per closed chain, each with a fresh id.
  tvPolygonObject(int type, const std::vector<CFace2>& faces,
                  const std::vector<CPolylinef>& openChains,
                  const std::vector<CPolylinef>& closedChains);
  // As above, taking the faces over instead of copying them.
  tvPolygonObject(int type, std::vector<CFace2>&& faces, const std::vector<CPolylinef>& openChains,
                  const std::vector<CPolylinef>& closedChains);
  // Copies everything; the edge list is a new list of copies (ids kept).
  tvPolygonObject(const tvPolygonObject& other);
  tvPolygonObject& operator=(const tvPolygonObject& other);
  virtual ~tvPolygonObject();

  std::shared_ptr<tvPolygonObject> Clone() const;
  std::shared_ptr<tvPolygonObject> CloneScaled(double sx, double sy, double sz) const;
  std::shared_ptr<tvPolygonObject> CloneRotatedX(double degrees) const;
  std::shared_ptr<tvPolygonObject> CloneRotatedY(double degrees) const;
  std::shared_ptr<tvPolygonObject> CloneRotatedZ(double degrees) const;
  std::shared_ptr<tvPolygonObject> CloneTranslated(double dx, double dy, double dz) const;

  // Faces and state.
  int GetTriangleCount() const { return static_cast<int>(faces.size()); }
  bool IsEmpty() const { return faces.empty(); }
  // i must be below the triangle count.
  CFace2& GetTriangle(int i) { return faces[static_cast<size_t>(i)]; }
  const CFace2& GetTriangle(int i) const { return faces[static_cast<size_t>(i)]; }
  void GetTriangleVertices(int i, Pointf& a, Pointf& b, Pointf& c) const;
  Pointf GetTriangleNormal(int i) const { return faces[static_cast<size_t>(i)].normal; }
  std::vector<CFace2> GetTriangles() const { return faces; }
  std::vector<CPolylinef> GetClosedChains() const { return closedChains; }
  std::vector<CPolylinef> GetOpenChains() const { return openChains; }
  int GetRevision() const { return revision; }

  int GetType() const { return type; }
  void SetType(int t) { type = t; }
  void SetSupport(bool support) { type = support ? kSupport : kPlain; }
  bool IsSupport() const { return type == kSupport; }
  // Toggles the highlighted bit of the values 0 to 3; supports and caps stay.
  void SetHighlighted(bool on);
  bool IsHighlighted() const { return type == kHighlighted || type == kHighlightedSelected; }
  // Toggles the selected bit of the values 0 to 3; supports and caps stay.
  void SetSelected(bool on);
  bool IsSelected() const { return type == kSelected || type == kHighlightedSelected; }
  std::wstring GetName() const { return name; }
  void SetName(const std::wstring& n) { name = n; }
  CObjectTransform GetPlacement() const { return placement; }
  void SetPlacement(const CObjectTransform& p) { placement = p; }

  // The shared edge list; without one, a new empty list not attached to the object.
  std::shared_ptr<PolygonEdgeList> GetEdges() const;
  void SetEdges(std::shared_ptr<PolygonEdgeList> list) { edges = std::move(list); }
  // Appends every edge record's polyline.
  void AppendEdgePolylines(std::vector<CPolylinef>& out) const;

  // Iteration in face order. ForEachFace stops at the first false.
  void ForEachFace(const std::function<bool(CFace2&)>& callback);
  // The three corners and the normal, widened.
  void ForEachTriangle(
      const std::function<void(const Point&, const Point&, const Point&, const Point&)>& callback)
      const;
  // The corners mapped by the placement matrix and the unit normal of the
  // mapped triangle.
  void ForEachPlacedTriangle(
      const std::function<void(const Pointf&, const Pointf&, const Pointf&, const Pointf&)>&
          callback) const;

  // Bounds.
  int RecomputeBounds();
  Box3 GetBounds();
  // Box of the vertices mapped by the inverse of the transform (not cached).
  Box3 GetTransformedBounds(const RigidTransform& transform) const;
  // Box of the vertices mapped by the placement matrix (not cached).
  Box3 GetPlacedBounds() const;

  // Repairs the faces: drops degenerate ones and reorders the corners of the
  // rest to agree with their stored normals (the normal decides). False only
  // for an object without faces.
  bool CheckModel();
  // Moves faces and chains by the transform (forward) or its inverse; the
  // edge records are rebuilt.
  void Transform(const RigidTransform& transform, bool forward);
  // Rotations about the axes through the origin and a translation; each
  // returns the new revision.
  int RotateX(double degrees);
  int RotateY(double degrees);
  int RotateZ(double degrees);
  int Translate(double dx, double dy, double dz);
  // Scales vertices, edge records and chains per axis; normals are kept.
  void Scale(double sx, double sy, double sz);
  // Bakes the pending placement into faces, chains and edge records and
  // resets it to the default.
  void ApplyPlacement();
  // Drops faces and edge list (chains stay); returns the new revision.
  int Clear();
  // Appends the other's faces and chains, drops the edge list; returns the
  // face count.
  int Append(const tvPolygonObject& other);
  // Rebuilds the edge records from the chains: flat open chains are joined
  // first, then the steep ones with what stayed open. Does nothing when the
  // object has an edge list and force is false.
  void BuildEdges(bool force);

  // The welded indexed form, flagged unless the type is plain.
  std::shared_ptr<tvIndexedPolygonObject> MakeIndexedObject() const;
  // Hits of the infinite line p0-p1: first and last get the hits with the
  // smallest and largest signed position along it (0 at p0, 1 at p1).
  bool IntersectLine(const Point& p0, const Point& p1, Point& first, Point& last) const;
  uint32_t GetMemorySize() const;
  // Members "name", "bounds", "type", "triangles", "edges". Direction 1 reads,
  // any other value writes; true only when every member succeeded. After
  // reading, an object below the face limit gets its chains and edge records
  // found again from its faces; a record found again keeps the id of the
  // stored record with the same points. Faces, bounds or edges with a
  // coordinate that is not a model coordinate (isModelCoordinate) fail the
  // read, the faces before any edge finding.
  // With `outside`, the faces and edge records are written or read through it
  // (see PolygonListsOutsideTree); the text is the same.
  bool Serialize(json_value& value, int direction, PolygonListsOutsideTree* outside = nullptr);

private:
  std::shared_ptr<PolygonEdgeList> edges;
  std::vector<CFace2> faces;
  std::vector<CPolylinef> closedChains;
  std::vector<CPolylinef> openChains;
  int revision = 0;
  int type = kPlain;
  std::wstring name;
  Box3 bounds;
  CObjectTransform placement;

  void MapEverything(const std::function<Pointf(const Pointf&)>& map, bool edgeRecords);
};

std::shared_ptr<tvPolygonObject> makePolygonObject(int type);
std::shared_ptr<tvPolygonObject> makePolygonObject(int type, const std::vector<CFace2>& faces);
std::shared_ptr<tvPolygonObject> makePolygonObject(int type, const std::vector<CFace2>& faces,
                                                   const std::vector<CPolylinef>& openChains,
                                                   const std::vector<CPolylinef>& closedChains);
std::shared_ptr<tvPolygonObject> makePolygonObject(int type, std::vector<CFace2>&& faces,
                                                   const std::vector<CPolylinef>& openChains,
                                                   const std::vector<CPolylinef>& closedChains);

// The model's form: reading into an empty pointer first makes a plain object;
// writing an empty pointer writes nothing and returns false.
bool serializePolygonObject(json_value& value, int direction,
                            std::shared_ptr<tvPolygonObject>& object);
