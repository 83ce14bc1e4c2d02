// Reading DXF drawings as the 2-D import does: the file read, every curve
// flattened within the reader's tolerance, the pieces joined per layer and
// across layers. One a nest sheet of small parts (rounded panels of bulged
// LWPOLYLINEs with four holes, an ellipse and a closed periodic spline each,
// and a frame of ARCs on four layers); one a few large curves (circles of
// R1000 and R300, a 2000 x 1000 ellipse, a 2000 mm panel whose edge bows on a
// radius of 10 m). The argument is the number of parts, or of copies of the
// large curves. The nest sheet is also read written in metres, whose curves
// are flattened within the same millimetres. One more a sheet of letters drawn
// as SPLINEs of degree 2, as outline fonts give them (a "D" with sharp corners
// and an "O"), with a rational circle R500 among every 100 letters; its
// argument is the number of letters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PrivateTempFile.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/DxfReader.h"

namespace {

// A drawing unit: its $INSUNITS code, the millimetres in one, and the decimals
// that keep a micrometre.
struct Unit {
  int code;
  double mm;
  int decimals;
};
constexpr Unit kMillimetres{4, 1.0, 6};
constexpr Unit kMetres{6, 1000.0, 9};

std::string num(double v, int decimals = 6) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A length in millimetres written in the unit.
std::string len(double mm, const Unit& u) { return num(mm / u.mm, u.decimals); }

std::string lw(const std::vector<std::pair<double, double>>& points, const std::vector<double>& bulges,
               const Unit& u = kMillimetres) {
  std::string s = "0\nLWPOLYLINE\n8\n0\n100\nAcDbPolyline\n90\n" + std::to_string(points.size()) + "\n70\n1\n";
  for (size_t i = 0; i < points.size(); ++i) {
    s += "10\n" + len(points[i].first, u) + "\n20\n" + len(points[i].second, u) + "\n";
    if (bulges[i] != 0) s += "42\n" + num(bulges[i]) + "\n";
  }
  return s;
}

std::string circle(double x, double y, double r, const Unit& u = kMillimetres) {
  return "0\nCIRCLE\n8\n0\n10\n" + len(x, u) + "\n20\n" + len(y, u) + "\n30\n0\n40\n" + len(r, u) + "\n";
}

std::string ellipse(double x, double y, double mx, double my, double ratio, const Unit& u = kMillimetres) {
  return "0\nELLIPSE\n8\n0\n100\nAcDbEllipse\n10\n" + len(x, u) + "\n20\n" + len(y, u) + "\n30\n0\n11\n" +
         len(mx, u) + "\n21\n" + len(my, u) + "\n31\n0\n40\n" + num(ratio) + "\n41\n0\n42\n6.28318531\n";
}

std::string arc(double x, double y, double r, double a0, double a1, const std::string& layer,
                const Unit& u = kMillimetres) {
  return "0\nARC\n8\n" + layer + "\n10\n" + len(x, u) + "\n20\n" + len(y, u) + "\n30\n0\n40\n" + len(r, u) +
         "\n50\n" +
         num(a0) + "\n51\n" + num(a1) + "\n";
}

// A closed periodic cubic through twelve points round (x, y), wrapped by three.
std::string periodicSpline(double x, double y, double r, const Unit& u = kMillimetres) {
  const int unique = 12, degree = 3, count = unique + degree;
  std::string s = "0\nSPLINE\n8\n0\n100\nAcDbSpline\n70\n11\n71\n3\n72\n" + std::to_string(count + degree + 1) +
                  "\n73\n" + std::to_string(count) + "\n74\n0\n";
  for (int k = 0; k < count + degree + 1; ++k) s += "40\n" + std::to_string(k) + "\n";
  for (int i = 0; i < count; ++i) {
    const double a = 2 * 3.141592653589793 * (i % unique) / unique, f = i % 2 ? 0.8 : 1.0;
    s += "10\n" + len(x + r * f * std::cos(a), u) + "\n20\n" + len(y + r * f * std::sin(a), u) + "\n30\n0\n";
  }
  return s;
}

std::string splineEntity(int degree, const std::vector<double>& knots,
                         const std::vector<std::pair<double, double>>& ctrl, const std::vector<double>& weights) {
  std::string s = "0\nSPLINE\n8\n0\n100\nAcDbSpline\n70\n8\n71\n" + std::to_string(degree) + "\n72\n" +
                  std::to_string(knots.size()) + "\n73\n" + std::to_string(ctrl.size()) + "\n74\n0\n";
  for (double k : knots) s += "40\n" + num(k) + "\n";
  for (const auto& [x, y] : ctrl) s += "10\n" + num(x) + "\n20\n" + num(y) + "\n30\n0\n";
  for (double w : weights) s += "41\n" + num(w) + "\n";
  return s;
}

// A closed outline of quadratic segments (on-curve and off-curve points in
// turn, 1 high) at (x, y), `height` high, with a double knot at every
// on-curve point.
std::string quadLetter(const std::vector<std::pair<double, double>>& onOff, double x, double y, double height) {
  std::vector<std::pair<double, double>> ctrl;
  for (const auto& [u, v] : onOff) ctrl.emplace_back(x + u * height, y + v * height);
  ctrl.push_back(ctrl.front());
  const int segments = static_cast<int>(onOff.size()) / 2;
  std::vector<double> knots = {0, 0, 0};
  for (int k = 1; k < segments; ++k) knots.insert(knots.end(), {double(k), double(k)});
  knots.insert(knots.end(), {double(segments), double(segments), double(segments)});
  return splineEntity(2, knots, ctrl, {});
}

// A circle as four rational quarters of degree 2.
std::string rationalCircle(double x, double y, double r) {
  const double h = std::sqrt(0.5);
  return splineEntity(2, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                      {{x + r, y}, {x + r, y + r}, {x, y + r}, {x - r, y + r}, {x - r, y}, {x - r, y - r},
                       {x, y - r}, {x + r, y - r}, {x + r, y}},
                      {1, h, 1, h, 1, h, 1, h, 1});
}

std::string drawing(const std::string& entities, const Unit& u = kMillimetres) {
  return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + std::to_string(u.code) +
         "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// Parts 120 x 70 on a 130 x 80 pitch, rows of 20.
std::string nestSheet(int parts, const Unit& u = kMillimetres) {
  std::string e;
  const double q = std::tan(3.141592653589793 / 8);  // a quarter turn
  for (int k = 0; k < parts; ++k) {
    const double x = (k % 20) * 130.0, y = (k / 20) * 80.0;
    e += lw({{x + 5, y}, {x + 115, y}, {x + 120, y + 5}, {x + 120, y + 65}, {x + 115, y + 70}, {x + 5, y + 70},
             {x, y + 65}, {x, y + 5}},
            {0, q, 0, q, 0, q, 0, q}, u);
    for (const auto& [hx, hy] : std::vector<std::pair<double, double>>{{10, 10}, {110, 10}, {110, 60}, {10, 60}})
      e += circle(x + hx, y + hy, 3, u);
    e += ellipse(x + 35, y + 35, 15, 0, 0.5, u);
    e += periodicSpline(x + 80, y + 35, 12, u);
    for (int a = 0; a < 4; ++a) e += arc(x + 60, y + 15, 6, 90 * a, 90 * (a + 1), "L" + std::to_string(a), u);
  }
  return drawing(e, u);
}

std::string largeCurves(int copies) {
  std::string e;
  for (int k = 0; k < copies; ++k) {
    const double x = k * 2500.0;
    e += circle(x + 1000, 1000, 1000) + circle(x + 1000, 1000, 300);
    e += ellipse(x + 1000, 3000, 1000, 0, 0.5);
    e += lw({{x, 4000}, {x + 2000, 4000}, {x + 2000, 5000}, {x, 5000}}, {0, 0, 0.0501205916261, 0});
  }
  return drawing(e);
}

// Letters 10 mm high on a 12 mm pitch, rows of 50.
std::string splineSheet(int letters) {
  static const std::vector<std::pair<double, double>> d = {
      {0, 0}, {0, 0.5}, {0, 1}, {0.2, 1}, {0.4, 1}, {0.7, 1}, {0.7, 0.5}, {0.7, 0}, {0.4, 0}, {0.2, 0}};
  static const std::vector<std::pair<double, double>> o = {
      {0.35, 0}, {0.6, 0}, {0.65, 0.25}, {0.7, 0.5}, {0.7, 0.75}, {0.68, 1}, {0.35, 1}, {0.02, 1}, {0, 0.75},
      {0, 0.5}, {0, 0.25}, {0.1, 0}};
  std::string e;
  for (int k = 0; k < letters; ++k) {
    e += quadLetter(k % 2 ? o : d, (k % 50) * 12.0, (k / 50) * 12.0, 10);
    if (k % 100 == 99) e += rationalCircle(300, 2000.0 + 1100 * (k / 100), 500);
  }
  return drawing(e);
}

void readDrawing(benchmark::State& state, const std::string& text) {
  PrivateTempFile file("tv_bench_dxfread", ".dxf");
  std::ofstream(file.Path(), std::ios::binary) << text;
  size_t points = 0, outlines = 0;
  for (auto _ : state) {
    DrawingOutlines out;
    gatherDxfOutlines(file.Path(), out);
    points = 0;
    for (const CPolyline& p : out.closed) points += static_cast<size_t>(p.Size());
    outlines = out.closed.size();
    benchmark::DoNotOptimize(out.closed.data());
  }
  state.counters["outlines"] = static_cast<double>(outlines);
  state.counters["points"] = static_cast<double>(points);
  // The points the reader flattened the curves into, before joining and simplifying.
  CDxfReader reader(true);
  reader.ReadFile(file.Path());
  size_t read = 0;
  for (const DxfLayer& layer : reader.GetLayers())
    for (const CPolyline& p : layer.polylines) read += static_cast<size_t>(p.Size());
  state.counters["read"] = static_cast<double>(read);
}

void BM_DxfReadNestSheet(benchmark::State& state) {
  readDrawing(state, nestSheet(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DxfReadNestSheet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DxfReadNestSheetMetres(benchmark::State& state) {
  readDrawing(state, nestSheet(static_cast<int>(state.range(0)), kMetres));
}
BENCHMARK(BM_DxfReadNestSheetMetres)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DxfReadLargeCurves(benchmark::State& state) {
  readDrawing(state, largeCurves(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DxfReadLargeCurves)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DxfReadSplineSheet(benchmark::State& state) {
  readDrawing(state, splineSheet(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DxfReadSplineSheet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A perforated plate, as gen_holes_arcs.py writes it: a square outline and
// `holes` CIRCLEs of R1 mm on a 3 mm pitch, in millimetres.
std::string holePlate(int holes) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  const double w = side * 3.0 + 3;
  std::string e = lw({{0, 0}, {w, 0}, {w, w}, {0, w}}, {0, 0, 0, 0});
  e.reserve(static_cast<size_t>(holes) * 48);
  for (int k = 0; k < holes; ++k)
    e += "0\nCIRCLE\n8\n0\n10\n" + num(3 + (k / side) * 3.0) + "\n20\n" + num(3 + (k % side) * 3.0) +
         "\n40\n1.0\n";
  return drawing(e);
}

void BM_DxfReadHolePlate(benchmark::State& state) {
  readDrawing(state, holePlate(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DxfReadHolePlate)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
