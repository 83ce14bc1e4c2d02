// Field-by-field serialisation over json_value (direction 1 reads, 0 writes),
// base64 text for byte blobs and the JSON forms of points, boxes and faces.

#include <string>
#include <string_view>
#include <vector>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/dimension.h"
#include "tv/json.h"
#include "tv/utils.h"

namespace {

// Constant-initialised, so it is ready before any code runs.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Declared ahead because SerializeBinaryString and SerializeBytes call it long before its body.
// The unnamed namespace reopened further down is the same one, so the calls resolve to that
// definition.
std::string encodeBase64(const unsigned char* bytes, size_t n);

const wchar_t* const kCannotReadDouble = L"Cannot Read Double";

}  // namespace

// Any direction other than 0 counts as a read. A write returns true once the setter has run, while
// a read passes on the getter's result, so callers can combine the results of several fields in
// either direction. The scalar and string variants below follow the same pattern unless noted.
bool json_value::SerializeDouble(int direction, double& field) {
  if (direction == 0) {
    SetDouble(field);
    return true;
  }
  return GetDouble(field, true);
}

// Reads through a double and narrows it to float. A failed read throws json_archive_error instead
// of returning false, and it does so before field is assigned, so the old value survives the
// throw.
bool json_value::SerializeDoubleStrict(int direction, float& field) {
  if (direction == 0) {
    SetFloat(field);
    return true;
  }
  double d;
  if (!GetDouble(d, true)) throw json_archive_error(kCannotReadDouble);
  field = static_cast<float>(d);
  return true;
}

bool json_value::SerializeInt(int direction, int32_t& field) {
  if (direction == 0) {
    SetInt(field);
    return true;
  }
  return GetInt(field, true);
}

bool json_value::SerializeLong(int direction, int32_t& field) {
  if (direction == 0) {
    SetInt(field);  // written as a plain int
    return true;
  }
  return GetLong(field, true);
}

bool json_value::SerializeBool(int direction, bool& field) {
  if (direction == 0) {
    SetBool(field);
    return true;
  }
  return GetBool(field, true);
}

bool json_value::SerializeByte(int direction, uint8_t& field) {
  if (direction == 0) {
    SetInt(field);
    return true;
  }
  int32_t v;
  if (!GetInt(v, true)) return false;
  // Only the low eight bits are kept, so an out-of-range number does not fail the read: 256
  // becomes 0 and -1 becomes 255.
  field = static_cast<uint8_t>(v & 0xFF);
  return true;
}

bool json_value::SerializeString(int direction, std::string& field) {
  if (direction == 0) {
    SetString(field);
    return true;
  }
  return GetString(field);
}

bool json_value::SerializeWString(int direction, std::wstring& field) {
  if (direction == 0) {
    SetWString(field);
    return true;
  }
  return GetWString(field);
}

bool json_value::SerializeDimension(int direction, Dimension& field) {
  if (direction == 0) {
    SetDimension(field);
    return true;
  }
  return GetDimension(field);
}

// Keeps an int flag as a JSON boolean. Only exactly 1 counts as true, and a write also normalises
// the caller's own field: a 5 is stored as false and field itself becomes 0.
bool json_value::SerializeIntAsBool(int direction, int32_t& field) {
  if (direction == 0) {
    field = field == 1 ? 1 : 0;
    SetBool(field == 1);
    return true;
  }
  bool b = field == 1;  // a failed read leaves the flag normalised
  bool ok = GetBool(b, true);
  field = b ? 1 : 0;
  return ok;
}

bool json_value::SerializeArray(int direction) {
  if (direction == 0) {
    SetArray();
    return true;
  }
  return IsArray();
}

// The bytes travel as base64 text. A read goes through a local string first, so field keeps its
// old content when the value yields no string.
bool json_value::SerializeBinaryString(int direction, std::string& field) {
  if (direction == 0) {
    SetString(encodeBase64(reinterpret_cast<const unsigned char*>(field.data()), field.size()));
    return true;
  }
  std::string text;
  if (!GetString(text)) return false;
  field = base64Decode(text);
  return true;
}

bool json_value::SerializeBytes(int direction, std::vector<uint8_t>& field) {
  if (direction == 0) {
    SetString(encodeBase64(reinterpret_cast<const unsigned char*>(field.data()), field.size()));
    return true;
  }
  std::string text;
  if (!GetString(text)) return false;
  const std::string bytes = base64Decode(text);
  field.assign(bytes.begin(), bytes.end());
  return true;
}

// All three members are processed before the results are combined, so a bad x does not stop y and
// z from being read. After a false return, field may therefore hold a mix of new and old
// coordinates.
bool json_value::SerializePoint(int direction, Point& field) {
  bool okX = (*this)["x"].SerializeDouble(direction, field.x);
  bool okY = (*this)["y"].SerializeDouble(direction, field.y);
  bool okZ = (*this)["z"].SerializeDouble(direction, field.z);
  return okX && okY && okZ;
}

// There is no status to combine, because SerializeDoubleStrict reports a failed read by throwing.
// Coordinates read before the throw have already been stored in field.
bool json_value::SerializePointStrict(int direction, Pointf& field) {
  (*this)["x"].SerializeDoubleStrict(direction, field.x);
  (*this)["y"].SerializeDoubleStrict(direction, field.y);
  (*this)["z"].SerializeDoubleStrict(direction, field.z);
  return true;
}

bool json_value::SerializePoint2d(int direction, Point2d& field) {
  bool okX = (*this)["x"].SerializeDouble(direction, field.x);
  bool okY = (*this)["y"].SerializeDouble(direction, field.y);
  return okX && okY;
}

bool json_value::SerializeBox(int direction, Box3& field) {
  if (direction == 0) {
    (*this)["min"].SerializePoint(0, field.min);
    (*this)["max"].SerializePoint(0, field.max);
    return true;
  }
  // Both corners are read into locals first, so field changes only when min and max are both good.
  Point lo, hi;
  bool okMin = (*this)["min"].SerializePoint(1, lo);
  bool okMax = (*this)["max"].SerializePoint(1, hi);
  if (!okMin || !okMax) return false;
  field = Box3(lo, hi);
  return true;
}

// A quad is an array of four points in the fixed order p1, p2, p3, normal. The read goes by
// position alone and hands the points to the CFace2 constructor in that same order, so the two
// halves must change together.
bool json_value::SerializeQuad(int direction, CFace2& field) {
  if (direction == 0) {
    SerializeArray(0);
    for (const Pointf* p : {&field.p1, &field.p2, &field.p3, &field.normal}) {
      // SerializePointStrict takes a non-const reference because it serves both directions, hence
      // a copy of the const corner.
      Pointf copy = *p;
      json_value item;
      item.SerializePointStrict(0, copy);
      AppendOwned(new json_value(std::move(item)));
    }
    return true;
  }
  bool ok = IsArray();
  std::vector<Pointf> points;
  for (int i = 0; i < Size(); ++i) {
    Pointf p;
    // A bad coordinate throws out of the whole read here, before field has been touched.
    At(i).SerializePointStrict(1, p);
    points.push_back(p);
  }
  // Too few points leave field unchanged. Points after the fourth are ignored, yet they have been
  // read by then, so a malformed fifth one still throws.
  if (points.size() < 4) return false;
  field = CFace2(Point(points[0].x, points[0].y, points[0].z), Point(points[1].x, points[1].y, points[1].z),
                 Point(points[2].x, points[2].y, points[2].z), Point(points[3].x, points[3].y, points[3].z));
  return ok;
}

// Writes a fixed marker, or on reading verifies that the same marker is there. The && keeps v from
// being compared unless GetInt has filled it.
bool json_value::CheckInt(int direction, int32_t expected) {
  if (direction == 0) {
    SetInt(expected);
    return true;
  }
  int32_t v;
  return GetInt(v, true) && v == expected;
}

bool json_value::CheckString(int direction, const char* expected) {
  if (direction == 0) {
    SetString(expected);
    return true;
  }
  std::string v;
  // A null expected compares as the empty string on the read side.
  return GetString(v) && v == (expected ? expected : "");
}

namespace {

// {"x","y","z"}, each coordinate set by `set` (plain, exact or float form).
template <class P, class Set>
json_value pointMembers(const P& p, Set set) {
  // `set` is a pointer to a json_value member function, so .* calls the chosen setter on each of
  // the three members.
  json_value v;
  (v["x"].*set)(p.x);
  (v["y"].*set)(p.y);
  (v["z"].*set)(p.z);
  return v;
}

}  // namespace

json_value pointToJson(const Point& p) { return pointMembers(p, &json_value::SetDouble); }

json_value exactPointToJson(const Point& p) { return pointMembers(p, &json_value::SetExactDouble); }

json_value pointfToJson(const Pointf& p) { return pointMembers(p, &json_value::SetFloat); }

json_value point2dToJson(const Point2d& p) {
  json_value v;
  v["x"].SetDouble(p.x);
  v["y"].SetDouble(p.y);
  return v;
}

json_value boxToJson(const Box3& b) {
  json_value v;
  v["min"] = pointToJson(b.min);
  v["max"] = pointToJson(b.max);
  return v;
}

// Produces the four-element array that SerializeQuad reads. Only the corners are scaled: with
// scale 10 the corner (1, 2, 3) becomes (10, 20, 30), while the normal keeps its length.
json_value faceToJson(const CFace2& f, double scale) {
  json_value v;
  v.SetArray();
  for (Pointf corner : {f.p1, f.p2, f.p3}) {
    corner *= scale;
    v.Append(pointfToJson(corner));
  }
  v.Append(pointfToJson(f.normal));
  return v;
}

namespace {

// Reads x, y and z from an object or array form; on failure of either form the
// coordinates become 0. known is false for a value of any other kind.
bool readXYZ(const json_value& v, double xyz[3], bool& known) {
  known = true;
  bool ok = true;
  if (v.IsObject()) {
    const char* names[3] = {"x", "y", "z"};
    // The read stands before `&& ok` so that it runs for every name, even after an earlier one has
    // failed.
    for (int i = 0; i < 3; ++i) ok = v.Find(names[i]).GetDouble(xyz[i], true) && ok;
  } else if (v.IsArray()) {
    // Extra array elements are ignored, but a short array such as [1, 2] fails without being read.
    ok = v.Size() >= 3;
    for (int i = 0; ok && i < 3; ++i) ok = v.At(i).GetDouble(xyz[i], true);
  } else {
    known = false;
    return false;
  }
  // Clears a half-read point, so callers get either all three coordinates or the origin.
  if (!ok) xyz[0] = xyz[1] = xyz[2] = 0.0;
  return ok;
}

}  // namespace

// Two failures look different to the caller: an object or array with a bad coordinate returns
// false and sets p to the origin, while a value of another kind returns false and leaves p alone.
bool pointFromJson(const json_value& v, Point& p) {
  double xyz[3] = {0, 0, 0};
  bool known;
  bool ok = readXYZ(v, xyz, known);
  if (known) p = Point(xyz[0], xyz[1], xyz[2]);
  return ok;
}

bool pointfFromJson(const json_value& v, Pointf& p) {
  double xyz[3] = {0, 0, 0};
  bool known;
  bool ok = readXYZ(v, xyz, known);
  if (known) p = Pointf(static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2]));
  return ok;
}

// Unlike SerializeBox, this overwrites b even when a corner fails; only a value that is not an
// object leaves b as it was.
bool boxFromJson(const json_value& v, Box3& b) {
  if (!v.IsObject()) return false;
  Point lo, hi;
  bool okMin = pointFromJson(v.Find("min"), lo);
  bool okMax = pointFromJson(v.Find("max"), hi);
  b = Box3(lo, hi);
  return okMin && okMax;
}

// A zero or negative length encodes as empty text, which keeps a negative int from turning into a
// huge size_t.
std::string base64Encode(const void* data, int length) {
  return encodeBase64(static_cast<const unsigned char*>(data), length > 0 ? static_cast<size_t>(length) : 0);
}

namespace {

// Takes the full size, so blobs beyond the int range are not cut short.
std::string encodeBase64(const unsigned char* bytes, size_t n) {
  std::string out;
  // The integer division rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 *
  // 4 = 8.
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes become four 6-bit indexes. For "Man" (77, 97, 110) they are 19, 22, 5 and 46,
    // which gives "TWFu".
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out += kBase64Alphabet[b0 >> 2];
    out += kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += kBase64Alphabet[b2 & 63];
  }
  // One or two bytes are left over, and the missing bits count as zero. A single byte gives two
  // characters and "==", so "M" becomes "TQ=="; two bytes give three and "=", so "Ma" becomes
  // "TWE=".
  if (i < n) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = i + 1 < n ? bytes[i + 1] : 0;
    out += kBase64Alphabet[b0 >> 2];
    out += kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    if (i + 1 < n) out += kBase64Alphabet[(b1 & 15) << 2];
    else out += '=';
    out += '=';
  }
  return out;
}

}  // namespace

// The padding sign '=' is not accepted, nor is a NUL, since the string_view ends before the
// terminator.
bool isBase64Char(char c) {
  // The 64-character alphabet only, whatever the process locale.
  return std::string_view(kBase64Alphabet).find(c) != std::string_view::npos;
}

void copyQuad(CFace2& target, const CFace2& source) {
  target.p1 = source.p1;
  target.p2 = source.p2;
  target.p3 = source.p3;
  target.normal = source.normal;
}
