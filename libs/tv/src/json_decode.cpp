// The JSON text decoder: one left-to-right pass over UTF-8 text that builds
// values through the caller's callbacks and never looks inside them.
//
// It is more lenient than RFC 8259 in a few places that files written by
// older versions rely on: trailing commas, raw control characters in strings,
// loose number forms (leading zeros, lone '-', "1.", "1e"), only nine fraction
// digits in numbers of ordinary size, stray continuation bytes read as Latin-1, and anything after the
// first complete value ignored. Strings are collected as 16-bit units.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tv/json.h"

namespace {

constexpr size_t kLocalUnits = 65536;

enum class ValueType { None, Null, True, False, Int, Double, String, Array, Object };

struct jsonScanState {
  const char* start;
  const char* pos;
  const char* end;
  uint16_t* buffer;
  size_t capacity;  // in units
  bool heapBuffer;
  ValueType lastType;
  int depth;
  __JSONObjectDecoder* dec;
};

// The byte at the read position; the end of the text reads as the zero byte
// that must follow it, so a wrong length can never take us past the buffer.
inline unsigned char peek(const jsonScanState& s) {
  return s.pos < s.end ? static_cast<unsigned char>(*s.pos) : 0;
}

inline unsigned char take(jsonScanState& s) {
  unsigned char c = peek(s);
  ++s.pos;
  return c;
}

void* fail(jsonScanState& s, const char* message) {
  s.dec->errorText = message;
  // One byte before the read position, but never before the text.
  s.dec->errorPosition = s.pos > s.start ? s.pos - 1 : s.start;
  return nullptr;
}

void skipBlanks(jsonScanState& s) {
  for (;;) {
    unsigned char c = peek(s);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') ++s.pos;
    else return;
  }
}

void* decodeValue(jsonScanState& s);

void* decodeLiteral(jsonScanState& s, const char* word, const char* message, void* (*make)(void*), ValueType type) {
  ++s.pos;  // the first letter was checked by the dispatch
  for (const char* w = word + 1; *w; ++w) {
    if (take(s) != static_cast<unsigned char>(*w)) return fail(s, message);
  }
  s.lastType = type;
  return make(s.dec->context);
}

// Numbers of ordinary size keep their long-standing reading (at most nine
// fraction digits, the exponent applied by pow), so earlier files read exactly
// as before. An integer part of 1e15 or more and a number with exponent digits
// are read exactly from their text instead, so that what the writer puts in
// those forms reads back equal; nothing wraps: an integer too large for 32
// bits reads as a double.
struct ScannedNumber {
  ValueType type;     // Int (integer fits 32 bits, or is -2^31 as a long) or Double
  bool isLong;        // -2147483648, handed over as a long
  int64_t integer;
  double value;
};

ScannedNumber scanNumber(jsonScanState& s) {
  const char* first = s.pos;
  double sign = 1.0;
  if (peek(s) == '-') {
    sign = -1.0;
    ++s.pos;
  }
  constexpr uint64_t kLarge = 1000000000000000ull;  // 1e15
  uint64_t acc = 0;
  double accDouble = 0.0;  // the same digits, never wrapping
  bool large = false;
  while (peek(s) >= '0' && peek(s) <= '9') {
    const unsigned digit = take(s) - '0';
    accDouble = accDouble * 10.0 + digit;
    if (acc >= kLarge) large = true;
    else acc = acc * 10 + digit;
  }
  if (acc >= kLarge) large = true;

  auto exact = [&](double fallback) {
    double v = 0;
    const auto r = std::from_chars(first, s.pos, v);
    if (r.ec == std::errc() && r.ptr == s.pos) return v;
    return fallback;
  };

  unsigned char c = peek(s);
  if (c != '.' && c != 'e' && c != 'E') {
    if (!large && acc <= 2147483647u)
      return {ValueType::Int, false, static_cast<int32_t>(acc) * static_cast<int32_t>(sign), 0.0};
    if (!large && acc == 2147483648u && sign < 0)
      return {ValueType::Int, true, -static_cast<int64_t>(acc), 0.0};
    return {ValueType::Double, false, 0, exact(accDouble * sign)};
  }

  static const double powers[10] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  double fraction = 0.0;
  int count = 0;
  if (c == '.') {
    ++s.pos;
    while (peek(s) >= '0' && peek(s) <= '9') {
      int digit = take(s) - '0';
      if (count < 9) {
        fraction = fraction * 10.0 + digit;
        ++count;
      }
    }
  }
  const double whole = large ? accDouble : static_cast<double>(acc);
  double number = (whole + fraction / powers[count]) * sign;
  c = peek(s);
  if (c == 'e' || c == 'E') {
    ++s.pos;
    double expSign = 1.0;
    if (peek(s) == '-') {
      expSign = -1.0;
      ++s.pos;
    } else if (peek(s) == '+') {
      ++s.pos;
    }
    double exponent = 0.0;
    bool digits = false;
    while (peek(s) >= '0' && peek(s) <= '9') {
      exponent = exponent * 10.0 + (take(s) - '0');
      digits = true;
    }
    number *= std::pow(10.0, exponent * expSign);
    if (digits) large = true;
  }
  return {ValueType::Double, false, 0, large ? exact(number) : number};
}

void* decodeNumber(jsonScanState& s) {
  const ScannedNumber n = scanNumber(s);
  s.lastType = n.type;
  if (n.type == ValueType::Double) return s.dec->makeDouble(s.dec->context, n.value);
  if (n.isLong) return s.dec->makeLong(s.dec->context, n.integer);
  return s.dec->makeInt(s.dec->context, static_cast<int32_t>(n.integer));
}

// The number as a double, as a tree reads what decodeNumber makes of it.
double numberValue(const ScannedNumber& n) {
  return n.type == ValueType::Double ? n.value : static_cast<double>(n.integer);
}

// Makes room for the string that starts at the read position: one unit for
// each of its bytes up to the closing quote (or the end of the text), since
// a string never yields more units than bytes.
bool reserveUnits(jsonScanState& s) {
  const char* p = s.pos;
  while (p < s.end && *p != '"') p += (*p == '\\' && p + 1 < s.end) ? 2 : 1;
  const size_t needed = static_cast<size_t>(p - s.pos);
  if (s.capacity >= needed) return true;
  if (needed > SIZE_MAX / sizeof(uint16_t)) return false;
  uint16_t* grown;
  if (!s.heapBuffer) {
    grown = static_cast<uint16_t*>(s.dec->allocate(needed * sizeof(uint16_t)));
    if (!grown) return false;
    std::memcpy(grown, s.buffer, s.capacity * sizeof(uint16_t));
  } else {
    grown = static_cast<uint16_t*>(s.dec->reallocate(s.buffer, needed * sizeof(uint16_t)));
    if (!grown) return false;
  }
  s.buffer = grown;
  s.capacity = needed;
  s.heapBuffer = true;
  return true;
}

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void* decodeString(jsonScanState& s) {
  ++s.pos;  // the opening quote
  if (!reserveUnits(s)) return fail(s, "Out of memory when decoding 'string'");
  uint16_t* out = s.buffer;
  uint32_t heldHigh = 0;
  bool holding = false;

  for (;;) {
    unsigned char c = take(s);
    if (c == 0) return fail(s, "Unmatched ''\"' when when decoding 'string'");
    if (c == '"') break;
    if (c == '\\') {
      unsigned char e = take(s);
      switch (e) {
        case '"': *out++ = 0x22; break;
        case '/': *out++ = 0x2F; break;
        case '\\': *out++ = 0x5C; break;
        case 'b': *out++ = 0x08; break;
        case 'f': *out++ = 0x0C; break;
        case 'n': *out++ = 0x0A; break;
        case 'r': *out++ = 0x0D; break;
        case 't': *out++ = 0x09; break;
        case 'u': {
          uint32_t unit = 0;
          for (int i = 0; i < 4; ++i) {
            unsigned char h = take(s);
            if (h == 0) return fail(s, "Unterminated unicode escape sequence when decoding 'string'");
            int d = hexDigit(h);
            if (d < 0) return fail(s, "Unexpected character in unicode escape sequence when decoding 'string'");
            unit = (unit << 4) | static_cast<uint32_t>(d);
          }
          if (holding) {
            if (unit < 0xDC00 || unit > 0xDFFF) return fail(s, "Unpaired high surrogate when decoding 'string'");
            *out++ = static_cast<uint16_t>(heldHigh);
            *out++ = static_cast<uint16_t>(unit);
            holding = false;
          } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            heldHigh = unit;
            holding = true;
          } else {
            *out++ = static_cast<uint16_t>(unit);
          }
          break;
        }
        case 0:
          return fail(s, "Unterminated escape sequence when decoding 'string'");
        default:
          return fail(s, "Unrecognized escape sequence when decoding 'string'");
      }
      continue;
    }
    if (c < 0xC0) {  // ASCII, and stray continuation bytes as Latin-1
      *out++ = c;
      continue;
    }
    int follow;
    uint32_t code;
    if (c < 0xE0) {
      follow = 1;
      code = c & 0x1F;
    } else if (c < 0xF0) {
      follow = 2;
      code = c & 0x0F;
    } else if (c < 0xF8) {
      follow = 3;
      code = c & 0x07;
    } else {
      return fail(s, "Invalid UTF-8 sequence length when decoding 'string'");
    }
    for (int i = 0; i < follow; ++i) {
      unsigned char b = take(s);
      if (!(b & 0x80)) return fail(s, "Invalid octet in UTF-8 sequence when decoding 'string'");
      code = (code << 6) | (b & 0x3F);
    }
    if (follow == 1) {
      if (code < 0x80) return fail(s, "Overlong 2 byte UTF-8 sequence detected when decoding 'string'");
      *out++ = static_cast<uint16_t>(code);
    } else if (follow == 2) {
      if (code < 0x800) return fail(s, "Overlong 3 byte UTF-8 sequence detected when encoding string");
      *out++ = static_cast<uint16_t>(code);
    } else {
      if (code < 0x10000) return fail(s, "Overlong 4 byte UTF-8 sequence detected when decoding 'string'");
      *out++ = static_cast<uint16_t>(0xD7C0 + (code >> 10));
      *out++ = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
    }
  }
  s.lastType = ValueType::String;
  return s.dec->makeString(s.dec->context, s.buffer, out);
}

// Expects the bytes of `literal` at the read position.
bool expect(jsonScanState& s, const char* literal) {
  for (const char* l = literal; *l; ++l)
    if (take(s) != static_cast<unsigned char>(*l)) return false;
  return true;
}

// Reads an item of the form [{"x":1,"y":2,"z":3}, ...] (blanks anywhere
// between tokens, numbers only, the names plain and in that order) into xyz.
// False for anything else: the caller then decodes the item as any value,
// which gives the same numbers wherever this form reads.
bool scanPointList(jsonScanState& s, std::vector<double>& xyz) {
  // The item and its objects nest two levels below the array.
  if (s.depth + 1 >= JSON_MAX_DEPTH) return false;
  xyz.clear();
  ++s.pos;  // '['
  for (;;) {
    skipBlanks(s);
    if (peek(s) == ']') {
      ++s.pos;
      return true;
    }
    if (take(s) != '{') return false;
    static const char* const names[3] = {"\"x\"", "\"y\"", "\"z\""};
    for (int i = 0; i < 3; ++i) {
      skipBlanks(s);
      if (!expect(s, names[i])) return false;
      skipBlanks(s);
      if (take(s) != ':') return false;
      skipBlanks(s);
      const unsigned char c = peek(s);
      if (c != '-' && (c < '0' || c > '9')) return false;
      xyz.push_back(numberValue(scanNumber(s)));
      skipBlanks(s);
      if (take(s) != (i < 2 ? ',' : '}')) return false;
    }
    skipBlanks(s);
    const unsigned char c = take(s);
    if (c == ']') return true;
    if (c != ',') return false;
  }
}

// A value the decoder holds until it hands it on: released if the decoding
// fails or a callback throws, so that nothing made is ever left behind.
class Held {
public:
  Held(jsonScanState& s, void* value) : m_s(s), m_value(value) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (m_value) m_s.dec->releaseValue(m_s.dec->context, m_value);
  }
  void* get() const { return m_value; }
  // Hands the value on: it is no longer released here.
  void* Keep() {
    void* v = m_value;
    m_value = nullptr;
    return v;
  }

private:
  jsonScanState& m_s;
  void* m_value;
};

void* decodeArray(jsonScanState& s) {
  Held array(s, s.dec->makeArray(s.dec->context));
  if (!array.get()) return nullptr;  // the caller abandons the decoding
  ++s.pos;
  const bool points = s.dec->wantsPoints && s.dec->addPoints && s.dec->wantsPoints(s.dec->context, array.get());
  std::vector<double> xyz;
  for (;;) {
    skipBlanks(s);
    if (peek(s) == ']') {
      ++s.pos;
      break;
    }
    const char* itemStart = s.pos;
    if (points && peek(s) == '[' && scanPointList(s, xyz)) {
      if (!s.dec->addPoints(s.dec->context, array.get(), xyz.data(), xyz.size() / 3)) return nullptr;
    } else {
      s.pos = itemStart;
      void* item = decodeValue(s);
      if (!item) return nullptr;
      s.dec->addItem(s.dec->context, array.get(), item);
    }
    skipBlanks(s);
    unsigned char c = take(s);
    if (c == ']') break;
    if (c != ',') return fail(s, "Unexpected character in found when decoding array value");
  }
  s.lastType = ValueType::Array;
  return array.Keep();
}

void* decodeObject(jsonScanState& s) {
  Held object(s, s.dec->makeObject(s.dec->context));
  if (!object.get()) return nullptr;
  ++s.pos;
  for (;;) {
    skipBlanks(s);
    if (peek(s) == '}') {
      ++s.pos;
      break;
    }
    Held name(s, decodeValue(s));
    if (!name.get()) return nullptr;
    if (s.lastType != ValueType::String)
      return fail(s, "Key name of object must be 'string' when decoding 'object'");
    skipBlanks(s);
    if (take(s) != ':') return fail(s, "No ':' found when decoding object value");
    skipBlanks(s);
    void* value = decodeValue(s);
    if (!value) return nullptr;
    s.dec->addMember(s.dec->context, object.get(), name.Keep(), value);
    skipBlanks(s);
    unsigned char c = take(s);
    if (c == '}') break;
    if (c != ',') return fail(s, "Unexpected character in found when decoding object value");
  }
  s.lastType = ValueType::Object;
  return object.Keep();
}

void* decodeValue(jsonScanState& s) {
  skipBlanks(s);
  switch (peek(s)) {
    case '"':
      return decodeString(s);
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return decodeNumber(s);
    case '[':
    case '{': {
      // Containers recurse once per level: hostile text must not exhaust the stack.
      if (s.depth >= JSON_MAX_DEPTH) return fail(s, "Nesting too deep when decoding value");
      ++s.depth;
      void* v = peek(s) == '[' ? decodeArray(s) : decodeObject(s);
      --s.depth;
      return v;
    }
    case 't':
      return decodeLiteral(s, "true", "Unexpected character found when decoding 'true'", s.dec->makeTrue, ValueType::True);
    case 'f':
      return decodeLiteral(s, "false", "Unexpected character found when decoding 'false'", s.dec->makeFalse,
                           ValueType::False);
    case 'n':
      return decodeLiteral(s, "null", "Unexpected character found when decoding 'null'", s.dec->makeNull, ValueType::Null);
    default:
      return fail(s, "Expected object or value");
  }
}

}  // namespace

extern "C" void* JSON_DecodeObject(__JSONObjectDecoder* decoder, const char* text, size_t length) {
  decoder->errorText = nullptr;
  decoder->errorPosition = nullptr;
  uint16_t local[kLocalUnits];
  jsonScanState s{text, text, text + length, local, kLocalUnits, false, ValueType::None, 0, decoder};
  struct BufferGuard {  // returns a heap buffer even when a callback throws
    jsonScanState& s;
    ~BufferGuard() {
      if (s.heapBuffer) s.dec->deallocate(s.buffer);
    }
  } guard{s};
  return decodeValue(s);
}
