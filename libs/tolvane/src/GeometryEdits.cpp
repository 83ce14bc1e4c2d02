#include "tolvane/GeometryEdits.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "camlib/UndoRecords.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"

namespace {

using DocRef = std::weak_ptr<CTolvaneDoc>;

std::shared_ptr<undo::tvUndo> makeRecord(const wchar_t* name, std::function<bool()> fn) {
  return makeUndoFunction(translateJobText(name), std::move(fn));
}

// Program zero at the stock's minimum X, minimum Y and top Z.
void setDefaultZeroModes(CJob& job) { job.SetProgramZero(0, 0, 1); }

std::shared_ptr<CStock> stockFittedToModel(CTolvaneDoc& doc) {
  RigidTransform identity;
  identity.SetIdentity();
  const Box3 box = doc.GetGeometry()->GetTransformedBoundingBox(identity, true);
  return doc.GetJob()->GetStock()->FromBox(box);
}

void scalePolylines(std::vector<CPolyline>& lines, double sx, double sy, double sz) {
  for (auto& line : lines)
    for (auto& p : line.m_points) {
      p.x *= sx;
      p.y *= sy;
      p.z *= sz;
    }
}

// The document's polygon model, the one kind of geometry that has holding
// tabs; null for any other.
std::shared_ptr<CPolygonModel2> tabbedModel(CTolvaneDoc& doc) {
  return std::dynamic_pointer_cast<CPolygonModel2>(doc.GetGeometry());
}

// The holding tabs of the document's model; empty for any other geometry.
std::vector<PolygonSupport> tabsOf(CTolvaneDoc& doc) {
  if (auto model = tabbedModel(doc)) return model->GetSupports();
  return {};
}

// Puts the tabs back as they were before an edit (its undo); nothing when the
// model had none then and has none now.
void putBackTabs(CTolvaneDoc& doc, const std::vector<PolygonSupport>& tabs) {
  auto model = tabbedModel(doc);
  if (!model || (tabs.empty() && model->GetSupportCount() == 0)) return;
  model->SetSupports(tabs);
}

// An edit that cannot keep a tab level and whole: the tabs go.
void removeTabs(CTolvaneDoc& doc) {
  auto model = tabbedModel(doc);
  if (model && model->GetSupportCount() > 0) model->ClearSupports();
}

// A move or a turn about Z carries the tabs with the part.
void moveTabs(CTolvaneDoc& doc, const RigidTransform& motion) {
  auto model = tabbedModel(doc);
  if (!model) return;
  for (int i = 0; i < model->GetSupportCount(); ++i) model->GetSupportForEdit(i).Move(motion);
}

// After the stock was fitted to a turned part, a tab whose stock-side end the
// turn carried beyond the new stock is brought back to its edge. Where that
// edge lies on the part (a stock fitted to the part's box meets it there),
// the tab would run wholly in the part and hold nothing: it goes.
void keepTabsInStock(CTolvaneDoc& doc) {
  auto model = tabbedModel(doc);
  auto stock = doc.GetJob()->GetStock();
  if (!model || !stock) return;
  const Box3 box = stock->GetBounds();
  for (int i = model->GetSupportCount() - 1; i >= 0; --i) {
    if (box.ContainsXY(model->GetSupport(i).GetStart())) continue;
    model->GetSupportForEdit(i).CutStartTo(box);
    if (!supportStartsOffPart(*model, model->GetSupport(i))) model->RemoveSupport(i);
  }
}

// A turn by a whole number of revolutions changes nothing.
bool turns(double degrees) { return std::fmod(degrees, 360.0) != 0; }

using RotateFn = bool (CGeometry::*)(const Point&, double);

std::shared_ptr<undo::tvUndo> rotateGeometry(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                             double degrees, RotateFn rotate, const wchar_t* name) {
  const std::shared_ptr<CStock> oldStock = doc->GetJob()->GetStock();
  const std::vector<PolygonSupport> oldTabs = tabsOf(*doc);
  (doc->GetGeometry().get()->*rotate)(centre, degrees);
  if (rotate == &CGeometry::RotateZAndNotify) {
    // The objects' own turn about Z (tvPolygonObject::RotateZ), about the centre.
    RigidTransform motion;
    motion.SetRotation(Point(0, 0, 1), DegreesToRadians(degrees));
    motion.SetTranslation(centre - motion.Apply(centre));
    moveTabs(*doc, motion);
  } else if (turns(degrees)) {
    removeTabs(*doc);
  }
  fitStockToGeometry(doc);
  keepTabsInStock(*doc);
  DocRef ref = doc;
  const Point c = centre;
  return makeRecord(name, [ref, c, degrees, rotate, oldStock, oldTabs]() {
    auto d = ref.lock();
    if (!d) return false;
    (d->GetGeometry().get()->*rotate)(c, -degrees);
    putBackTabs(*d, oldTabs);
    d->GetJob()->SetStock(oldStock);
    return true;
  });
}

}  // namespace

std::shared_ptr<undo::tvUndo> setStockWithUndo(std::shared_ptr<CTolvaneDoc> doc,
                                               std::shared_ptr<CStock> stock) {
  const std::shared_ptr<CStock> oldStock = doc->GetJob()->GetStock();
  doc->GetJob()->SetStock(stock);
  DocRef ref = doc;
  return makeRecord(L"SetStock", [ref, oldStock]() {
    auto d = ref.lock();
    if (!d) return false;
    d->GetJob()->SetStock(oldStock);
    return true;
  });
}

std::shared_ptr<undo::tvUndo> fitStockToGeometry(std::shared_ptr<CTolvaneDoc> doc) {
  return setStockWithUndo(doc, stockFittedToModel(*doc));
}

std::shared_ptr<undo::tvUndo> fitStockAndZeroToGeometry(std::shared_ptr<CTolvaneDoc> doc) {
  const std::shared_ptr<CStock> stock = stockFittedToModel(*doc);
  auto record = setStockWithUndo(doc, stock);
  auto job = doc->GetJob();
  setDefaultZeroModes(*job);
  job->SetMaxDepth(stock->GetBounds().GetSize().z);
  return record;
}

void scaleDocument(std::shared_ptr<CTolvaneDoc> doc, double sx, double sy, double sz) {
  doc->GetGeometry()->ScaleAndNotify(sx, sy, sz);
  auto job = doc->GetJob();
  job->SetStock(job->GetStock()->ScaledAboutCenter(sx, sy, sz));
  scalePolylines(job->GetBoundaryPolylines(), sx, sy, sz);
  scalePolylines(job->GetExclusionPolylines(), sx, sy, sz);
}

std::shared_ptr<undo::tvUndo> scaleGeometry(std::shared_ptr<CTolvaneDoc> doc, double sx, double sy,
                                            double sz) {
  const std::vector<PolygonSupport> oldTabs = tabsOf(*doc);
  // A scaled tab would no longer be the size asked for, nor level when the
  // factors differ: the tabs go unless nothing changes size.
  if (sx != 1 || sy != 1 || sz != 1) removeTabs(*doc);
  scaleDocument(doc, sx, sy, sz);
  const std::shared_ptr<undo::tvUndo> fit = fitStockToGeometry(doc);
  setDefaultZeroModes(*doc->GetJob());
  DocRef ref = doc;
  return makeRecord(L"Scale Geometry", [ref, sx, sy, sz, fit, oldTabs]() {
    auto d = ref.lock();
    if (!d) return false;
    fit->Undo();  // back to the stock the scaling made
    scaleDocument(d, 1.0 / sx, 1.0 / sy, 1.0 / sz);
    putBackTabs(*d, oldTabs);
    return true;
  });
}

std::shared_ptr<undo::tvUndo> translateGeometry(std::shared_ptr<CTolvaneDoc> doc, Point offset) {
  const std::vector<PolygonSupport> oldTabs = tabsOf(*doc);
  doc->GetGeometry()->TranslateAndNotify(offset);
  RigidTransform motion;
  motion.SetTranslation(offset);
  moveTabs(*doc, motion);
  auto job = doc->GetJob();
  job->SetStock(job->GetStock()->Translated(offset));
  setDefaultZeroModes(*job);
  DocRef ref = doc;
  return makeRecord(L"Translate Geometry", [ref, offset, oldTabs]() {
    auto d = ref.lock();
    if (!d) return false;
    const Point back = offset * -1.0;
    d->GetGeometry()->TranslateAndNotify(back);
    putBackTabs(*d, oldTabs);
    auto j = d->GetJob();
    j->SetStock(j->GetStock()->Translated(back));
    return true;
  });
}

std::shared_ptr<undo::tvUndo> rotateGeometryX(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                              double degrees) {
  return rotateGeometry(doc, centre, degrees, &CGeometry::RotateXAndNotify, L"Rotate X Geometry");
}

std::shared_ptr<undo::tvUndo> rotateGeometryY(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                              double degrees) {
  return rotateGeometry(doc, centre, degrees, &CGeometry::RotateYAndNotify, L"Rotate Y Geometry");
}

std::shared_ptr<undo::tvUndo> rotateGeometryZ(std::shared_ptr<CTolvaneDoc> doc, const Point& centre,
                                              double degrees) {
  return rotateGeometry(doc, centre, degrees, &CGeometry::RotateZAndNotify, L"Rotate Z Geometry");
}

bool resetJobForGeometry(std::shared_ptr<CTolvaneDoc> doc, Dimension retractHeight) {
  if (!doc) return false;
  auto job = doc->GetJob();
  job->ClearOperations();
  job->GetBoundaryPolylines().clear();
  job->GetExclusionPolylines().clear();
  const Box3 box = doc->GetGeometry()->GetBoundingBox(true);
  const std::shared_ptr<CStock> oldStock = job->GetStock();
  const std::shared_ptr<CStock> stock =
      oldStock ? oldStock->FromBox(box) : makeRectStock(box.GetMin(), box.GetMax());
  // A new part starts as a first open does: a three-axis job with one setup.
  // A flip or quick flip job's sides and block were made for the old part.
  if (!job->IsThreeAxis() || job->GetSetupCount() != 1) job->Reset();
  job->SetStock(stock);
  setDefaultZeroModes(*job);
  job->SetMaxDepth(stock->GetBounds().GetSize().z);
  job->SetRetractHeight(retractHeight.ValueIn(doc->GetUnits() == 1));
  doc->ClearUndo();
  return true;
}

void setDocumentGeometry(std::shared_ptr<CTolvaneDoc> doc, std::shared_ptr<CGeometry> geometry) {
  if (doc) doc->SetGeometry(std::move(geometry));
}
