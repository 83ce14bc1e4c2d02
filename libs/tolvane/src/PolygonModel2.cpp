/*
 * Keeps a model as a list of triangle objects and a list of supports, and carries out moves, turns
 * and scaling by passing them on to the objects. Changing the objects through these methods clears
 * extentsValid, so that GetExtents works out its cached corners again on the next call; many edits
 * also raise the change count. BuildCLGeometry and GetCAMGeometry gather both lists into geometry
 * for cutting, and Serialize reads or writes both as JSON. Objects are held by shared pointer and
 * used without a null test, so the list must hold no null.
 */
#include "tolvane/PolygonModel2.h"

#include <algorithm>
#include <utility>

#include "camlib/PolygonGeometry.h"
#include "camlib/clGeometry.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonObject.h"
#include "tv/Intersect.h"
#include "tv/json.h"
#include "tv/progress.h"

namespace {

// Only 1 reads; every other value is folded to 0, which the field serialisers take as writing.
int normalisedDirection(int direction) { return direction == 1 ? 1 : 0; }

// Adds one object's faces to the drop-cutter set. Faces smaller than minSize in
// X and Y go in as their three corners with the face normal turned upwards.
// Releases the set when the node is cancelled.
void addObjectToCLGeometry(const tvPolygonObject& object, std::shared_ptr<tv::cl_geometry>& set,
                           double minSize, const std::shared_ptr<tv::progress>& node) {
  // The set is already null here when an earlier object was cancelled, so the remaining objects
  // add nothing.
  if (!set || node->IsCancelled()) return;
  const int count = object.GetTriangleCount();
  node->Reset(count);
  for (int i = 0; i < count; ++i) {
    const CFace2& face = object.GetTriangle(i);
    const Point v0(face.p1), v1(face.p2), v2(face.p3);
    const double sizeX = std::max({v0.x, v1.x, v2.x}) - std::min({v0.x, v1.x, v2.x});
    const double sizeY = std::max({v0.y, v1.y, v2.y}) - std::min({v0.y, v1.y, v2.y});
    const double size = std::max(sizeX, sizeY);
    Point n(face.normal);
    if (n.z < 0) n = n * -1.0;
    // Height plays no part: with a minSize of 0.1, an upright face 0.05 wide and 10 high still
    // goes in as three points. A minSize of 0 sends such faces in whole, as no size is below it.
    if (minSize > size) {
      set->AddPoint(v0, n, false, false);
      set->AddPoint(v1, n, false, false);
      set->AddPoint(v2, n, false, false);
    } else {
      set->Add(v0, v1, v2, false);
    }
    node->Step();
    if (node->IsCancelled()) {
      // The set is the caller's own pointer, so this reset also makes BuildCLGeometry skip the
      // supports and the bucket build and return null.
      set.reset();
      return;
    }
  }
  node->Finish();
}

}  // namespace

// Objects are cloned rather than shared, so an edit to the copy does not reach the source. The
// base class is default-constructed and takes nothing from other.
CPolygonModel2::CPolygonModel2(const CPolygonModel2& other)
    : CGeometry(),
      is2d(other.is2d),
      extentsMin(other.extentsMin),
      extentsMax(other.extentsMax),
      extentsValid(other.extentsValid),
      supports(other.supports) {
  objects.reserve(other.objects.size());
  for (const auto& object : other.objects) objects.push_back(object->Clone());
}

CPolygonModel2::~CPolygonModel2() = default;

void CPolygonModel2::Transform(const RigidTransform& transform, bool forward) {
  for (auto& object : objects) object->Transform(transform, forward);
  // Supports are carried along here, whereas Translate, RotateObjects and Scale act on the objects
  // alone.
  for (PolygonSupport& support : supports) support.Transform(transform, forward);
  IncrementChangeCount();
  extentsValid = false;
}

std::shared_ptr<CGeometry> CPolygonModel2::Clone() const {
  return std::make_shared<CPolygonModel2>(*this);
}

Box3 CPolygonModel2::GetBoundingBox(bool skipSupports) const {
  Box3 box;
  for (const auto& object : objects) {
    // skipSupports leaves out both kinds: objects marked as support here, and the entries of the
    // supports list below.
    if (skipSupports && object->IsSupport()) continue;
    box.Extend(object->GetBounds());
  }
  if (!skipSupports)
    for (const PolygonSupport& support : supports) box.Extend(support.GetBounds());
  return box;
}

Box3 CPolygonModel2::GetTransformedBoundingBox(RigidTransform transform, bool skipSupports) const {
  Box3 box;
  for (const auto& object : objects) {
    if (skipSupports && object->IsSupport()) continue;
    // Goes through every face corner and maps it by the inverse of transform, so it costs a full
    // pass where GetBoundingBox can use the bounds an object keeps.
    box.Extend(object->GetTransformedBounds(transform));
  }
  if (!skipSupports)
    for (const PolygonSupport& support : supports)
      box.Extend(support.GetTransformedBounds(transform));
  return box;
}

std::shared_ptr<tv::cl_geometry> CPolygonModel2::BuildCLGeometry(
    double reach, double minSize, double tolerance, std::shared_ptr<tv::progress> progress) {
  // A throwaway progress stands in for a missing one, so the steps below need no null test.
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset();
  auto objectsNode = progress->AddChild();
  // One part for each object, so that Child(i) below belongs to objects[i].
  objectsNode->Split(GetObjectCount());
  auto indexNode = progress->AddChild();

  const int triangleCount = GetTriangleCount();
  // Supports count towards the box because they are added to the same set below.
  const Box3 box = GetTransformedBoundingBox(RigidTransform(), false);
  std::shared_ptr<tv::cl_geometry> set = makeClGeometry(box, triangleCount, tolerance, reach, true);

  for (int i = 0; i < GetObjectCount(); ++i)
    addObjectToCLGeometry(*objects[static_cast<size_t>(i)], set, minSize, objectsNode->Child(i));
  if (set)
    for (const PolygonSupport& support : supports) support.AddToCLGeometry(set);
  // A bucket build that did not finish leaves nothing to cut on.
  if (set && !set->Build(indexNode)) set.reset();
  progress->Finish();
  // Null when adding faces was cancelled, when no set could be made or when its build did not
  // finish; callers must test for it.
  return set;
}

std::shared_ptr<CAMGeometry> CPolygonModel2::GetCAMGeometry() {
  auto geometry = std::make_shared<polygon_geometry>();
  // The indexed mesh is made anew from the object's faces on each call, so later edits to the
  // model need a new call.
  for (const auto& object : objects) geometry->AddMesh(object->MakeIndexedObject());
  for (const PolygonSupport& support : supports) geometry->AddMeshCopy(supportSolidMesh(support));
  return geometry;
}

json_value CPolygonModel2::ToJson(double scale) const {
  json_value result;
  result.SetObject();
  result["type"].SetString("polygon");
  result["model"].SetArray();
  result["edges"].SetArray();
  result["check_surfaces"].SetArray();
  // Both references are taken after all three keys exist, so no key is added to result while they
  // are held. The edges array stays empty.
  json_value& model = result["model"];
  json_value& checkSurfaces = result["check_surfaces"];
  for (const auto& object : objects) {
    // Only objects are exported: those marked as support become check surfaces, and entries of the
    // supports list are not written.
    json_value& target = object->IsSupport() ? checkSurfaces : model;
    const int count = object->GetTriangleCount();
    for (int i = 0; i < count; ++i) target.Append(faceToJson(object->GetTriangle(i), scale));
  }
  return result;
}

bool CPolygonModel2::GetExtents(Point& min, Point& max) {
  if (!extentsValid) {
    Box3 box;
    // Copying the list holds a reference to each object while its bounds are worked out.
    const auto list = objects;
    for (const auto& object : list)
      if (!object->IsSupport()) box.Extend(object->GetTransformedBounds(RigidTransform()));
    // Without any object that counts, these are the corners of a box that was never extended, and
    // the call still returns true.
    extentsMax = box.GetMax();
    extentsMin = box.GetMin();
    extentsValid = true;
  }
  min = extentsMin;
  max = extentsMax;
  return true;
}

bool CPolygonModel2::Translate(const Point& offset) {
  for (auto& object : objects) object->Translate(offset.x, offset.y, offset.z);
  IncrementChangeCount();
  extentsValid = false;
  return true;
}

bool CPolygonModel2::RotateObjects(const Point& centre, double degrees, int axis) {
  for (auto& object : objects) {
    // Turning acts about the origin, so the centre is moved there first and back afterwards. With
    // centre (10, 0, 0) and 180 degrees about Z, the point (12, 0, 0) goes to (2, 0, 0), then (-2,
    // 0, 0), and ends at (8, 0, 0).
    object->Translate(-centre.x, -centre.y, -centre.z);
    if (axis == 0)
      object->RotateX(degrees);
    else if (axis == 1)
      object->RotateY(degrees);
    else
      object->RotateZ(degrees);
    object->Translate(centre.x, centre.y, centre.z);
  }
  OnModified();
  extentsValid = false;
  return true;
}

bool CPolygonModel2::RotateX(const Point& centre, double degrees) {
  return RotateObjects(centre, degrees, 0);
}
bool CPolygonModel2::RotateY(const Point& centre, double degrees) {
  return RotateObjects(centre, degrees, 1);
}
bool CPolygonModel2::RotateZ(const Point& centre, double degrees) {
  return RotateObjects(centre, degrees, 2);
}

bool CPolygonModel2::Scale(double sx, double sy, double sz) {
  // Scaling is about the origin, so an object away from it also shifts: with sx = 2 a corner at x
  // = 10 lands at 20.
  for (auto& object : objects) object->Scale(sx, sy, sz);
  IncrementChangeCount();
  extentsValid = false;
  return true;
}

void CPolygonModel2::AddObject(std::shared_ptr<tvPolygonObject> object) {
  // The object is shared, not cloned. A caller that keeps its pointer and edits the object
  // directly does not clear extentsValid.
  objects.push_back(std::move(object));
  IncrementChangeCount();
  extentsValid = false;
}

void CPolygonModel2::RemoveObject(int i) {
  // i must be a valid index, as nothing checks it; later objects move down by one.
  objects.erase(objects.begin() + i);
  extentsValid = false;
}

int CPolygonModel2::GetTriangleCount() const {
  int count = 0;
  for (const auto& object : objects) count += object->GetTriangleCount();
  return count;
}

void CPolygonModel2::ClearObjects() {
  objects.clear();
  IncrementChangeCount();
  extentsValid = false;
}

void CPolygonModel2::RemoveSupportObjects() {
  std::vector<std::shared_ptr<tvPolygonObject>> kept;
  // Works on objects marked as support and leaves the supports list alone. Moving empties the old
  // entries, which go away with the old list after the swap.
  for (auto& object : objects)
    if (!object->IsSupport()) kept.push_back(std::move(object));
  objects.swap(kept);
  extentsValid = false;
}

bool CPolygonModel2::CheckModels() {
  if (objects.empty()) return false;
  // CheckModel can drop faces, so triangle counts and bounds may change. Its result is ignored;
  // false from this method means only that there are no objects.
  for (auto& object : objects) object->CheckModel();
  IncrementChangeCount();
  extentsValid = false;
  return true;
}

void CPolygonModel2::ApplyPlacements() {
  // Each object works its placement into its coordinates and then resets the placement to a
  // default one.
  for (auto& object : objects) object->ApplyPlacement();
  IncrementChangeCount();
  extentsValid = false;
}

bool CPolygonModel2::AddSupport(PolygonSupport support, Box3 stockBox) {
  // The support is built against this model before it is stored, so a failed build leaves the list
  // and the change count as they were.
  if (!support.Build(*this, Box3(stockBox.GetMin(), stockBox.GetMax()))) return false;
  supports.push_back(std::move(support));
  IncrementChangeCount();
  return true;
}

PolygonSupport& CPolygonModel2::GetSupportForEdit(int i) {
  // Counted before the edit happens, since the model does not see what the caller does through the
  // reference. That reference must not be kept across calls that add or remove supports.
  IncrementChangeCount();
  return supports[static_cast<size_t>(i)];
}

void CPolygonModel2::RemoveSupport(int i) {
  supports.erase(supports.begin() + i);
  IncrementChangeCount();
  extentsValid = false;
}

void CPolygonModel2::ClearSupports() {
  supports.clear();
  IncrementChangeCount();
  extentsValid = false;
}

void CPolygonModel2::SetSupports(std::vector<PolygonSupport> list) {
  // Stored as given, without the build against this model that AddSupport makes.
  supports = std::move(list);
  IncrementChangeCount();
  extentsValid = false;
}

bool CPolygonModel2::RebuildSupports(Box3 stockBox) {
  bool ok = true;
  // Build stands before ok in the condition, so every support is rebuilt even after one has
  // failed. A support that fails stays in the list.
  for (PolygonSupport& support : supports) ok = support.Build(*this, stockBox) && ok;
  if (!supports.empty()) {
    IncrementChangeCount();
    extentsValid = false;
  }
  return ok;
}

bool CPolygonModel2::IntersectLine(const Point& a, const Point& b, Point& nearHit,
                                   Point& farHit) const {
  // a and b must differ, because t below is a fraction of this length.
  const double length = a.Distance(b);
  bool found = false;
  double tmin = 0, tmax = 0;
  for (const auto& object : objects) {
    const int count = object->GetTriangleCount();
    for (int i = 0; i < count; ++i) {
      const CFace2& face = object->GetTriangle(i);
      Point hit;
      if (!lineTriangleIntersection(Point(face.p1), Point(face.p2), Point(face.p3), a, b, hit))
        continue;
      const double toA = hit.Distance(a), toB = hit.Distance(b);
      double t = toA / length;
      // With a length of 10, a hit 4 from a towards b gives 0.4, and one 3 behind a, which is 13
      // from b, gives -0.3. The sign keeps hits behind a ordered before it.
      if (toB > length && toB > toA) t = -t;  // beyond a, away from b
      if (!found) {
        // The first hit fills both results, so a single hit is returned as near and far alike.
        // Without a hit neither is touched.
        nearHit = farHit = hit;
        tmin = tmax = t;
        found = true;
      } else if (t < tmin) {
        tmin = t;
        nearHit = hit;
      } else if (t > tmax) {
        tmax = t;
        farHit = hit;
      }
    }
  }
  return found;
}

bool CPolygonModel2::Serialize(json_value& value, int direction, PolygonListsOutsideTree* outside) {
  const int dir = normalisedDirection(direction);
  bool ok = value["is2d"].SerializeBool(dir, is2d);
  // The call comes before ok in each of these conditions, so a failed field does not keep the
  // later ones from being handled.
  ok = value["min"].SerializePoint(dir, extentsMin) && ok;
  ok = value["max"].SerializePoint(dir, extentsMax) && ok;

  json_value& supportList = value["supports"];
  json_value& objectList = value["objects"];
  if (dir == 1) {
    // Extents a later save could not write as numbers make the model unreadable.
    if (!isModelPoint(extentsMin) || !isModelPoint(extentsMax)) ok = false;
    // Both lists are emptied before reading, so a failed read leaves just the entries read before
    // the failure, not the old content.
    supports.clear();
    bool listOk = supportList.SerializeArray(1);
    for (int i = 0; listOk && i < supportList.Size(); ++i) {
      PolygonSupport support;
      listOk = support.Serialize(supportList.At(i), 1);
      if (listOk) supports.push_back(std::move(support));
    }
    ok = listOk && ok;

    objects.clear();
    listOk = objectList.SerializeArray(1);
    // Reading as part of a larger read: each object's part of the model's
    // progress is its part of the faces.
    std::function<bool(double)> whole;
    // Takes the caller's callback out so that each object can get a scaled one in its place. whole
    // is declared before restore and so outlives it, which the swap back needs.
    if (outside) whole.swap(outside->progress);
    struct Restore {  // the caller's progress is back however the loop is left
      PolygonListsOutsideTree* outside;
      std::function<bool(double)>& whole;
      ~Restore() {
        if (outside) outside->progress.swap(whole);
      }
    } restore{outside, whole};
    double facesBefore = 0, facesInAll = 0;
    std::vector<double> objectFaces;
    if (whole)
      for (int i = 0; listOk && i < objectList.Size(); ++i) {
        // Face lists taken while the text was decoded are found by the address of their array in
        // the tree. The added 1 gives an object without faces some weight and keeps the total
        // above zero.
        const auto taken = outside->faces.find(&objectList.At(i).Find("triangles"));
        objectFaces.push_back(taken != outside->faces.end() ? static_cast<double>(taken->second.list.size()) + 1 : 1.0);
        facesInAll += objectFaces.back();
      }
    for (int i = 0; listOk && i < objectList.Size(); ++i) {
      if (whole) {
        // With 9 and 29 faces the weights are 10 and 30, so the first object reports from 0 to
        // 0.25 and the second from 0.25 to 1.
        const double from = facesBefore / facesInAll, to = (facesBefore + objectFaces[i]) / facesInAll;
        facesBefore += objectFaces[i];
        outside->progress = [&whole, from, to](double part) { return whole(from + (to - from) * part); };
      }
      auto object = makePolygonObject(0);
      try {
        listOk = object->Serialize(objectList.At(i), 1, outside);
      } catch (const json_archive_error&) {
        listOk = false;  // a point without its coordinates
      }
      if (listOk) objects.push_back(std::move(object));
    }
    ok = listOk && ok;
  } else {
    supportList.SerializeArray(0);
    for (PolygonSupport& support : supports) {
      json_value item;
      item.SetObject();
      support.Serialize(item, 0);
      supportList.AppendOwned(new json_value(std::move(item)));
    }
    objectList.SerializeArray(0);
    for (auto& object : objects) {
      json_value item;
      item.SetObject();
      json_value* owned = new json_value(std::move(item));
      // Appended before it is filled, unlike the supports above: moving the value afterwards would
      // change the addresses under which the object registers its writers. Those writers read the
      // object's faces when they run, so the objects must stay alive until then.
      objectList.AppendOwned(owned);
      // The writers are keyed by where the lists stand in the tree.
      object->Serialize(*owned, 0, outside);
    }
  }
  return ok;
}
