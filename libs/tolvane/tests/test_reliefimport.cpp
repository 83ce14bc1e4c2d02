#include <doctest/doctest.h>

#include <array>
#include <cmath>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefModel.h"
#include "tv/Exception.h"

using relief_test::ScriptedBar;
using relief_test::TempDir;

namespace {

ReliefImage picture(int w, int h, const std::vector<std::array<uint8_t, 3>>& pixels) {
  ReliefImage image(w, h);
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) image.rgb[i * 3 + static_cast<size_t>(c)] = pixels[i][static_cast<size_t>(c)];
  return image;
}

std::vector<float> heights(const tvReliefModel& r) { return r.GetGrid()->GetCells(); }

}  // namespace

TEST_CASE("picture brightness becomes height") {
  tvReliefModel r;
  const ReliefImage blackWhite = picture(2, 1, {{0, 0, 0}, {255, 255, 255}});

  SUBCASE("black lowest, white highest, or inverted") {
    REQUIRE(r.LoadImage(blackWhite, 0.5, 10, false, nullptr));
    CHECK(heights(r) == std::vector<float>{0, 10});
    CHECK(r.GetDx() == 0.5);
    CHECK(r.GetDy() == 0.5);
    CHECK(r.GetImage().rgb == blackWhite.rgb);
    REQUIRE(r.LoadImage(blackWhite, 0.5, 10, true, nullptr));
    CHECK(heights(r) == std::vector<float>{10, 0});
  }
  SUBCASE("the picture's top row is the relief's upper row") {
    REQUIRE(r.LoadImage(picture(1, 2, {{255, 255, 255}, {0, 0, 0}}), 1, 4, false, nullptr));
    CHECK(r.GetZ(0, 0) == 0);
    CHECK(r.GetZ(0, 1) == 4);
  }
  SUBCASE("a colour weighs as the mean of its channels") {
    REQUIRE(r.LoadImage(picture(3, 1, {{30, 60, 90}, {60, 60, 60}, {120, 120, 120}}), 1, 6, false,
                        nullptr));
    CHECK(r.GetZ(0, 0) == r.GetZ(1, 0));
    CHECK(r.GetZ(2, 0) == 6);
  }
  SUBCASE("a uniform picture is flat, not a division by zero") {
    REQUIRE(r.LoadImage(picture(2, 2, {{90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}}), 1,
                        5, false, nullptr));
    CHECK(heights(r) == std::vector<float>(4, 0.0f));
  }
  SUBCASE("bad import values are refused before anything changes") {
    const auto grid = r.GetGrid();
    CHECK_THROWS_AS(r.LoadImage(blackWhite, 0, 10, false, nullptr), tv::Exception);
    CHECK_THROWS_AS(r.LoadImage(blackWhite, 1, -1, false, nullptr), tv::Exception);
    CHECK_THROWS_AS(r.LoadImage(blackWhite, std::nan(""), 1, false, nullptr), tv::Exception);
    CHECK_THROWS_AS(r.LoadImage(ReliefImage(), 1, 1, false, nullptr), tv::Exception);
    CHECK(r.GetGrid() == grid);
  }
}

TEST_CASE("cancelling an import leaves zero heights and the former picture") {
  const ReliefImage gradient = picture(2, 3, {{0, 0, 0}, {50, 50, 50}, {100, 100, 100},
                                              {150, 150, 150}, {200, 200, 200}, {250, 250, 250}});
  for (const int cancelAt : {0, 3, 4}) {
    CAPTURE(cancelAt);
    tvReliefModel r;
    REQUIRE(r.LoadImage(picture(2, 3, {}), 1, 1, false, nullptr));
    const ReliefImage former = r.GetImage();
    ScriptedBar bar;
    bar.cancelAt = cancelAt;
    CHECK_FALSE(r.LoadImage(gradient, 0.25, 3, false, &bar));
    CHECK(heights(r) == std::vector<float>(6, 0.0f));
    CHECK(r.GetImage().rgb == former.rgb);
    CHECK(bar.ranges.front() == L"Build Height Map");
  }
  ScriptedBar bar;
  tvReliefModel r;
  REQUIRE(r.LoadImage(gradient, 0.25, 3, false, &bar));
  CHECK(bar.updates == std::vector<int>{0, 1, 2, 3, 4, 5});
  CHECK(r.GetZ(0, 2) == 0);
  CHECK(r.GetZ(1, 0) == 3);
}

TEST_CASE("pictures are read from files and written as PNG") {
  TempDir dir;
  const ReliefImage image = picture(3, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                           {10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
  std::wstring error;
  REQUIRE(writeReliefImagePng(dir.file("p.png"), image, &error));
  ReliefImage back;
  REQUIRE(readReliefImage(dir.file("p.png"), back, &error));
  CHECK(back.width == 3);
  CHECK(back.height == 2);
  CHECK(back.rgb == image.rgb);

  std::ofstream(dir.file("text.png")) << "not a picture";
  CHECK_FALSE(readReliefImage(dir.file("text.png"), back, &error));
  CHECK(error.find(L"not a picture") != std::wstring::npos);
  CHECK(back.rgb == image.rgb);
  CHECK_FALSE(readReliefImage(dir.file("missing.png"), back, &error));
  CHECK_FALSE(error.empty());
  CHECK_FALSE(writeReliefImagePng(dir.file("none/p.png"), image, &error));
  CHECK_FALSE(writeReliefImagePng("/dev/full", image, &error));
  CHECK_FALSE(writeReliefImagePng(dir.file("e.png"), ReliefImage(), &error));
}
