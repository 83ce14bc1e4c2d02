/*
 * Exercises CTool from its plain setters outward: kind and validity rules, unit handling,
 * comparison, texts, two JSON forms, a binary record, taper formulas, ready-made tools and the
 * drop_cutter derived from a tool. Most cases start from millTool, change one property at a time
 * and read the result back, so an expectation often depends on the setters called just before it.
 * The storage cases write a tool, load it into another and compare the two. The numeric locale and
 * the text translator are shared by the whole process, so the cases that change them put them
 * back.
 */
#include <doctest/doctest.h>

#include <clocale>
#include <cmath>

#include "camlib/Tool.h"
#include "camlib/cl.h"
#include "tv/binaryfile.h"

namespace {

// Numbers in tool texts keep '.' whatever the locale.
struct CommaLocale {
  // setlocale returns null for a locale that is not installed, so the spellings are tried in turn.
  // If none exists the locale stays as it was and the text checks still run, only without a
  // decimal comma in force.
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  }
  // Returns to "C" rather than to a saved name, so cases that run later format numbers with a
  // point again.
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
};

// Lengths are given in the tool's own unit, inches unless metric is true. Shaft diameter, overall
// length and taper keep their defaults; a case that depends on them must set them itself.
CTool millTool(bool metric, double diameter, double corner, double flute, int number) {
  CTool t;
  t.SetMetric(metric);
  t.SetDiameter(diameter);
  t.SetCornerRadius(corner);
  t.SetFluteLength(flute);
  t.SetToolNumber(number);
  return t;
}

}  // namespace

// The kind is derived from corner and diameter, not stored. A corner 5e-9 off half the diameter
// still counts as a ball, so the comparison needs a tolerance.
TEST_CASE("tool: kinds follow the corner radius") {
  struct Case {
    double diameter, corner;
    bool ball, end, bull;
    const wchar_t* name;
  } cases[] = {
      {0.125, 0.0625, true, false, false, L"Ball Mill"},
      {0.125, 0.0625 + 5e-9, true, false, false, L"Ball Mill"},
      {0.25, 0.0, false, true, false, L"End Mill"},
      {0.25, 0.03, false, false, true, L"Bull Mill"},
      {0.0, 0.0, true, false, false, L"Ball Mill"},  // both tests hold: ball wins
  };
  for (const auto& c : cases) {
    CAPTURE(c.diameter);
    CAPTURE(c.corner);
    const CTool t = millTool(false, c.diameter, c.corner, 1, 1);
    CHECK(t.IsBallMill() == c.ball);
    CHECK(t.IsEndMill() == c.end);
    CHECK(t.IsBullMill() == c.bull);
    CHECK(t.GetTypeName() == c.name);
  }
}

TEST_CASE("tool: validity") {
  CHECK_FALSE(CTool().IsValid());  // diameter 0
  CTool t = millTool(false, 0.25, 0, 1, 1);
  CHECK(t.IsValid());
  // 80 degrees is the last valid taper; 80.5 and any negative angle fail.
  t.SetTaperAngle(80);
  CHECK(t.IsValid());
  t.SetTaperAngle(80.5);
  CHECK_FALSE(t.IsValid());
  t.SetTaperAngle(-1);
  CHECK_FALSE(t.IsValid());
  t.SetTaperAngle(0);
  t.SetFluteLength(-3);  // not tested
  CHECK(t.IsValid());
  t.SetCornerRadius(-0.01);
  CHECK_FALSE(t.IsValid());
  t.SetCornerRadius(0);
  t.SetShaftDiameter(-1);
  CHECK_FALSE(t.IsValid());
  // Every earlier fault is undone first, so that the diameter alone decides the next two checks.
  t.SetShaftDiameter(0.25);
  t.SetDiameter(5e-9);
  CHECK_FALSE(t.IsValid());
  // Comparisons with NaN are false, so a validity test written as "reject if too small" would let
  // this one through.
  t.SetDiameter(std::nan(""));
  CHECK_FALSE(t.IsValid());
}

TEST_CASE("tool: accessors, units and stepover percent") {
  CTool t = millTool(false, 2, 0, 1, 1);
  // The percentage is clamped at both ends: 150 becomes 100, giving 2.0, and 0 becomes 0.1, giving
  // 2 * 0.001 = 0.002.
  t.SetStepoverPercent(150);
  CHECK(t.GetStepover().Value() == doctest::Approx(2.0));
  t.SetStepoverPercent(0);
  CHECK(t.GetStepover().Value() == doctest::Approx(0.002));
  CHECK(t.GetStepoverPercent() == doctest::Approx(0.1));

  CTool small = millTool(false, 0.125, 0, 1, 1);
  // Changing the unit converts nothing: 0.125 inch becomes 0.125 mm. Set the unit before the
  // lengths, as millTool does.
  small.SetMetric(1);
  CHECK(small.IsMetric());
  CHECK(small.GetDiameter() == 0.125);
  CHECK(small.GetDiameterMM() == 0.125);

  CTool inch = millTool(false, 0.25, 0, 1, 1);
  CHECK(inch.GetDiameterMM() == doctest::Approx(6.35));
  // The argument is the unit wanted, 1 for millimetres, so this agrees with GetDiameterMM.
  CHECK(inch.GetDiameterIn(1) == doctest::Approx(6.35));
  inch.SetDiameterMM(12.7);
  CHECK(inch.GetDiameter() == doctest::Approx(0.5));
  // Values with a unit are converted to the tool's own: 254 / 25.4 = 10 inches.
  inch.SetFeedrate(Dimension(1, 254.0));
  CHECK(inch.GetFeedrate().Value() == doctest::Approx(10.0));
  CHECK(inch.GetFeedrate().IsInch());

  inch.SetToolNumber(-4);
  CHECK(inch.GetToolNumber() == 0);
  inch.SetRpm(-1);
  CHECK(inch.GetRpm() == 0);

  // The wider shaft counts only on a tapered tool: at taper 0 the maximum stays at the cutting
  // diameter of 0.5, and with 10 degrees it becomes 0.75.
  inch.SetShaftDiameter(0.75);
  CHECK(inch.GetMaxDiameter().Value() == 0.5);
  inch.SetTaperAngle(10);
  CHECK(inch.GetMaxDiameter().Value() == 0.75);

  // A clone keeps the id of its source, whereas each newly constructed tool gets one of its own.
  auto copy = inch.Clone();
  CHECK(copy->GetUuid() == inch.GetUuid());
  CHECK(copy->IsSameGeometry(inch));
  CHECK(CTool().GetUuid() != CTool().GetUuid());
}

TEST_CASE("tool: same geometry") {
  const CTool a = millTool(false, 0.25, 0.03, 1, 3);
  CTool b = a;
  // Diameters compare with a tolerance: 0.0004 inch apart is the same geometry, 0.0006 is not.
  b.SetDiameter(0.2504);
  b.SetShaftDiameter(9);  // not compared
  b.SetRpm(1);
  CHECK(a.IsSameGeometry(b));
  b.SetDiameter(0.2506);
  CHECK_FALSE(a.IsSameGeometry(b));
  // Starting again from a leaves one difference per check; otherwise the diameter above would fail
  // them all.
  b = a;
  b.SetToolNumber(4);
  CHECK_FALSE(a.IsSameGeometry(b));
  b = a;
  b.SetNumFlutes(3);
  CHECK_FALSE(a.IsSameGeometry(b));
  b = a;
  // The numbers are still equal, but in another unit they describe another size.
  b.SetMetric(true);
  CHECK_FALSE(a.IsSameGeometry(b));
}

TEST_CASE("tool: descriptions and APT statements") {
  // Must be declared before the first text is built and live to the end of the case, since a comma
  // in any number would break these exact strings.
  CommaLocale comma;
  CTool ball = millTool(false, 0.125, 0.0625, 0.5, 101);
  ball.SetOverallLength(1);
  // The length shown is the overall length of 1, not the flute length of 0.5, which appears in the
  // APT statement instead.
  CHECK(ball.GetLongDescription() == L"Ball End Diameter=0.125, Length=1.000, Index=101");
  CHECK(ball.GetShortDescription() == L"Ball 0.125 in, #101");
  CHECK(ball.GetAPTString(0) == L"TOOL/MILL,0.1250,0.06250,0.500,0.0");
  // The argument picks the output unit: 0.125, 0.0625 and 0.5 inch become 3.175, 1.5875 and 12.7
  // mm.
  CHECK(ball.GetAPTString(1) == L"TOOL/MILL,3.1750,1.58750,12.700,0.0");

  CTool end = millTool(true, 6, 0, 20, 2);
  end.SetOverallLength(50);
  end.SetTaperAngle(10);
  CHECK(end.GetLongDescription() == L"End Mill Diameter=6.000, Length=50.000, Index=2");
  CHECK(end.GetShortDescription() == L"End 6.000 mm, #2");
  // The layout depends on the kind: an end mill writes its corner as a bare 0 and its flute length
  // with four decimals, where the ball has three. The taper comes last.
  CHECK(end.GetAPTString(1) == L"TOOL/MILL,6.0000,0,20.0000,10.0");

  CTool bull = millTool(false, 0.25, 0.03, 0.0, 3);  // flute length 0 prints 1
  bull.SetOverallLength(2);
  CHECK(bull.GetLongDescription() == L"Bull Mill Diameter=0.250, Corner Rad=0.030, Length=2.000, Index=3");
  CHECK(bull.GetShortDescription() == L"Bull 0.250 in, 0.030 in, #3");
  CHECK(bull.GetAPTString(0) == L"TOOL/MILL,0.2500,0.03000,1.0000,0.0");
}

TEST_CASE("tool: kind words pass through the installed translator") {
  // The translator stays installed for the whole process, so the texts are fetched first and it is
  // removed before anything is checked. Only the kind words go through it, not numbers or units.
  setToolTextTranslator([](const std::wstring& w) { return L"<" + w + L">"; });
  const CTool end = millTool(true, 6, 0, 20, 2);
  const std::wstring name = end.GetTypeName();
  const std::wstring shortText = end.GetShortDescription();
  setToolTextTranslator(nullptr);
  CHECK(name == L"<End Mill>");
  CHECK(shortText == L"<End> 6.000 mm, #2");
}

TEST_CASE("tool: JSON form") {
  // doctest runs this case afresh for each SUBCASE, so every one starts with the same tool and the
  // same v.
  CTool inch = millTool(false, 0.25, 0, 1, 7);
  inch.SetShaftDiameter(0.25);
  inch.SetOverallLength(2.5);
  inch.SetFeedrate(Dimension(0, 20));
  inch.SetRpm(12000);
  inch.SetNumFlutes(3);
  inch.SetAutomaticParameters(false);
  inch.SetDescription(L"Schrupp\u00e4 1/4");
  const json_value v = inch.ToJSON();

  SUBCASE("written in millimetres") {
    bool displayInch = false;
    double d = 0, feed = 0;
    int32_t flutes = 0, number = 0;
    // Lengths and feed are stored in millimetres whatever the tool's unit, 20 inches giving 508;
    // displayInch is what lets a reader restore the inch tool.
    CHECK(v.Find("displayInch").GetBool(displayInch));
    CHECK(displayInch);
    CHECK(v.Find("diameter").GetDouble(d));
    CHECK(d == doctest::Approx(6.35));
    CHECK(v.Find("feedrate").GetDouble(feed));
    CHECK(feed == doctest::Approx(508));
    CHECK(v.Find("numFlutes").GetInt(flutes));
    CHECK(flutes == 3);
    CHECK(v.Find("toolNumber").GetLong(number));
    CHECK(number == 7);
    std::string text;
    v.WriteCompact(text);
    CHECK(text.find("\"automaticParameters\":false") != std::string::npos);
  }

  SUBCASE("round trip through text") {
    std::string text;
    REQUIRE(v.WriteCompact(text));
    json_value parsed;
    REQUIRE(parsed.Parse(text));
    CTool back;
    REQUIRE(back.FromJSON(parsed));
    CHECK(back.GetUnits() == 0);
    CHECK(back.GetDiameter() == doctest::Approx(0.25));
    CHECK(back.GetOverallLength() == doctest::Approx(2.5));
    CHECK(back.GetFeedrate().Value() == doctest::Approx(20));
    CHECK(back.GetRpm() == 12000);
    CHECK(back.GetNumFlutes() == 3);
    CHECK(back.GetToolNumber() == 7);
    CHECK_FALSE(back.GetAutomaticParameters());
    CHECK(back.GetDescription() == inch.GetDescription());
    CHECK(back.GetUuid() == inch.GetUuid());
    CHECK(back.IsSameGeometry(inch));
  }

  // A missing or non-string id makes loading fail. A string of four characters is accepted but
  // ignored, leaving the tool its own id, while one of five is adopted.
  SUBCASE("id rules") {
    json_value w = v;
    w.RemoveMember("uuid");
    CTool t;
    t.SetDiameter(9);
    CHECK_FALSE(t.FromJSON(w));
    CHECK(t.GetDiameter() == 9);  // unchanged
    w["uuid"].SetInt(12345);
    CHECK_FALSE(t.FromJSON(w));
    w["uuid"].SetString("abcd");
    const std::string own = t.GetUuid();
    CHECK(t.FromJSON(w));
    CHECK(t.GetUuid() == own);
    w["uuid"].SetString("abcde");
    CHECK(t.FromJSON(w));
    CHECK(t.GetUuid() == "abcde");
  }

  SUBCASE("missing or odd members") {
    json_value w = v;
    w.RemoveMember("automaticParameters");
    w.RemoveMember("description");
    // A fractional speed is rounded up, not to nearest: 12000.2 loads as 12001.
    w["rpm"].SetDouble(12000.2);
    w["cornerRadius"].SetDouble(3.175 + 2.54e-12);  // half the diameter within 1e-8 in
    CTool t;
    t.SetDescription(L"kept");
    REQUIRE(t.FromJSON(w));
    CHECK_FALSE(t.GetAutomaticParameters());
    CHECK(t.GetDescription() == L"kept");
    CHECK(t.GetRpm() == 12001);
    // Exact equality on purpose: the corner is snapped to half the diameter, not merely left close
    // to it.
    CHECK(t.GetCornerRadius() == t.GetDiameter() / 2);

    json_value noInch = v;
    noInch.RemoveMember("displayInch");
    CHECK_FALSE(CTool().FromJSON(noInch));

    json_value hugeRpm = v;
    // Far beyond any integer type, where a plain cast would be undefined behaviour, so loading
    // must refuse it.
    hugeRpm["rpm"].SetDouble(1e300);
    CHECK_FALSE(CTool().FromJSON(hugeRpm));
  }

  SUBCASE("corner radius normalised to a ball") {
    CTool ball = millTool(true, 0.125, 0.0625000000001, 1, 1);
    CTool back;
    REQUIRE(back.FromJSON(ball.ToJSON()));
    CHECK(back.GetCornerRadius() == 0.0625);
    CHECK(back.IsBallMill());
  }
}

TEST_CASE("tool: tool-units JSON form") {
  // This form keeps the numbers in the tool's own unit, so 0.25 is written unconverted, and it
  // carries neither id nor flute count.
  CTool inch = millTool(false, 0.25, 0.03, 1, 7);
  inch.SetRpm(9000);
  inch.SetDescription(L"bull");
  const json_value v = inch.ToToolUnitsJSON();
  double d = 0;
  CHECK(v.Find("diameter").GetDouble(d));
  CHECK(d == 0.25);
  CHECK_FALSE(v.HasMember("uuid"));
  CHECK_FALSE(v.HasMember("numFlutes"));

  CTool back;
  // Starts with the wrong unit to show that loading sets it from the JSON.
  back.SetMetric(true);
  REQUIRE(back.FromToolUnitsJSON(v));
  CHECK_FALSE(back.IsMetric());
  CHECK(back.GetDiameter() == 0.25);
  CHECK(back.GetCornerRadius() == 0.03);
  CHECK(back.GetRpm() == 9000);
  CHECK(back.GetDescription() == L"bull");
  CHECK(back.GetUuid() != inch.GetUuid());

  json_value broken = v;
  // A missing feedrate fails the load, and the diameter is still 0 afterwards although the JSON
  // holds one.
  broken.RemoveMember("feedrate");
  CTool t;
  CHECK_FALSE(t.FromToolUnitsJSON(broken));
  CHECK(t.GetDiameter() == 0);
}

TEST_CASE("tool: legacy binary record round trip") {
  CTool t = millTool(false, 0.25, 0.03, 1, 7);
  t.SetRpm(12345);
  t.SetTaperAngle(5);
  tv::binary_file out;
  out.OpenMemoryWrite(128);
  REQUIRE(t.WriteBinary(out));
  // The record has a fixed expected size; a changed field would shift it and break reading of
  // records already written.
  CHECK(out.GetBuffer().size() == 96);

  tv::binary_file in;
  in.OpenMemoryRead(out.GetBuffer());
  CTool back;
  back.SetMetric(true);
  REQUIRE(back.ReadBinary(in));
  CHECK_FALSE(back.IsMetric());
  CHECK(back.IsSameGeometry(t));
  CHECK(back.GetRpm() == 12345);

  tv::binary_file shortIn;
  // A record cut off after 50 of its 96 bytes must be reported as a failure.
  shortIn.OpenMemoryRead(out.GetBuffer().substr(0, 50));
  CHECK_FALSE(CTool().ReadBinary(shortIn));
}

TEST_CASE("tool: taper geometry") {
  const double t30 = std::tan(30 * 0.017453292519943295);
  CHECK(taperRadiusAtHeight(0.5, 30, 10) == doctest::Approx(0.5 + 10 * t30));
  // The inverse of the line above: widening from 0.5 to 3 takes 2.5 / 0.577 = 4.33 of height.
  CHECK(taperHeightAtRadius(0.5, 30, 3) == doctest::Approx(2.5 / t30));
  CHECK(taperRadiusAtHeight(0.5, 0, 10) == 0);  // angle 0 excluded here only
  CHECK(taperBullRadiusAtHeight(0, 0.5, 0, 10) == doctest::Approx(0.5));
  CHECK(taperBullRadiusAtHeight(0, 0.5, 30, 10) == doctest::Approx(taperRadiusAtHeight(0.5, 30, 10)));
  // A ball of radius 1 with a 45 degree flank meets it at radius sin 45.
  CHECK(taperBallRadiusAtHeight(1, 45, 1 - std::cos(0.7853981633974483)) == doctest::Approx(std::sin(0.7853981633974483)));
  CHECK(taperBallHeightAtRadius(1, 45, std::sin(0.7853981633974483)) == doctest::Approx(1 - std::cos(0.7853981633974483)));
  // A corner of 0.2 on a radius of 1: the flank, tangent to the corner at 30
  // degrees, stands 0.2 / cos 30 off the corner's centre (0.8, 0.2).
  const double c30 = std::cos(30 * 0.017453292519943295);
  // Arguments are corner, radius, degrees, height. Here 0.8 + 0.231 + 3.8 * 0.577 gives about
  // 3.225.
  CHECK(taperBullRadiusAtHeight(0.2, 1, 30, 4) == doctest::Approx(0.8 + 0.2 / c30 + (4 - 0.2) * t30));
  CHECK(taperBullHeightAtRadius(0.2, 1, 30, 3) == doctest::Approx((3 - 0.8 - 0.2 / c30) / t30 + 0.2));
  // Angles below 0 or from 90 up have no usable flank, and the functions answer 0 instead of
  // dividing by a meaningless tangent.
  for (double bad : {-1.0, 90.0, 120.0}) {
    CHECK(taperHeightAtRadius(0.5, bad, 3) == 0);
    CHECK(taperBallHeightAtRadius(0.5, bad, 3) == 0);
    CHECK(taperBullRadiusAtHeight(0.1, 0.5, bad, 3) == 0);
  }
}

TEST_CASE("tool: makers") {
  auto end = makeDefaultEndMill();
  CHECK(end->GetToolNumber() == 101);
  CHECK_FALSE(end->IsMetric());
  CHECK(end->IsEndMill());
  CHECK(end->GetFluteLength() == 0.5);
  CHECK(end->GetNumFlutes() == 2);

  auto cutout = makeDefaultCutoutTool();
  CHECK(cutout->GetFluteLength() == 0.75);
  CHECK(cutout->GetNumFlutes() == 3);

  auto ball = makeDefaultBallMill();
  CHECK(ball->IsBallMill());
  CHECK(ball->GetCornerRadius() == 0.0625);

  auto t102 = makeDefaultTool102();
  CHECK(t102->GetToolNumber() == 102);
  CHECK(t102->GetOverallLength() == 1.25);
  CHECK(t102->GetAutomaticParameters());
  CHECK(t102->GetRpm() == 5000);  // defaults kept

  auto mm = makeBallMillMM(5, 6, 20, 6, 50, 2);
  CHECK(mm->IsMetric());
  CHECK(mm->GetCornerRadius() == 3);
  CHECK(makeEndMillMM(5, 6, 20, 6, 50, 2)->GetDiameterMM() == 6);

  auto plain = makeToolFromDescription(6, 0, 4, 1, 18000);
  CHECK(plain->IsMetric());
  CHECK(plain->IsBallMill());
  CHECK(plain->GetDiameter() == 6);
  CHECK(plain->GetRpm() == 18000);

  // With a taper, the first number becomes the shaft diameter and the cutting diameter is a 0.025
  // tip. Flutes of 10 widen to a radius of about 0.0125 + 2.68 = 2.69, short of the shaft's 3.
  auto vbit = makeToolFromDescription(6, 15, 4, 0, 18000);
  CHECK(vbit->GetShaftDiameter() == 6);
  CHECK(vbit->GetDiameter() == 0.025);
  CHECK(vbit->GetFluteLength() == 10);
  CHECK(vbit->GetTaperAngle() == 15);
  CHECK(vbit->IsValid());
  CHECK(makeToolFromDescription(6, 15, 4, 1, 18000)->IsBallMill());
}

TEST_CASE("tool: drop cutter") {
  SUBCASE("untapered end mill grown by an offset") {
    const CTool end = millTool(true, 6, 0, 20, 1);
    // Growing a sharp edge by 0.1 rounds it: the corner becomes 0.1 and the radius 3.1, while the
    // flute length stays 20. The shaft radius expected below is the ungrown 3.
    const drop_cutter c = end.MakeCutter(1, 0.1);
    CHECK(c.GetCornerRadius() == doctest::Approx(0.1));
    CHECK(c.GetRadius() == doctest::Approx(3.1));
    CHECK(c.GetTopRadius() == doctest::Approx(3.1));
    CHECK(c.GetRadialOffset() == 0.1);
    CHECK(c.GetFluteLength() == doctest::Approx(20));
    CHECK(c.Equals(drop_cutter(3.1, 3.1, 0.1, 20, 3, 0.1)));
  }
  SUBCASE("inch ball mill in millimetres, no offset") {
    CTool ball = millTool(false, 0.25, 0.125, 0, 1);  // no flute length: twice the radius
    const drop_cutter c = ball.MakeCutter(1, 0.0);
    CHECK(c.Equals(drop_cutter(3.175, 3.175, 3.175, 6.35, 3.175, 0.0)));
    CHECK(c.HasCorner());
    CHECK_FALSE(c.IsTapered());
  }
  SUBCASE("taper meeting the shank") {
    CTool v = millTool(true, 1, 0, 10, 1);
    v.SetTaperAngle(30);
    v.SetShaftDiameter(6);
    // The flank reaches the shaft radius of 3 after 2.5 / tan 30 = 4.33, so the cutter's flutes
    // end there rather than at the tool's 10.
    const drop_cutter c = v.MakeCutter(1, 0.0);
    CHECK(c.GetTopRadius() == doctest::Approx(3));
    CHECK(c.GetFluteLength() == doctest::Approx(2.5 / std::tan(30 * 0.017453292519943295)));
    CHECK(c.IsTapered());
  }
  SUBCASE("taper below the shank keeps its flutes") {
    CTool v = millTool(true, 1, 0, 2, 1);
    v.SetTaperAngle(30);
    v.SetShaftDiameter(6);
    // After 2 mm the flank is only 0.5 + 1.155 = 1.655 wide, so the top radius stays below the
    // shaft's 3 and the profile steps out to it.
    const drop_cutter c = v.MakeCutter(1, 0.0);
    CHECK(c.GetTopRadius() == doctest::Approx(0.5 + 2 * std::tan(30 * 0.017453292519943295)));
    CHECK(c.GetFluteLength() == doctest::Approx(2));
    CHECK(c.GetShaftRadius() == 3);
  }
}
