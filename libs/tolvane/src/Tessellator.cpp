#include "tolvane/Tessellator.h"

#include <GL/glu.h>

#include "FillCells.h"
#include "tv/Exception.h"

namespace {

GLUtesselator* glu(void* tess) { return static_cast<GLUtesselator*>(tess); }

// GLU takes every callback as a void (*)(void) and calls it with its own arguments.
template <typename F>
_GLUfuncptr callback(F* function) {
  return reinterpret_cast<_GLUfuncptr>(function);
}

}  // namespace

CTessellator& CTessellator::Instance() {
  static CTessellator instance;
  if (instance.m_tess == nullptr) instance.Init();
  return instance;
}

CTessellator::~CTessellator() {
  if (m_tess != nullptr) gluDeleteTess(glu(m_tess));
}

int CTessellator::Init() {
  if (m_tess == nullptr) {
    m_tess = gluNewTess();
    if (m_tess == nullptr) throw tv::Exception("Could not create the polygon tessellator.");
  }
  GLUtesselator* t = glu(m_tess);
  gluTessCallback(t, GLU_TESS_VERTEX, callback(&CTessellator::OnVertexCallback));
  gluTessCallback(t, GLU_TESS_BEGIN, callback(&CTessellator::OnBegin));
  gluTessCallback(t, GLU_TESS_COMBINE, callback(&CTessellator::OnCombine));
  // With an edge-flag callback the fill comes as independent triangles only.
  gluTessCallback(t, GLU_TESS_EDGE_FLAG, callback(&CTessellator::OnEdgeFlag));
  gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  return 1;
}

int CTessellator::SetWindingRule(int rule) {
  gluTessProperty(glu(m_tess), GLU_TESS_WINDING_RULE, rule);
  m_rule = rule;
  return 1;
}

// The contours are kept until EndPolygon, which decides how to fill them.
int CTessellator::BeginPolygon() {
  primitiveType = -1;
  m_callbackError = nullptr;
  m_pending.clear();
  return 1;
}

void CTessellator::FeedVertex(double x, double y, double z) {
  vertexRecords.push_back(std::make_unique<TessVertex>(TessVertex{x, y, z}));
  // GLU copies the coordinates; the record itself is handed back in callbacks.
  GLdouble coordinates[3] = {x, y, z};
  gluTessVertex(glu(m_tess), coordinates, vertexRecords.back().get());
}

void CTessellator::AddContour(CPolyline polyline) {
  polyline.Simplify(1e-4);
  if (polyline.Size() <= 2) return;
  if (polyline.Last() == polyline.First()) polyline.RemoveLast();
  FeedContour(polyline);
}

void CTessellator::FeedContour(const CPolyline& polyline) { m_pending.push_back(polyline); }

void CTessellator::AddContour(CPolylinef polyline) {
  polyline.Simplify(1e-4);
  if (polyline.Size() == 0) return;  // nothing to compare or feed
  if (polyline.Size() > 1 && polyline.Last() == polyline.First()) polyline.RemoveLast();
  m_pending.emplace_back(polyline);
}

int CTessellator::EndPolygon() {
  std::vector<CPolyline> contours = std::move(m_pending);
  m_pending.clear();
  Fill(contours);
  return 1;
}

void CTessellator::FillContours(std::vector<CPolyline>& contours) {
  BeginPolygon();
  Fill(contours);
}

void CTessellator::FillWhole(const std::vector<CPolyline>& contours) {
  GLUtesselator* t = glu(m_tess);
  gluTessBeginPolygon(t, nullptr);
  for (const CPolyline& c : contours) {
    gluTessBeginContour(t);
    for (const Point& p : c.m_points) FeedVertex(p.x, p.y, p.z);
    gluTessEndContour(t);
  }
  gluTessEndPolygon(t);
  primitivePoints.clear();
  primitiveType = -1;
  vertexRecords.clear();
}

void CTessellator::Fill(std::vector<CPolyline>& contours) {
  // Cells pay for a large flat fill under the odd rule, which the cells' own
  // fills add up to whatever the directions of the outlines.
  size_t points = 0;
  bool flat = true;
  const Point* first = nullptr;
  for (const CPolyline& c : contours) {
    points += c.m_points.size();
    for (const Point& p : c.m_points) {
      if (!first) first = &p;
      flat = flat && p.z == first->z;
    }
  }
  bool cut = false;
  if (m_rule == kWindingOdd && cellPoints > 0 && flat && points > 8 * static_cast<size_t>(cellPoints)) {
    std::vector<CPolyline> refined;
    std::vector<std::vector<CPolyline>> cells;
    cut = cutFillIntoCells(contours, cellPoints, refined, cells);
    if (cut) {
      for (const std::vector<CPolyline>& cell : cells) FillWhole(cell);
      contours = std::move(refined);
    }
  }
  if (!cut) FillWhole(contours);
  if (m_callbackError) {
    std::exception_ptr error = m_callbackError;
    m_callbackError = nullptr;
    std::rethrow_exception(error);
  }
}

void CTessellator::OnBegin(unsigned int type) {
  Instance().primitiveType = static_cast<int>(type);
}

void CTessellator::OnEdgeFlag(unsigned char flag) {
  Instance().edgeFlag = flag != 0 ? 1 : 0;
}

void CTessellator::OnVertexCallback(void* vertexData) {
  CTessellator& self = Instance();
  if (vertexData == nullptr) return;  // a combined vertex that could not be made
  try {
    self.OnVertex(*static_cast<const TessVertex*>(vertexData));
  } catch (...) {
    if (!self.m_callbackError) self.m_callbackError = std::current_exception();
  }
}

void CTessellator::OnVertex(const TessVertex& vertex) {
  primitivePoints.emplace_back(vertex.x, vertex.y, vertex.z);
  if (primitivePoints.size() == 3) {
    triangles.push_back(TessTriangle{{primitivePoints[0], primitivePoints[1], primitivePoints[2]}});
    primitivePoints.clear();
  }
}

// A new vertex where contours cross or vertices nearly meet; it carries only its
// position, so the weights are not used. Errors cannot cross GLU's C frames:
// they are kept and raised by EndPolygon.
void CTessellator::OnCombine(double coordinates[3], void* vertexData[4], float* /*weights*/,
                             void** outData) {
  CTessellator& self = Instance();
  *outData = nullptr;
  try {
    if (vertexData == nullptr)
      throw tv::Exception(tv::assertionMessage("vertex_data", __FILE__, __LINE__));
    self.vertexRecords.push_back(
        std::make_unique<TessVertex>(TessVertex{coordinates[0], coordinates[1], coordinates[2]}));
    *outData = self.vertexRecords.back().get();
  } catch (...) {
    if (!self.m_callbackError) self.m_callbackError = std::current_exception();
  }
}
