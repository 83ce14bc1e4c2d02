#pragma once
// CPolygonModel2: the triangle-mesh model of a job. It holds the part as a
// list of shared polygon objects (callers get copies of the pointers and may
// change an object in place), the holding tabs by value, a flag for models made
// from flat drawings, and a cache of its extents.
//
// The extents cover the objects that are not support objects; neither support
// objects nor the tabs ever count in them. Every operation that can move a
// vertex or change the object list clears the cache. Translate, the rotations
// and Scale move the objects only; Transform moves the tabs' solids as well.

#include <memory>
#include <vector>

#include "camlib/Geometry.h"
#include "tolvane/PolygonSupport.h"

class tvPolygonObject;
struct PolygonListsOutsideTree;

class CPolygonModel2 : public CGeometry {
public:
  CPolygonModel2() = default;
  // New id and change count 0; the objects are deep copies.
  CPolygonModel2(const CPolygonModel2& other);
  CPolygonModel2& operator=(const CPolygonModel2&) = delete;
  ~CPolygonModel2() override;

  bool Is2D() const override { return is2d; }
  void Transform(const RigidTransform& transform, bool forward) override;
  std::shared_ptr<CGeometry> Clone() const override;
  bool IsPolygonal() const override { return true; }
  Box3 GetBoundingBox(bool skipSupports) const override;
  Box3 GetTransformedBoundingBox(RigidTransform transform, bool skipSupports) const override;
  // Every object's faces (faces smaller than minSize in X and Y enter as
  // points), then the tabs' solids with flag 1, then the bucket index. Empty
  // when the progress node is cancelled.
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(
      double reach, double minSize, double tolerance,
      std::shared_ptr<tv::progress> progress) override;
  // A new machinable form: the objects' indexed meshes, then the tabs' solids.
  std::shared_ptr<CAMGeometry> GetCAMGeometry() override;
  // No objects (tabs do not count).
  bool IsEmpty() const override { return objects.empty(); }
  // {"type": "polygon", "model": plain faces, "check_surfaces": support
  // object faces, "edges": []}.
  json_value ToJson(double scale) const override;
  // Always true; both corners (0, 0, 0) when no object counts.
  bool GetExtents(Point& min, Point& max) override;
  bool Translate(const Point& offset) override;
  bool RotateX(const Point& centre, double degrees) override;
  bool RotateY(const Point& centre, double degrees) override;
  bool RotateZ(const Point& centre, double degrees) override;
  // About the origin.
  bool Scale(double sx, double sy, double sz) override;

  // Object list; an index must be below the count.
  void AddObject(std::shared_ptr<tvPolygonObject> object);
  int GetObjectCount() const { return static_cast<int>(objects.size()); }
  std::shared_ptr<tvPolygonObject> GetObject(int i) const { return objects[static_cast<size_t>(i)]; }
  // Leaves the change count as it is.
  void RemoveObject(int i);
  std::vector<std::shared_ptr<tvPolygonObject>> GetObjects() const { return objects; }
  std::vector<std::shared_ptr<tvPolygonObject>>& GetObjectList() { return objects; }
  // Faces of all objects; the tabs' solids are not counted.
  int GetTriangleCount() const;
  void ClearObjects();
  // Leaves the change count as it is.
  void RemoveSupportObjects();
  // Repairs every object; false when there are none.
  bool CheckModels();
  // Bakes every object's pending placement into its faces (placements back to
  // the identity) and counts as a change.
  void ApplyPlacements();

  // Builds the tab against this model and the stock box; only a tab that
  // builds is stored. Returns the build's result.
  bool AddSupport(PolygonSupport support, Box3 stockBox);
  int GetSupportCount() const { return static_cast<int>(supports.size()); }
  const PolygonSupport& GetSupport(int i) const { return supports[static_cast<size_t>(i)]; }
  // Counts as a change.
  PolygonSupport& GetSupportForEdit(int i);
  void RemoveSupport(int i);
  void ClearSupports();
  // The tabs as a list (solids as they stand), to be put back with
  // SetSupports; putting back counts as a change.
  const std::vector<PolygonSupport>& GetSupports() const { return supports; }
  void SetSupports(std::vector<PolygonSupport> list);
  // Rebuilds every tab for a new stock box, going on after a failure; true
  // only when every tab built.
  bool RebuildSupports(Box3 stockBox);

  void Set2D(bool flat) { is2d = flat; }

  // Meets the infinite line through a and b with every face of every object
  // (support objects included). `nearHit` gets the hit of smallest parameter
  // (0 at a, 1 at b, negative beyond a), `farHit` the largest; both are left
  // alone and false returned when nothing is hit.
  bool IntersectLine(const Point& a, const Point& b, Point& nearHit, Point& farHit) const;

  // The job file's model record. Direction 1 reads, any other value writes;
  // the result is the AND of every key's. Reading leaves the change count and
  // the extents cache alone.
  // With `outside`, every object's faces and edge records are written or read
  // through it (PolygonObject.h); the text is the same.
  bool Serialize(json_value& value, int direction, PolygonListsOutsideTree* outside = nullptr);

private:
  bool is2d = false;
  Point extentsMin;
  Point extentsMax;
  bool extentsValid = false;
  std::vector<PolygonSupport> supports;
  std::vector<std::shared_ptr<tvPolygonObject>> objects;

  bool RotateObjects(const Point& centre, double degrees, int axis);
};
