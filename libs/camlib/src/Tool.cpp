/*
 * Describes a milling cutter by its dimensions, angle, feeds and speed, with lengths held in the
 * tool's own unit, inch or millimetre. The MM accessors convert on the way in and out, and whether
 * a tool is a ball, end or bull mill is not stored but derived from corner radius against
 * diameter. Tools are saved as JSON in millimetres, as JSON in tool units, or as a fixed binary
 * record, and each reader must mirror its writer. MakeCutter turns the dimensions into the shape
 * for drop_cutter, using the taper functions further down that relate height and radius on a
 * sloping flank.
 */
#include "camlib/Tool.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "camlib/cl.h"
#include "tv/binaryfile.h"
#include "tv/str.h"
#include "tv/uniqueid.h"
#include "tv/utils.h"

namespace {

// Shared by all tools. While it is null, translate hands the English text back unchanged.
ToolTextTranslator g_translator = nullptr;

std::wstring translate(const wchar_t* text) {
  std::wstring word(text);
  return g_translator ? g_translator(word) : word;
}

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kMMToInch = 0.03937007874015748;

// Rounds a spindle speed up to a whole number; false for a value that has no
// int form (not finite, or beyond the int range), so it never reaches a cast.
bool ceilToInt(double value, int32_t& out) {
  if (!std::isfinite(value)) return false;
  const double c = std::ceil(value);
  // Both int limits are exact as doubles, so the comparison itself does not round. On failure out
  // keeps its old value; 1200.2 gives 1201.
  if (c > static_cast<double>(INT32_MAX) || c < static_cast<double>(INT32_MIN)) return false;
  out = static_cast<int32_t>(c);
  return true;
}

// The inch value an inch tool's field holds when the file gives it in mm.
// The field is written as value x 25.4, so the value is chosen that writes
// back as exactly the number read wherever one does; a save then reopens to
// the same text instead of moving a unit in the last place each time.
double inchFromFileMM(double mm) {
  // The plain product is tried first and kept when it writes back exactly. Infinity and NaN leave
  // here too, since stepping to a neighbour could not help them.
  const double inch = mm * kMMToInch;
  if (!std::isfinite(inch) || inch * 25.4 == mm) return inch;
  const double quotient = mm / 25.4;
  double down = quotient, up = quotient;
  // The first pass tests the quotient itself, the next two the neighbours one and two steps away
  // on either side. If none of these five values writes back exactly, the plain product is
  // returned.
  for (int step = 0; step < 3; ++step) {
    if (down * 25.4 == mm) return down;
    if (up * 25.4 == mm) return up;
    down = std::nextafter(down, -HUGE_VAL);
    up = std::nextafter(up, HUGE_VAL);
  }
  return inch;
}

}  // namespace

void setToolTextTranslator(ToolTextTranslator translator) { g_translator = translator; }

CTool::CTool() : uuid(makeUniqueId("TOOL")) {}

// A units value of 1 means millimetres and anything else is taken as inches, so 0.25 with units 0
// becomes 6.35.
static double toMM(int units, double v) { return Dimension(units == 1 ? 1 : 0, v).ToMM(); }
static double fromMM(int units, double mm) { return units == 1 ? mm : mm / 25.4; }

double CTool::GetDiameterMM() const { return toMM(units, diameter); }
double CTool::GetCornerRadiusMM() const { return toMM(units, cornerRadius); }
double CTool::GetFluteLengthMM() const { return toMM(units, fluteLength); }
double CTool::GetOverallLengthMM() const { return toMM(units, overallLength); }
double CTool::GetShaftDiameterMM() const { return toMM(units, shaftDiameter); }

// Gives the radius the cutter reaches at a depth measured up from its tip. Without a usable taper,
// or with a depth that is zero, negative or NaN, that is simply half the diameter. For a sharp tip
// of radius 3, a taper of 10 degrees and a depth of 10 the flank reaches 3 + 10 x tan 10 = 4.763,
// and a shaft of radius 4 would cap it at 4.
double CTool::GetCuttingRadiusMM(double depth) const {
  const double r = GetDiameterMM() / 2.0;
  if (!(taperAngle > 0.0 && taperAngle < 90.0) || !(depth > 0.0)) return r;
  const double corner = IsBallMill() ? r : GetCornerRadiusMM();
  const double flutes = GetFluteLengthMM();
  const double shaft = GetShaftDiameterMM() / 2.0;
  // A flute length of zero is treated as not given: the flank then goes on up to the full depth
  // instead of stopping at the flute top.
  const bool aboveFlutes = flutes > 0.0 && depth > flutes;
  // Within the corner the cutter is no wider than its cutting radius.
  double widest = std::max(r, taperBullRadiusAtHeight(corner, r, taperAngle, aboveFlutes ? flutes : depth));
  // The shaft limits the flank only if it is wider than the tip. A shaft diameter left at zero
  // therefore does not shrink the result.
  if (shaft > r) {
    widest = std::min(widest, shaft);
    if (aboveFlutes) widest = shaft;
  }
  return widest;
}
// The MM setters convert into the unit the tool has at the time of the call, so the unit has to be
// chosen before them.
void CTool::SetDiameterMM(double mm) { diameter = fromMM(units, mm); }
void CTool::SetCornerRadiusMM(double mm) { cornerRadius = fromMM(units, mm); }
void CTool::SetFluteLengthMM(double mm) { fluteLength = fromMM(units, mm); }
void CTool::SetOverallLengthMM(double mm) { overallLength = fromMM(units, mm); }
void CTool::SetShaftDiameterMM(double mm) { shaftDiameter = fromMM(units, mm); }

double CTool::GetDiameterIn(int unitsCode) const { return Dimension::ConvertValue(diameter, units, unitsCode); }

// IsMetric doubles as the units code here: true becomes 1 for millimetres, false becomes 0 for
// inches.
void CTool::SetFeedrate(const Dimension& d) { feedrate = d.ValueIn(IsMetric()); }
void CTool::SetPlungerate(const Dimension& d) { plungerate = d.ValueIn(IsMetric()); }
void CTool::SetStepover(const Dimension& d) { stepover = d.ValueIn(IsMetric()); }
void CTool::SetDepthPerPass(const Dimension& d) { depthPerPass = d.ValueIn(IsMetric()); }

// The percentage is held between 0.1 and 100 so that the stepover cannot become zero or exceed the
// diameter. It uses the diameter of the moment: 40 percent of 0.25 stores 0.1.
void CTool::SetStepoverPercent(double p) {
  p = std::min(std::max(p, 0.1), 100.0);
  stepover = diameter * p / 100.0;
}

// The ball test takes precedence and the other two build on it, so a tool has exactly one of the
// three types. A diameter of 0.125 with a corner of 0.0625 is a ball mill.
bool CTool::IsBallMill() const { return isNearlyEqual(cornerRadius, diameter / 2.0); }
bool CTool::IsEndMill() const { return !IsBallMill() && isNearlyEqual(cornerRadius, 0.0); }
bool CTool::IsBullMill() const { return !IsBallMill() && !IsEndMill(); }

bool CTool::IsValid() const {
  // Written as positive tests so that a NaN anywhere makes the tool invalid.
  if (!(diameter >= 0.0) || isNearlyEqual(diameter, 0.0)) return false;
  // Zero means no taper. The limit of 80 keeps well away from 90 degrees, where the tangent used
  // for the flank grows without bound.
  if (!(taperAngle >= 0.0 && taperAngle <= 80.0)) return false;
  return cornerRadius >= 0.0 && overallLength >= 0.0 && shaftDiameter >= 0.0;
}

// The tool number is part of the comparison, so equal cutters under different numbers do not
// match; CToolLibrary::FindSameCutter works around that. Shaft diameter, feeds, speed and
// identifier are ignored. The tolerance of 0.0005 applies in the tool's own unit, which is why the
// units must agree first.
bool CTool::IsSameGeometry(const CTool& o) const {
  auto close = [](double a, double b) { return std::fabs(a - b) <= 0.0005; };
  return toolNumber == o.toolNumber && units == o.units && numFlutes == o.numFlutes &&
         close(diameter, o.diameter) && close(cornerRadius, o.cornerRadius) &&
         close(fluteLength, o.fluteLength) && close(overallLength, o.overallLength) &&
         close(taperAngle, o.taperAngle);
}

// On a tapered tool the diameter field is the narrow tip, so the shaft is taken as the widest
// part.
Dimension CTool::GetMaxDiameter() const {
  const bool tapered = taperAngle > 0.0 && taperAngle < 90.0;
  return Dimension(IsMetric() ? 1 : 0, tapered ? shaftDiameter : diameter);
}

std::shared_ptr<CTool> CTool::Clone() const { return std::make_shared<CTool>(*this); }

std::wstring CTool::GetTypeName() const {
  if (IsBallMill()) return translate(L"Ball Mill");
  if (IsEndMill()) return translate(L"End Mill");
  return translate(L"Bull Mill");
}

std::wstring CTool::GetShortDescription() const {
  const int u = IsMetric() ? 1 : 0;
  std::wstring text;
  if (IsBallMill()) text = translate(L"Ball");
  else if (IsEndMill()) text = translate(L"End");
  else text = translate(L"Bull");
  text += L" ";
  text += Dimension(u, diameter).ToWString(3, true);
  if (IsBullMill()) {
    text += L", ";
    text += Dimension(u, cornerRadius).ToWString(3, true);
  }
  // A negative number stands for a tool without one and adds no suffix.
  if (toolNumber >= 0) text += toWide(fmt::format(", #{}", toolNumber));
  return text;
}

// fmt prints numbers without the locale unless asked, so '.' is guaranteed.
std::wstring CTool::GetLongDescription() const {
  // This text is not passed through the translator, and its figures are in the tool's own unit
  // without naming it.
  std::string text;
  if (IsBallMill())
    text = fmt::format("Ball End Diameter={:2.3f}, Length={:2.3f}, Index={}", diameter, overallLength, toolNumber);
  else if (IsEndMill())
    text = fmt::format("End Mill Diameter={:2.3f}, Length={:2.3f}, Index={}", diameter, overallLength, toolNumber);
  else
    text = fmt::format("Bull Mill Diameter={:2.3f}, Corner Rad={:2.3f}, Length={:2.3f}, Index={}", diameter,
                       cornerRadius, overallLength, toolNumber);
  return toWide(text);
}

std::wstring CTool::GetAPTString(int unitsCode) const {
  const double d = Dimension::ConvertValue(diameter, units, unitsCode);
  double l = Dimension::ConvertValue(fluteLength, units, unitsCode);
  const double c = Dimension::ConvertValue(cornerRadius, units, unitsCode);
  // A missing flute length is written as 1.0, in whichever unit was asked for, rather than as a
  // zero length.
  if (isNearlyEqual(l, 0.0)) l = 1.0;
  // The second value is the corner radius. A ball writes exactly half its diameter and an end mill
  // a bare 0, so small deviations in the stored corner do not show. An inch end mill of 0.125 with
  // flutes of 0.5 and no taper gives TOOL/MILL,0.1250,0,0.5000,0.0.
  std::string text;
  if (IsBallMill())
    text = fmt::format("TOOL/MILL,{:2.4f},{:2.5f},{:2.3f},{:2.1f}", d, d / 2.0, l, taperAngle);
  else if (IsEndMill())
    text = fmt::format("TOOL/MILL,{:2.4f},0,{:2.4f},{:2.1f}", d, l, taperAngle);
  else
    text = fmt::format("TOOL/MILL,{:2.4f},{:2.5f},{:2.4f},{:2.1f}", d, c, l, taperAngle);
  return toWide(text);
}

json_value CTool::ToJSON() const {
  // Lengths and feeds are written in millimetres whatever the tool's unit, and displayInch records
  // which unit to restore. A diameter of 0.125 inch is stored as 3.175.
  const double f = IsMetric() ? 1.0 : 25.4;
  json_value v;
  v.SetObject();
  v["displayInch"].SetBool(!IsMetric());
  v["diameter"].SetDouble(diameter * f);
  v["cornerRadius"].SetDouble(cornerRadius * f);
  v["taperAngle"].SetDouble(taperAngle);
  v["numFlutes"].SetInt(numFlutes);
  v["fluteLength"].SetDouble(fluteLength * f);
  v["shaftDiameter"].SetDouble(shaftDiameter * f);
  v["overallLength"].SetDouble(overallLength * f);
  v["toolNumber"].SetLong(toolNumber);
  v["feedrate"].SetDouble(feedrate * f);
  v["plungerate"].SetDouble(plungerate * f);
  v["stepover"].SetDouble(stepover * f);
  v["depthPerPass"].SetDouble(depthPerPass * f);
  v["rpm"].SetLong(rpm);
  v["uuid"].SetString(uuid);
  v["automaticParameters"].SetBool(automaticParameters);
  v["description"].SetWString(description);
  return v;
}

// Reads into locals first and assigns the numbers only once every required value has been read, so
// a failed call leaves the dimensions, feeds and identifier as they were.
bool CTool::FromJSON(const json_value& v) {
  bool inch = false;
  if (!v.Find("displayInch").GetBool(inch, true)) return false;

  double dia = 0, corner = 0, taper = 0, flute = 0, shaft = 0, overall = 0;
  double feed = 0, plunge = 0, step = 0, depth = 0, speed = 0;
  int32_t flutes = 0, number = 0;
  std::string id;
  // Using &= rather than && means that later fields are still read after a failure.
  bool ok = true;
  ok &= v.Find("diameter").GetDouble(dia, true);
  ok &= v.Find("cornerRadius").GetDouble(corner, true);
  ok &= v.Find("taperAngle").GetDouble(taper, true);
  ok &= v.Find("numFlutes").GetInt(flutes, true);
  ok &= v.Find("fluteLength").GetDouble(flute, true);
  ok &= v.Find("shaftDiameter").GetDouble(shaft, true);
  ok &= v.Find("overallLength").GetDouble(overall, true);
  ok &= v.Find("toolNumber").GetLong(number, true);
  ok &= v.Find("feedrate").GetDouble(feed, true);
  ok &= v.Find("plungerate").GetDouble(plunge, true);
  ok &= v.Find("stepover").GetDouble(step, true);
  ok &= v.Find("depthPerPass").GetDouble(depth, true);
  ok &= v.Find("rpm").GetDouble(speed, true);
  ok &= v.Find("uuid").GetString(id);
  // The description is taken whenever it reads, even when the tool then fails.
  v.Find("description").GetWString(description);
  // This flag is optional: its read result is not added to ok, and it starts out false.
  bool automatic = false;
  v.Find("automaticParameters").GetBool(automatic, true);

  // The speed is read as a double, so a fractional value is accepted and rounded up, while one
  // outside the int range fails the whole tool.
  int32_t wholeRpm = 0;
  if (ok) ok = ceilToInt(speed, wholeRpm);
  if (!ok) return false;

  auto field = [inch](double value) { return inch ? inchFromFileMM(value) : value; };
  units = inch ? 0 : 1;
  diameter = field(dia);
  cornerRadius = field(corner);
  fluteLength = field(flute);
  shaftDiameter = field(shaft);
  overallLength = field(overall);
  feedrate = field(feed);
  plungerate = field(plunge);
  stepover = field(step);
  depthPerPass = field(depth);
  taperAngle = taper;
  numFlutes = flutes;
  toolNumber = number;
  rpm = wholeRpm;
  automaticParameters = automatic;
  // An identifier of four characters or fewer is ignored and the tool keeps the one it already
  // has.
  if (id.size() > 4) uuid = id;
  NormaliseCornerRadius();
  return true;
}

// Writes the numbers in the tool's own unit with no scaling, so nothing is lost to conversion.
// Flute count and identifier are not included.
json_value CTool::ToToolUnitsJSON() const {
  json_value v;
  v.SetObject();
  v["isInch"].SetBool(!IsMetric());
  v["diameter"].SetDouble(diameter);
  v["cornerRadius"].SetDouble(cornerRadius);
  v["taperAngle"].SetDouble(taperAngle);
  v["fluteLength"].SetDouble(fluteLength);
  v["shaftDiameter"].SetDouble(shaftDiameter);
  v["overallLength"].SetDouble(overallLength);
  v["toolNumber"].SetLong(toolNumber);
  v["feedrate"].SetDouble(feedrate);
  v["plungerate"].SetDouble(plungerate);
  v["stepover"].SetDouble(stepover);
  v["depthPerPass"].SetDouble(depthPerPass);
  v["rpm"].SetLong(rpm);
  v["automaticParameters"].SetBool(automaticParameters);
  v["description"].SetWString(description);
  return v;
}

// Counterpart of ToToolUnitsJSON with the same all-or-nothing assignment as FromJSON. The flute
// count and identifier of the receiving tool stay untouched.
bool CTool::FromToolUnitsJSON(const json_value& v) {
  bool inch = false;
  double dia = 0, corner = 0, taper = 0, flute = 0, shaft = 0, overall = 0;
  double feed = 0, plunge = 0, step = 0, depth = 0, speed = 0;
  int32_t number = 0;
  bool ok = true;
  ok &= v.Find("isInch").GetBool(inch, true);
  ok &= v.Find("diameter").GetDouble(dia, true);
  ok &= v.Find("cornerRadius").GetDouble(corner, true);
  ok &= v.Find("taperAngle").GetDouble(taper, true);
  ok &= v.Find("fluteLength").GetDouble(flute, true);
  ok &= v.Find("shaftDiameter").GetDouble(shaft, true);
  ok &= v.Find("overallLength").GetDouble(overall, true);
  ok &= v.Find("toolNumber").GetLong(number, true);
  ok &= v.Find("feedrate").GetDouble(feed, true);
  ok &= v.Find("plungerate").GetDouble(plunge, true);
  ok &= v.Find("stepover").GetDouble(step, true);
  ok &= v.Find("depthPerPass").GetDouble(depth, true);
  ok &= v.Find("rpm").GetDouble(speed, true);
  v.Find("description").GetWString(description);
  bool automatic = false;
  v.Find("automaticParameters").GetBool(automatic, true);

  int32_t wholeRpm = 0;
  if (ok) ok = ceilToInt(speed, wholeRpm);
  if (!ok) return false;

  units = inch ? 0 : 1;
  diameter = dia;
  cornerRadius = corner;
  taperAngle = taper;
  fluteLength = flute;
  shaftDiameter = shaft;
  overallLength = overall;
  toolNumber = number;
  feedrate = feed;
  plungerate = plunge;
  stepover = step;
  depthPerPass = depth;
  rpm = wholeRpm;
  automaticParameters = automatic;
  NormaliseCornerRadius();
  return true;
}

// Snaps a corner that is almost flat or almost a full ball to the exact value, so that rounding
// picked up in a file does not linger in later arithmetic. Both readers from JSON call it last,
// because it needs the new diameter.
void CTool::NormaliseCornerRadius() {
  if (isNearlyEqual(cornerRadius, 0.0)) cornerRadius = 0.0;
  else if (isNearlyEqual(cornerRadius, diameter / 2.0)) cornerRadius = diameter / 2.0;
}

// The order and types of these fields are the file format, so any change must be made in
// ReadBinary too. The leading flag is 1 for inches, the reverse of the units member. Flute count,
// identifier, description and the automatic flag are not part of the record.
bool CTool::WriteBinary(tv::binary_file& file) const {
  bool ok = file.WriteInt(IsMetric() ? 0 : 1);
  ok &= file.WriteDouble(diameter);
  ok &= file.WriteDouble(cornerRadius);
  ok &= file.WriteDouble(taperAngle);
  ok &= file.WriteDouble(fluteLength);
  ok &= file.WriteDouble(shaftDiameter);
  ok &= file.WriteDouble(overallLength);
  ok &= file.WriteInt(toolNumber);
  ok &= file.WriteDouble(feedrate);
  ok &= file.WriteDouble(plungerate);
  ok &= file.WriteDouble(stepover);
  ok &= file.WriteDouble(depthPerPass);
  ok &= file.WriteDouble(static_cast<double>(rpm));
  return ok;
}

// Unlike the JSON readers this fills the fields directly, so after a false result the tool may be
// half read and should be dropped, as LoadLegacy does.
bool CTool::ReadBinary(tv::binary_file& file) {
  int32_t inchFlag = 0, number = 0;
  double speed = 0;
  bool ok = file.ReadInt(inchFlag);
  ok &= file.ReadDouble(diameter);
  ok &= file.ReadDouble(cornerRadius);
  ok &= file.ReadDouble(taperAngle);
  ok &= file.ReadDouble(fluteLength);
  ok &= file.ReadDouble(shaftDiameter);
  ok &= file.ReadDouble(overallLength);
  ok &= file.ReadInt(number);
  ok &= file.ReadDouble(feedrate);
  ok &= file.ReadDouble(plungerate);
  ok &= file.ReadDouble(stepover);
  ok &= file.ReadDouble(depthPerPass);
  ok &= file.ReadDouble(speed);
  units = inchFlag == 1 ? 0 : 1;
  SetToolNumber(number);
  // Speeds beyond the int range are held to it (NaN reads as 0) rather than cast.
  int32_t wholeRpm = 0;
  if (!ceilToInt(speed, wholeRpm)) wholeRpm = speed > 0.0 ? INT32_MAX : 0;
  SetRpm(wholeRpm);
  return ok;
}

// Converts the dimensions to the requested unit and works out the profile: R is the cutting
// radius, C the corner, T the radius at the flute top, S the shank radius and L the flute length.
drop_cutter CTool::MakeCutter(int unitsCode, double radialOffset) const {
  auto conv = [&](double v) { return Dimension::ConvertValue(v, units, unitsCode); };
  double L = conv(fluteLength);
  double R = conv(diameter) / 2.0;
  // The shank is never taken as thinner than the cutter, which also covers a shaft diameter of
  // zero.
  double S = std::max(conv(shaftDiameter) / 2.0, R);
  double C = IsBallMill() ? R : conv(cornerRadius);

  // Radius at the top of the flutes on the flank, which leaves the corner
  // tangent to it at the taper angle; a taper that outgrows the shank ends
  // where it meets it. The cutter draws its flank from the corner to there.
  double T = taperBullRadiusAtHeight(C, R, taperAngle, L);
  // With R = 1, a sharp tip, a taper of 10 degrees and L = 20 the flank would reach 4.527. If S is
  // 3, it is cut off at L = 11.343 with T = 3.
  if (T > S) {
    L = taperBullHeightAtRadius(C, R, taperAngle, S);
    T = S;
  }

  if (radialOffset != 0.0) {
    // The shape has to be classified before the offset is added; afterwards a flat tip would no
    // longer have a corner near zero.
    const bool untapered = isNearlyEqual(R, T);
    const bool ball = isNearlyEqual(C, R);
    const bool flat = isNearlyEqual(C, 0.0);
    // The shank grows with the flutes: stock left on a wall beside it too.
    T += radialOffset;
    R += radialOffset;
    C += radialOffset;
    S += radialOffset;
    // Restores exact equality where the shape demands it, since separate additions may round
    // differently. A flat tool grown by an offset gets a corner of just that offset: radius 0.0625
    // with 0.01 becomes R = 0.0725 and C = 0.01.
    if (untapered) R = T;
    if (ball) C = R;
    if (flat) C = radialOffset;
  }
  // A tool without a flute length gets one of two cutting radii, with the offset already included
  // in R.
  if (L <= 0.0) L = 2.0 * R;
  return drop_cutter(T, R, C, L, S, radialOffset);
}

// Flank of a sharp tip of radius a: the height at which it has widened to c. At 45 degrees, from 1
// to 3 takes a height of 2.
double taperHeightAtRadius(double a, double angle, double c) {
  if (!(angle >= 0.0 && angle < 90.0)) return 0.0;
  return (c - a) / std::tan(angle * kDegToRad);
}

double taperRadiusAtHeight(double a, double angle, double c) {
  if (!(angle > 0.0 && angle < 90.0)) return 0.0;
  return c * std::tan(angle * kDegToRad) + a;
}

// A tapered flank runs at the angle to the axis, tangent to the corner arc
// (radius a, centred b - a off the axis and a above the tip): at height c its
// radius is b - a + a / cos + (c - a) tan. The height form is its inverse. A
// ball is a corner as wide as the cutter; a sharp or flat tip has a = 0.
double taperBallHeightAtRadius(double a, double angle, double b) { return taperBullHeightAtRadius(a, a, angle, b); }

double taperBallRadiusAtHeight(double a, double angle, double b) { return taperBullRadiusAtHeight(a, a, angle, b); }

// Here a is the corner radius, b the cutting radius and c the radius to reach. With a = 1, b = 2
// and 45 degrees, a radius of 4.414 is met at height 3. Angles outside the accepted range give 0.
double taperBullHeightAtRadius(double a, double b, double angle, double c) {
  if (!(angle >= 0.0 && angle < 90.0)) return 0.0;
  const double r = angle * kDegToRad;
  return (c - b + a - a / std::cos(r)) / std::tan(r) + a;
}

// Same a and b, with c now a height: at 45 degrees, a = 1, b = 2 and c = 3 give 2 - 1 + 1.414 + 2
// = 4.414. Heights below the corner's tangent point follow the flank extended downward, not the
// arc, so GetCuttingRadiusMM applies its own lower limit.
double taperBullRadiusAtHeight(double a, double b, double angle, double c) {
  if (!(angle >= 0.0 && angle < 90.0)) return 0.0;
  const double r = angle * kDegToRad;
  return b - a + a / std::cos(r) + (c - a) * std::tan(r);
}

std::shared_ptr<CTool> makeTool() { return std::make_shared<CTool>(); }

// The lengths are taken to be in the unit chosen by metric and are not converted. Taper, feeds and
// speed stay as the constructor left them.
static std::shared_ptr<CTool> makeMill(bool metric, bool ball, int number, double diameter, double fluteLength,
                                       double shaftDiameter, double overallLength, int flutes) {
  auto t = makeTool();
  t->SetMetric(metric);
  t->SetToolNumber(number);
  t->SetDiameter(diameter);
  t->SetCornerRadius(ball ? diameter / 2.0 : 0.0);
  t->SetFluteLength(fluteLength);
  t->SetShaftDiameter(shaftDiameter);
  t->SetOverallLength(overallLength);
  t->SetNumFlutes(flutes);
  return t;
}

std::shared_ptr<CTool> makeEndMill(int n, double d, double fl, double sd, double ol, int flutes) {
  return makeMill(false, false, n, d, fl, sd, ol, flutes);
}
std::shared_ptr<CTool> makeEndMillMM(int n, double d, double fl, double sd, double ol, int flutes) {
  return makeMill(true, false, n, d, fl, sd, ol, flutes);
}
std::shared_ptr<CTool> makeBallMill(int n, double d, double fl, double sd, double ol, int flutes) {
  return makeMill(false, true, n, d, fl, sd, ol, flutes);
}
std::shared_ptr<CTool> makeBallMillMM(int n, double d, double fl, double sd, double ol, int flutes) {
  return makeMill(true, true, n, d, fl, sd, ol, flutes);
}

// These three defaults share number 101 although their geometry differs, so a library sees a
// number clash between them.
std::shared_ptr<CTool> makeDefaultEndMill() { return makeEndMill(101, 0.125, 0.5, 0.125, 1.0, 2); }
std::shared_ptr<CTool> makeDefaultCutoutTool() { return makeEndMill(101, 0.125, 0.75, 0.125, 1.0, 3); }
std::shared_ptr<CTool> makeDefaultBallMill() { return makeBallMill(101, 0.125, 0.75, 0.125, 1.0, 3); }

std::shared_ptr<CTool> makeDefaultTool102() {
  auto t = makeEndMill(102, 0.125, 0.5, 0.125, 1.25, 2);
  t->SetAutomaticParameters(true);
  return t;
}

// All lengths are millimetres. For a tapered tool the given diameter describes the shank, and the
// tip is set to 0.025 with flutes of 10. A diameter of 6 with a taper of 15 and kind 1 thus ends
// up with a shaft of 6, a diameter of 0.025 and a corner of 0.0125.
std::shared_ptr<CTool> makeToolFromDescription(double diameter, double taperAngle, int number, int kind,
                                               int spindleSpeed) {
  auto t = makeTool();
  t->SetMetric(true);
  t->SetToolNumber(number);
  t->SetDiameter(diameter);
  t->SetTaperAngle(taperAngle);
  t->SetRpm(spindleSpeed);
  if (taperAngle > 0.0) {
    t->SetShaftDiameter(diameter);
    t->SetDiameter(0.025);
    t->SetFluteLength(10.0);
  }
  // The ball is sized on the cutting diameter, so a tapered ball stays a ball.
  if (kind == 1) t->SetCornerRadius(t->GetDiameter() / 2.0);
  return t;
}
