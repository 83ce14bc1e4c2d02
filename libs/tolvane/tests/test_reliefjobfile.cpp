/*
 * Checks how a relief is turned into JSON and back, and how it travels through a saved job. The
 * lower-level cases call the serializers directly, where a second argument of 0 writes the object
 * into the JSON value and 1 reads it back. The others go through saveJobFile and loadJobFile,
 * whose file is compressed JSON text; damaged files are made by unpacking a good one, changing one
 * member and packing it again. Bad heights refuse the whole job, while a bad picture costs only
 * the picture.
 */
#include <doctest/doctest.h>

#include "ReliefTestUtil.h"
#include "camlib/EventWatcher.h"
#include "camlib/Geometry.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/ReliefJobFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/checksum.h"

using relief_test::makeRelief;
using relief_test::TempDir;

namespace {

// The size and the list are stored as given, with no check that they agree, so a case can pair 2 x
// 2 with three numbers.
json_value gridJson(int w, int h, std::vector<double> data) {
  json_value v = json_value::MakeObject();
  v["w"] = json_value::MakeInt(w);
  v["h"] = json_value::MakeInt(h);
  v["data"] = json_value::MakeArray();
  for (double d : data) v["data"].AppendDouble(d);
  return v;
}

// Heights that six decimals store exactly, a coloured picture.
std::shared_ptr<tvReliefModel> savedRelief() {
  auto r = makeRelief(5, 3, 0.25, 0.5, Point(-3.5, 2.25, 1.125),
                      [](int x, int y) { return 0.125 * x - 0.5 * y; });
  ReliefImage picture(2, 2);
  // The 2 x 2 picture holds 12 bytes, so the largest value is 11 * 20 = 220 and the cast to a byte
  // loses nothing.
  for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = static_cast<uint8_t>(i * 20);
  r->SetImage(picture);
  return r;
}

}  // namespace

TEST_CASE("relief grid record") {
  ReliefGrid grid(1, 1, 9.0f);
  SUBCASE("a list shorter than w x h is refused and changes nothing") {
    json_value v = gridJson(2, 2, {1, 2, 3});
    CHECK_FALSE(serializeReliefGrid(v, 1, grid));
    CHECK(grid.GetWidth() == 1);
    CHECK(grid.GetCells() == std::vector<float>{9});
  }
  SUBCASE("a huge size with a short list is refused without allocating it") {
    // The product of the two sizes is 4e18, which overflows 32 bits but fits in a signed 64-bit
    // number. Compared with three items it has to fail before cells are reserved.
    json_value v = gridJson(2000000000, 2000000000, {1, 2, 3});
    CHECK_FALSE(serializeReliefGrid(v, 1, grid));
    // The list has four items, as many as 2 x 2 would need, so it is the negative width that must
    // be refused.
    json_value n = gridJson(-2, 2, {1, 2, 3, 4});
    CHECK_FALSE(serializeReliefGrid(n, 1, grid));
    CHECK(grid.GetWidth() == 1);
  }
  SUBCASE("a longer list is cut to w x h") {
    json_value v = gridJson(2, 2, {1, 2, 3, 4, 5});
    CHECK(serializeReliefGrid(v, 1, grid));
    CHECK(grid.GetWidth() == 2);
    CHECK(grid.GetCells() == std::vector<float>{1, 2, 3, 4});
  }
  SUBCASE("an item that is not a number ends the read") {
    json_value v = gridJson(1, 2, {1});
    // The list now has the two items that 1 x 2 asks for, so its length is right and the bad item
    // itself is reached. This failure is thrown, not returned as false.
    v["data"].Append(json_value::MakeArray());
    CHECK_THROWS_AS(serializeReliefGrid(v, 1, grid), json_archive_error);
  }
  SUBCASE("written in cell order") {
    ReliefGrid g(2, 1, 0.0f);
    g.SetData(1, 0, 2.5f);
    json_value v;
    CHECK(serializeReliefGrid(v, 0, g));
    double d = 0;
    CHECK((v.Find("data").At(1).GetDouble(d) && d == 2.5));
  }
}

TEST_CASE("relief picture record") {
  SUBCASE("the default picture is 40,000 base64 A characters") {
    tvReliefModel r;
    json_value v = json_value::MakeObject();
    REQUIRE(serializeReliefModel(v, 0, r));
    std::string data;
    REQUIRE(v.Find("image").Find("data").GetString(data));
    // The default picture is 100 x 100 pixels of three zero bytes. Base64 turns three bytes into
    // four characters, so 30,000 bytes give 40,000 characters and no padding.
    CHECK(data == std::string(40000, 'A'));
  }
  SUBCASE("too few bytes leave the picture unchanged while the heights load") {
    auto source = savedRelief();
    json_value v = json_value::MakeObject();
    REQUIRE(serializeReliefModel(v, 0, *source));
    // Width 3 asks for 3 * 2 * 3 = 18 bytes while the data still holds 12. The reader returns
    // false although the heights and cell size have been taken, so false from it does not mean
    // that the object is unchanged.
    v["image"]["w"] = json_value::MakeInt(3);
    tvReliefModel r;
    CHECK_FALSE(serializeReliefModel(v, 1, r));
    CHECK(r.GetImage().width == 100);
    CHECK(r.GetGrid()->GetCells() == source->GetGrid()->GetCells());
    CHECK(r.GetDx() == 0.25);
  }
}

TEST_CASE("a job with a relief is saved and loaded equal") {
  TempDir dir;
  auto doc = std::make_shared<CTolvaneDoc>();
  auto relief = savedRelief();
  doc->SetGeometry(relief);
  REQUIRE(saveJobFile(doc.get(), dir.file("relief.tvf")));

  auto loaded = std::make_shared<CTolvaneDoc>();
  std::wstring message;
  REQUIRE(loadJobFile(loaded.get(), dir.file("relief.tvf"), &message));
  CHECK(message.empty());
  auto back = std::dynamic_pointer_cast<tvReliefModel>(loaded->GetGeometry());
  REQUIRE(back);
  CHECK(back->GetGrid()->GetCells() == relief->GetGrid()->GetCells());
  CHECK(back->GetWidth() == 5);
  // Exact comparison works because the origin and cell sizes are short binary fractions, such as
  // 1.125, that survive being written as decimal text.
  CHECK(back->GetOrigin().IsExactlyEqual(relief->GetOrigin()));
  CHECK(back->GetDx() == relief->GetDx());
  CHECK(back->GetDy() == relief->GetDy());
  CHECK(back->GetImage().width == 2);
  CHECK(back->GetImage().rgb == relief->GetImage().rgb);
  Point a, b, c, d;
  REQUIRE(back->GetExtents(a, b));
  REQUIRE(relief->GetExtents(c, d));
  CHECK(a.IsExactlyEqual(c));
  CHECK(b.IsExactlyEqual(d));

  // A polygon model saved afterwards replaces the relief again.
  auto polygonDoc = std::make_shared<CTolvaneDoc>();
  // A new document holds a polygonal model, so loading its file must swap the type of the geometry
  // and not just refill the relief.
  REQUIRE(saveJobFile(polygonDoc.get(), dir.file("poly.tvf")));
  REQUIRE(loadJobFile(loaded.get(), dir.file("poly.tvf")));
  CHECK(loaded->GetGeometry()->IsPolygonal());
}

TEST_CASE("a job whose relief cannot be read is refused, the document untouched") {
  TempDir dir;
  auto doc = std::make_shared<CTolvaneDoc>();
  doc->SetGeometry(savedRelief());
  REQUIRE(saveJobFile(doc.get(), dir.file("relief.tvf")));
  std::string text;
  REQUIRE(decompressString(relief_test::readBytes(dir.file("relief.tvf")), text));
  json_value root;
  REQUIRE(root.Parse(text));

  std::vector<std::pair<const char*, json_value>> cases;
  {
    json_value v = root;
    // 15 heights become 14 while w and h still ask for 5 * 3.
    v["relief"]["relief"]["data"].EraseItem(0);
    cases.push_back({"short height list", v});
  }
  {
    json_value v = root;
    // The count stays at 15 and only the type of one item is wrong. The grid reader throws for an
    // item that is not a number, and the job load has to turn that into false and a message.
    v["relief"]["relief"]["data"].At(3).SetObject();
    cases.push_back({"a height that is not a number", v});
  }
  {
    json_value v = root;
    v["relief"]["relief"]["w"] = json_value::MakeInt(2000000000);
    cases.push_back({"huge width", v});
  }
  {
    json_value v = root;
    v["relief"].RemoveMember("dx");
    cases.push_back({"no cell size", v});
  }
  {
    json_value v = root;
    v.RemoveMember("relief");
    cases.push_back({"no relief", v});
  }
  for (auto& c : cases) {
    CAPTURE(c.first);
    std::string out, packed;
    c.second.Write(out, 0);
    REQUIRE(compressString(out, packed));
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // the load. Opening the file again in the next round truncates the previous case.
    std::ofstream(dir.file("bad.tvf"), std::ios::binary) << packed;
    auto target = std::make_shared<CTolvaneDoc>();
    // Keeps the pointer itself: an untouched document must still hold the same object, not an
    // equal one.
    const auto geometry = target->GetGeometry();
    std::wstring message;
    CHECK_FALSE(loadJobFile(target.get(), dir.file("bad.tvf"), &message));
    CHECK(message.find(L"relief") != std::wstring::npos);
    CHECK(target->GetGeometry() == geometry);
  }

  // A damaged picture alone loads the heights with a warning.
  json_value v = root;
  // Four base64 characters give 3 bytes where the 2 x 2 picture needs 12.
  v["relief"]["image"]["data"].SetString("AAAA");
  std::string out, packed;
  v.Write(out, 0);
  REQUIRE(compressString(out, packed));
  std::ofstream(dir.file("picture.tvf"), std::ios::binary) << packed;
  auto target = std::make_shared<CTolvaneDoc>();
  std::wstring message;
  REQUIRE(loadJobFile(target.get(), dir.file("picture.tvf"), &message));
  // A load can succeed and still leave a message, so the return value, not the message, tells a
  // warning from a refusal.
  CHECK_FALSE(message.empty());
  auto back = std::dynamic_pointer_cast<tvReliefModel>(target->GetGeometry());
  REQUIRE(back);
  CHECK(back->GetImage().width == 100);
  CHECK(back->GetWidth() == 5);
}
