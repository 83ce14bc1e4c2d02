// A relief as a triangle file (surface or closed solid) or a grey picture.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "camlib/GuiPlatform.h"
#include "camlib/ProgressBar.h"
#include "tolvane/ReliefModel.h"
#include "tv/FileWriter3d.h"
#include "tv/Exception.h"
#include "tv/str.h"
#include "tv/triangulate.h"

namespace {

const wchar_t* const kSaveErrorCaption = L"STL Save Error";

// Unit length, or zero for a degenerate triangle (a zero normal is valid in
// both file formats, and the file stays complete).
Point unitOrZero(Point n) {
  if (!n.TryMakeUnit()) return Point(0, 0, 0);
  return n;
}

// The triangle writer for a path, reporting open and write failures once.
class MeshFile {
public:
  // False for an extension other than STL or DXF (nothing written, nothing
  // shown) and when the file does not open (reported).
  bool Open(const std::string& path) {
    writer = tv::makeFileWriter3d(toWide(path));
    if (!writer) return false;
    if (!writer->Open(toWide(path).c_str())) {
      getGuiPlatform()->ShowMessage(L"Couldn't open file for writing", kSaveErrorCaption);
      writer.reset();
      return false;
    }
    return true;
  }
  void Add(const Point& a, const Point& b, const Point& c, const Point& normal) {
    if (!failed && !writer->AddTriangle(a, b, c, normal)) failed = true;
  }
  // Closes the file; false (reported) when any write failed.
  bool Close() {
    const bool closed = writer->Close();
    writer.reset();
    if (failed || !closed) {
      getGuiPlatform()->ShowMessage(L"Couldn't write the whole file; it is incomplete.",
                                    kSaveErrorCaption);
      return false;
    }
    return true;
  }
  ~MeshFile() {
    if (writer) writer->Close();
  }

private:
  std::shared_ptr<tv::FileWriter3d> writer;
  bool failed = false;
};

// One stage of the solid export's progress display; true unless cancelled.
class Stages {
public:
  explicit Stages(tvProgressBar* bar) : bar(bar) {
    if (bar) bar->Show();
  }
  void Start(int max, const std::wstring& label) {
    if (bar) bar->SetRange(0, max, label);
  }
  bool Update(int position) { return !bar || bar->Update(position); }

private:
  tvProgressBar* bar;
};

bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= 1e-8; }

// The triangulation hands out clockwise triangles; the solid's faces are
// ordered by their geometry instead, so that the top faces up, the back down
// and the walls outwards.
void faceUp(const Point& a, Point& b, Point& c, bool up) {
  const double z = (b - a).Cross(c - a).z;
  if (up ? z < 0 : z > 0) std::swap(b, c);
}

}  // namespace

bool tvReliefModel::SaveSurface(const std::string& path) {
  if (!grid) return false;
  MeshFile file;
  if (!file.Open(path)) return false;
  for (int32_t y = 0; y + 1 < GetHeight(); ++y)
    for (int32_t x = 0; x + 1 < GetWidth(); ++x) {
      const Point p00 = GetPoint(x, y), p10 = GetPoint(x + 1, y);
      const Point p11 = GetPoint(x + 1, y + 1), p01 = GetPoint(x, y + 1);
      file.Add(p00, p10, p11, unitOrZero((p10 - p00).Cross(p11 - p00)));
      file.Add(p00, p11, p01, unitOrZero((p11 - p00).Cross(p01 - p00)));
    }
  return file.Close();
}

bool tvReliefModel::SaveSolid(const std::string& path, tvProgressBar* progress) {
  if (!grid) return false;
  const int32_t w = GetWidth(), h = GetHeight();
  Stages stages(progress);
  // Pixel (x, y) at (x dx, y dy): the origin's x and y are left out.
  auto position = [&](int32_t x, int32_t y) { return Point(x * dx, y * dy, GetZ(x, y)); };
  std::vector<Point> front, back;

  stages.Start(h, L"Analyzing Relief");
  for (int32_t y = 0; y < h; ++y) {
    if (!stages.Update(y)) return false;
    for (int32_t x = 0; x < w; ++x) {
      const double z = GetZ(x, y);
      const bool edgeX = x == 0 || x == w - 1, edgeY = y == 0 || y == h - 1;
      bool keep = false, border = false;
      if (edgeX && edgeY) {
        keep = border = true;
      } else if (edgeX) {
        keep = border = !(nearlyEqual(GetZ(x, y - 1), z) && nearlyEqual(GetZ(x, y + 1), z));
      } else if (edgeY) {
        keep = border = !(nearlyEqual(GetZ(x - 1, y), z) && nearlyEqual(GetZ(x + 1, y), z));
      } else {
        // Dropped where the rows through the 3 x 3 neighbourhood fall by the
        // same step d and the column steps evenly by e.
        const double d = z - GetZ(x + 1, y), e = z - GetZ(x, y - 1);
        const double below = GetZ(x, y - 1), above = GetZ(x, y + 1);
        keep = std::fabs(GetZ(x - 1, y) - z - d) > 1e-5 ||
               std::fabs(GetZ(x - 1, y - 1) - below - d) > 1e-5 ||
               std::fabs(below - GetZ(x + 1, y - 1) - d) > 1e-5 ||
               std::fabs(GetZ(x - 1, y + 1) - above - d) > 1e-5 ||
               std::fabs(above - GetZ(x + 1, y + 1) - d) > 1e-5 ||
               std::fabs(above - z - e) > 1e-5;
      }
      if (keep) front.push_back(position(x, y));
      if (border) back.push_back(Point(x * dx, y * dy, 0));
    }
  }

  std::vector<DelaunayTriangle> frontTriangles, backTriangles;
  std::vector<DelaunayEdge> outline;
  int frontCount = 0, backCount = 0;
  auto triangulated = [](std::vector<Point>& points, std::vector<DelaunayTriangle>& triangles,
                         int& count, std::vector<DelaunayEdge>* hull) {
    try {
      return triangulate(points, triangles, count, hull) == kTriangulateOk;
    } catch (const tv::Exception&) {
      return false;
    }
  };
  stages.Start(100, L"Triangulating Front");
  const bool frontOk = triangulated(front, frontTriangles, frontCount, nullptr);
  if (!stages.Update(100)) return false;
  stages.Start(100, L"Triangulating Back");
  const bool backOk = triangulated(back, backTriangles, backCount, &outline);
  if (!stages.Update(100)) return false;
  if (!frontOk || !backOk) {
    getGuiPlatform()->ShowMessage(L"The relief is too small or too narrow to be saved as a solid.",
                                  kSaveErrorCaption);
    return false;
  }

  MeshFile file;
  if (!file.Open(path)) return false;
  stages.Start(frontCount, L"Writing Front");
  for (int i = 0; i < frontCount; ++i) {
    if (i % 200 == 0) stages.Update(i);
    const DelaunayTriangle& t = frontTriangles[static_cast<size_t>(i)];
    const Point a = front[static_cast<size_t>(t.p1)];
    Point b = front[static_cast<size_t>(t.p2)], c = front[static_cast<size_t>(t.p3)];
    faceUp(a, b, c, true);
    file.Add(a, b, c, unitOrZero((c - b).Cross(a - b)));
  }

  Point lo, hi;
  GetExtents(lo, hi);
  const double bottom = lo.z - 0.1;
  auto lowered = [bottom](Point p) {
    p.z = bottom;
    return p;
  };
  stages.Start(backCount, L"Writing back");
  for (int i = 0; i < backCount; ++i) {
    if (i % 200 == 0) stages.Update(i);
    const DelaunayTriangle& t = backTriangles[static_cast<size_t>(i)];
    const Point a = lowered(back[static_cast<size_t>(t.p1)]);
    Point b = lowered(back[static_cast<size_t>(t.p2)]), c = lowered(back[static_cast<size_t>(t.p3)]);
    faceUp(a, b, c, true);
    file.Add(c, b, a, unitOrZero((a - b).Cross(c - b)));
  }

  const Point middle((w - 1) * dx / 2, (h - 1) * dy / 2, 0);
  const int edges = static_cast<int>(outline.size());
  stages.Start(edges, L"Writing back");
  for (int i = 0; i < edges; ++i) {
    if (i % 200 == 0) stages.Update(i);
    Point pTop = back[static_cast<size_t>(outline[static_cast<size_t>(i)].p1)];
    Point qTop = back[static_cast<size_t>(outline[static_cast<size_t>(i)].p2)];
    // Outwards: away from the middle of the back plate, which is convex.
    const Point away = (pTop + qTop) / 2 - middle;
    if ((lowered(pTop) - lowered(qTop)).Cross(qTop - lowered(qTop)).Dot(away) < 0)
      std::swap(pTop, qTop);
    const Point p = lowered(pTop), q = lowered(qTop);
    const Point n = unitOrZero((p - q).Cross(qTop - q));
    file.Add(qTop, q, p, n);
    file.Add(pTop, qTop, p, n);
  }
  return file.Close();
}

ReliefImage reliefGridToImage(const ReliefGrid& grid,
                              const std::function<double(const ReliefPoint&)>& value) {
  const int32_t w = grid.GetWidth(), h = grid.GetHeight();
  if (w <= 0 || h <= 0) return ReliefImage();
  ReliefImage picture(w, h);
  double low = value(grid.GetCells().front()), high = low;
  for (const ReliefPoint& cell : grid.GetCells()) {
    const double v = value(cell);
    if (v < low) low = v;
    if (v > high) high = v;
  }
  if (low == high) return picture;
  const double scale = 255 / (high - low);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      double v = (value(grid.GetData(x, y)) - low) * scale;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      const uint8_t g = static_cast<uint8_t>(v);
      uint8_t* p = picture.Pixel(x, h - 1 - y);
      p[0] = p[1] = p[2] = g;
    }
  return picture;
}

bool tvReliefModel::SaveBitmap(const std::string& path) {
  if (!grid) return false;
  const ReliefImage picture = reliefGridToImage(*grid);
  if (!picture.IsOk()) return false;
  std::wstring error;
  if (!writeReliefImagePng(path, picture, &error)) {
    getGuiPlatform()->ShowError(error);
    return false;
  }
  return true;
}
