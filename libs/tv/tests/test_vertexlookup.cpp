#include <doctest/doctest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tv/Exception.h"
#include "tv/VertexLookup.h"
#include "tv/utils.h"

namespace fs = std::filesystem;

TEST_CASE("VertexLookup welds points strictly closer than the tolerance") {
  SUBCASE("a point exactly at the tolerance is not welded") {
    VertexLookup* v = createVertexLookup(0.001f);
    CHECK(v->AddVertex(Pointf(0, 0, 0)) == 0);
    CHECK(v->AddVertex(Pointf(0.0005f, 0, 0)) == 0);
    CHECK(v->AddVertex(Pointf(0.001f, 0, 0)) == 1);
    CHECK(v->AddVertex(Pointf(0.001f, 0, 0)) == 1);  // the same point twice
    CHECK(v->GetVertexCount() == 2);
    const float* all = v->GetVertex(0);
    CHECK(all[3] == 0.001f);
    CHECK(v->GetVertex(1)[0] == 0.001f);
    CHECK_THROWS_AS(v->GetVertex(2), tv::Exception);
    destroyVertexLookup(v);
  }
  SUBCASE("the nearer of two vertices wins") {
    VertexLookup v(1.0f);
    CHECK(v.AddVertex(Pointf(0, 0, 0)) == 0);
    CHECK(v.AddVertex(Pointf(1.5f, 0, 0)) == 1);
    CHECK(v.AddVertex(Pointf(0.9f, 0, 0)) == 1);
    CHECK(v.AddVertex(Pointf(0.7f, 0.1f, 0)) == 0);
    CHECK(v.GetVertexCount() == 2);
  }
  SUBCASE("tolerance 0 never welds") {
    VertexLookup v(0.0f);
    CHECK(v.AddVertex(Pointf(1, 2, 3)) == 0);
    CHECK(v.AddVertex(Pointf(1, 2, 3)) == 1);
    CHECK(v.GetVertexCount() == 2);
  }
  SUBCASE("equal coordinates on a split go left and are found there") {
    VertexKdTree t;
    CHECK(t.Insert(1, 0, 0) == 0);
    CHECK(t.Insert(1, 5, 0) == 1);   // x equal: left of the root
    CHECK(t.Insert(2, 0, 0) == 2);   // greater: right
    int found = -1;
    CHECK(t.FindNearest(Pointf(1, 5.1f, 0), 0.5f, found));
    CHECK(found == 1);
    VertexKdTree::Found r[3];
    CHECK(t.Search(Pointf(1.5f, 0, 0), 10, 3, r) == 3);
    CHECK(r[0].index == 0);  // ties (0 and 2 at 0.5) keep the order met: root first
    CHECK(r[1].index == 2);
    CHECK(r[2].index == 1);
    CHECK(t.Search(Pointf(1.5f, 0, 0), 10, 2, r) == 2);
    CHECK(r[1].index == 2);
  }
}

TEST_CASE("VertexLookup agrees with a brute-force nearest search") {
  VertexLookup v(0.05f);
  std::vector<Pointf> stored;
  uint32_t s = 7;
  auto rnd = [&s]() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 3000; ++i) {
    const Pointf p(rnd(), rnd(), rnd() * 0.2f);
    int best = -1;
    double bestD = 0;
    for (size_t j = 0; j < stored.size(); ++j) {
      const float dx = p.x - stored[j].x, dy = p.y - stored[j].y, dz = p.z - stored[j].z;
      const float d = dx * dx + dy * dy + dz * dz;
      if (0.05f * 0.05f > d && (best < 0 || d < bestD)) best = static_cast<int>(j), bestD = d;
    }
    const int got = v.AddVertex(p);
    if (best < 0) {
      REQUIRE(got == static_cast<int>(stored.size()));
      stored.push_back(p);
    } else {
      REQUIRE(got == best);
    }
  }
  CHECK(v.GetVertexCount() == stored.size());

  // Points in sorted order make a chain as deep as the tree is large.
  VertexLookup chain(0.01f);
  for (int i = 0; i < 2000; ++i) chain.AddVertex(Pointf(static_cast<float>(i), 0, 0));
  CHECK(chain.AddVertex(Pointf(1999.005f, 0, 0)) == 1999);
  CHECK(chain.AddVertex(Pointf(0.005f, 0.005f, 0)) == 0);
  CHECK(chain.GetVertexCount() == 2000);
}

TEST_CASE("WriteObj writes vertices and 1-based faces in CR LF lines") {
  const fs::path dir = fs::temp_directory_path() / ("tv-vertexlookup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "m.obj").string();

  VertexLookup v(0.001f);
  v.AddVertex(Pointf(0, 0.5f, -1));
  v.AddVertex(Pointf(1.1f, 2, 3));
  const int tri[3] = {0, 1, 1};
  REQUIRE(v.WriteObj(path.c_str(), 1, tri));
  std::string text;
  REQUIRE(readFileToString(path, text));
  CHECK(text ==
        "v 0.000000000 0.500000000 -1.000000000\r\n"
        "v 1.100000024 2.000000000 3.000000000\r\n"
        "f 1 2 2\r\n");

  CHECK_FALSE(v.WriteObj((dir / "none" / "m.obj").string().c_str(), 1, tri));
  if (fileExists("/dev/full")) CHECK_FALSE(v.WriteObj("/dev/full", 1, tri));
  fs::remove_all(dir);
}
