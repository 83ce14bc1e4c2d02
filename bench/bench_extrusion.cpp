// Extruding a large drawing, as the 2-D import does once its outlines are
// gathered: a sheet of separate 0.5 mm squares, each drawn as four LINEs and
// joined into an outline, made into the slab model (fill, walls, nesting,
// feature edges). The argument is the number of squares.
// Also one long outline of many equal features, the whole way from the file
// to the slab: a comb of 0.1 mm teeth, 1 mm high, on a 10 mm bar, written as
// one closed LWPOLYLINE in millimetres; the argument is its vertex count.
// Counters: the seconds of each step (reading, range check, extrusion) in the
// last iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PrivateTempFile.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/DxfReader.h"
#include "tolvane/PolygonModel2.h"

namespace {

// Four LINEs per square, squares on a 1 mm pitch in rows of 500.
std::vector<CPolyline> squareOutlines(int squares) {
  DxfLayer layer;
  layer.layer = "0";
  const auto line = [&](double x0, double y0, double x1, double y1) {
    CPolyline p;
    p.Add(x0, y0, 0);
    p.Add(x1, y1, 0);
    layer.polylines.push_back(std::move(p));
  };
  for (int k = 0; k < squares; ++k) {
    const double x = (k % 500) * 1.0, y = (k / 500) * 1.0, s = 0.5;
    line(x, y, x + s, y);
    line(x + s, y, x + s, y + s);
    line(x + s, y + s, x, y + s);
    line(x, y + s, x, y);
  }
  std::vector<CPolyline> closed, open;
  chainDxfLayers({layer}, dxfJoinTolerance(true, true), closed, open,
                 dxfSimplifyTolerance(CDxfReader::kCurveToleranceMM));
  return closed;
}

void BM_ExtrudeSquares(benchmark::State& state) {
  const std::vector<CPolyline> closed = squareOutlines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto model = makeExtrudedModel(closed, 3.0);
    benchmark::DoNotOptimize(model.get());
  }
  state.counters["outlines"] = static_cast<double>(closed.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtrudeSquares)->Arg(3125)->Arg(25000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The comb as a DXF text: (0, -10), then the tips and roots 0.1 mm apart
// along x, alternately at y = 1 and y = 0, then down to the bar again.
std::string combDxf(int vertices) {
  std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLWPOLYLINE\n8\n0\n100\nAcDbPolyline\n90\n" +
      std::to_string(vertices) + "\n70\n1\n";
  const auto vertex = [&s](double x, double y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "10\n%.6f\n20\n%.6f\n", x, y);
    s += buf;
  };
  const int teeth = vertices - 2;
  vertex(0, -10);
  for (int i = 0; i < teeth; ++i) vertex(i * 0.1, i % 2);
  vertex((teeth - 1) * 0.1, -10);
  return s + "0\nENDSEC\n0\nEOF\n";
}

// A closed LWPOLYLINE of 240 vertices 1 mm apart in a row, every segment with
// bulge 1e6: each is an arc of almost a whole turn on a radius of some
// hundreds of metres (the closing one of tens of kilometres), drawn with as
// many points as the reader allows. Read only: its overlapping turns are no
// outline to fill.
std::string fullTurnBulgesDxf() {
  constexpr int kVertices = 240;
  std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLWPOLYLINE\n8\n0\n100\nAcDbPolyline\n90\n" +
      std::to_string(kVertices) + "\n70\n1\n";
  for (int i = 0; i < kVertices; ++i) s += "10\n" + std::to_string(i) + "\n20\n0\n42\n1000000\n";
  return s + "0\nENDSEC\n0\nEOF\n";
}

// From the file to the slab, as the 2-D import does it; the steps timed apart.
void readAndExtrude(benchmark::State& state, const std::string& text) {
  PrivateTempFile file("tv_bench_long_outline", ".dxf");
  std::ofstream(file.Path(), std::ios::binary) << text;
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  double read = 0, check = 0, extrude = 0;
  size_t points = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    DrawingOutlines drawing;
    gatherDxfOutlines(file.Path(), drawing);
    const Clock::time_point t1 = Clock::now();
    const ExtrusionRange range = checkExtrusionRange(drawing.closed, 0);
    const Clock::time_point t2 = Clock::now();
    auto model = range == ExtrusionRange::Fits ? makeExtrudedModel(drawing.closed, 3.0) : nullptr;
    const Clock::time_point t3 = Clock::now();
    if (!model) state.SkipWithError("the drawing was not extruded");
    benchmark::DoNotOptimize(model.get());
    read = seconds(t0, t1);
    check = seconds(t1, t2);
    extrude = seconds(t2, t3);
    points = 0;
    for (const CPolyline& p : drawing.closed) points += static_cast<size_t>(p.Size());
  }
  state.counters["read_s"] = read;
  state.counters["check_s"] = check;
  state.counters["extrude_s"] = extrude;
  state.counters["points"] = static_cast<double>(points);
}

void BM_CombReadAndExtrude(benchmark::State& state) {
  readAndExtrude(state, combDxf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CombReadAndExtrude)->Arg(10003)->Arg(40003)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullTurnBulgesRead(benchmark::State& state) {
  PrivateTempFile file("tv_bench_bulges", ".dxf");
  std::ofstream(file.Path(), std::ios::binary) << fullTurnBulgesDxf();
  size_t points = 0;
  for (auto _ : state) {
    DrawingOutlines drawing;
    gatherDxfOutlines(file.Path(), drawing);
    points = 0;
    for (const CPolyline& p : drawing.closed) points += static_cast<size_t>(p.Size());
    benchmark::DoNotOptimize(drawing.closed.data());
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_FullTurnBulgesRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
