// Reading SVG drawings as the 2-D import does: the text parsed, every path
// flattened, turned over and sorted. One a noisy seven-lobed outline of many
// points drawn as a filled path; one a sheet of small closed triangles styled by
// classes, inline styles and inherited fills; one a sheet of small separate
// circles, every tenth drawn twice (the repeats are found and dropped). The
// argument is the point or shape count. Two pairs of sizes 4x apart match a
// style rule of many classes against paths of many classes. Two drawings of a
// few KB whose curves need more points than one drawing may take: arcs of a
// radius near the end of float range, and cubics 100,000 pixels across.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "tolvane/SvgDocument.h"
#include "tolvane/SvgImport.h"
#include "tv/Exception.h"

namespace {

std::string lobedOutline(int points) {
  std::string d = "M";
  for (int i = 0; i < points; ++i) {
    const double a = 2 * 3.14159265358979 * i / points;
    const double r = 100 + 30 * std::sin(7 * a) + 0.5 * std::sin(997.0 * a);
    d += " " + std::to_string(150 + r * std::cos(a)) + " " + std::to_string(150 + r * std::sin(a));
  }
  return "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='300'><path d='" + d + "'/></svg>";
}

std::string styledTriangles(int shapes) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='800'>"
                    "<style>.a{fill:#222} .b{fill:none;stroke:#000} path.c{fill:red} #t7{fill:blue}</style>"
                    "<g fill='none'>";
  static const char* const looks[] = {"class='a'", "class='b c'", "style='fill:#333'", "", "id='t7'"};
  for (int k = 0; k < shapes; ++k) {
    const int x = (k % 100) * 8, y = (k / 100) * 8;
    svg += "<path " + std::string(looks[k % 5]) + " d='M" + std::to_string(x) + " " + std::to_string(y) +
           " h5 l-2 5 z'/>";
  }
  return svg + "</g></svg>";
}

std::string smallCircles(int circles) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='3200' height='3200'>";
  for (int k = 0; k < circles; ++k) {
    const std::string at = "cx='" + std::to_string((k % 400) * 8 + 4) + "' cy='" + std::to_string((k / 400) * 8 + 4) + "'";
    svg += "<circle " + at + " r='3'/>";
    if (k % 10 == 0) svg += "<circle " + at + " r='3'/>";
  }
  return svg + "</svg>";
}

// One style rule of `k` classes and `paths` paths of `m` classes each (the
// shape of svg_class_rules_32k.svg).
std::string classRules(int k, int m, int paths) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><style>";
  for (int i = 0; i < k; ++i) svg += ".a";
  svg += "{display:inline}</style>";
  std::string classes;
  for (int i = 0; i < m; ++i) classes += "b ";
  for (int i = 0; i < paths; ++i) svg += "<path class='" + classes + "a' d='M0 0h1v1z'/>";
  return svg + "</svg>";
}

void importText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::vector<CPolyline> closed, open;
    importSvgDocument(SvgDocument::FromText(text), closed, open);
    benchmark::DoNotOptimize(closed.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SvgImportLobedOutline(benchmark::State& state) {
  importText(state, lobedOutline(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SvgImportLobedOutline)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SvgImportStyledShapes(benchmark::State& state) {
  importText(state, styledTriangles(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SvgImportStyledShapes)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_SvgImportSmallCircles(benchmark::State& state) {
  importText(state, smallCircles(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SvgImportSmallCircles)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A rule of n classes against a path of n classes: 16 and 64 KB.
void BM_SvgClassRulesOneRule(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  importText(state, classRules(n, n, 1));
}
BENCHMARK(BM_SvgClassRulesOneRule)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// A rule of the most classes read (32) against n paths of 32 classes each.
void BM_SvgClassRulesManyPaths(benchmark::State& state) {
  importText(state, classRules(32, 32, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SvgClassRulesManyPaths)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

// The path of `count` curves that go there and back; argument 0 arcs, 1 cubics.
void BM_SvgImportOverBudget(benchmark::State& state) {
  const bool cubics = state.range(0) == 1;
  std::string d = "M0 0";
  for (int i = 0; i < (cubics ? 1000 : 1300); ++i)
    d += cubics ? (i % 2 ? " C1e5 -1e5 0 -1e5 0 0" : " C0 1e5 1e5 1e5 1e5 0")
                : (i % 2 ? " A3e38 3e38 0 1 1 0 0" : " A3e38 3e38 0 1 1 1e38 0");
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><path d='" + d + "'/></svg>";
  for (auto _ : state) {
    std::vector<CPolyline> closed, open;
    try {
      importSvgDocument(SvgDocument::FromText(text), closed, open);
    } catch (const tv::Exception&) {
    }
    benchmark::DoNotOptimize(closed.data());
  }
}
BENCHMARK(BM_SvgImportOverBudget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
