#pragma once
// json_value: the in-memory JSON document of the whole program (job file,
// settings, tool library, machine definitions, command arguments).
//
// A plain value type: every member and item is a separate heap object owned by
// exactly one parent, copies are deep, nothing is shared. Members are kept in
// ascending byte order of their names; at most one member per name. A value
// never holds members and items at once: every setter empties it first.
//
// "Unset" means nothing is there: absent members read as unset and both
// writers skip unset members and items.
//
// Integers are 32 bits wide whatever their kind (int or long). Numbers are
// written and read with '.' as the decimal point whatever the process locale.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Dimension;
struct Point;
struct Pointf;
struct Point2d;
class Box3;
struct CFace2;

// Raised only by the strict reads of floats and float points.
class json_archive_error {
public:
  explicit json_archive_error(std::wstring msg) : message(std::move(msg)) {}
  std::wstring message;
};

class json_value;

// One step from the root to a value: a member's name, or an item of an array.
struct json_path_step {
  std::string name;
  bool item = false;
};

// Receives what json_value::ParseTaking hands over instead of building it
// into the tree. None of these may throw.
class json_item_taker {
public:
  virtual ~json_item_taker() = default;
  // Asked as each array below the root opens, with the steps to it from the
  // root. True takes its items: the array then stays empty in the tree (a
  // later member of the same name replaces it there as usual).
  virtual bool TakesItems(const std::vector<json_path_step>& path, const json_value& array) = 0;
  // A complete item of a taken array; it may be moved from.
  virtual void TakeItem(const json_value& array, json_value& item) = 0;
  // Whether items of this taken array of the form [{"x":1,"y":2,"z":3}, ...]
  // (numbers only, these plain names in this order) may come to TakePoints
  // instead of TakeItem.
  virtual bool TakesPoints(const json_value& /*array*/) { return false; }
  // Such an item: x, y and z of each of its `count` points, as the tree's
  // GetDouble would read them.
  virtual void TakePoints(const json_value& /*array*/, const double* /*xyz*/, size_t /*count*/) {}
  // Asked after each item handed over (either way): true abandons the parse,
  // which then returns false at once with the value unchanged.
  virtual bool Stopped() { return false; }
};

// Writers that stand in for values of a tree being written: each gets the
// text to append to and the depth the value is written at.
using json_value_writers = std::map<const json_value*, std::function<void(std::string& out, int depth)>>;

class json_value {
public:
  json_value();
  json_value(const json_value& other);
  json_value(json_value&& other) noexcept;
  json_value& operator=(const json_value& other);
  json_value& operator=(json_value&& other) noexcept;
  ~json_value();

  void Assign(const json_value& other);  // deep copy
  void Swap(json_value& other) noexcept;

  static json_value MakeDouble(double v);
  static json_value MakeInt(int32_t v);
  static json_value MakeLong(int32_t v);
  static json_value MakeBool(bool v);
  static json_value MakeString(const std::string& v);
  static json_value MakeWString(const std::wstring& v);
  static json_value MakeArray();
  static json_value MakeObject();
  static json_value MakeNull();

  // The one shared unset value that read-only lookups return; never modified.
  static const json_value& Missing();

  // Kind tests, no conversion.
  bool IsSet() const { return m_kind != kUnset; }
  bool IsNull() const { return m_kind == kNull; }
  bool IsBool() const { return m_kind == kBool; }
  bool IsInt() const { return m_kind == kInt; }
  bool IsLong() const { return m_kind == kLong; }
  bool IsDouble() const { return m_kind == kDouble; }
  bool IsString() const { return m_kind == kString; }
  bool IsArray() const { return m_kind == kArray; }
  bool IsObject() const { return m_kind == kObject; }

  // Setters: each empties the value first.
  void Clear();
  void SetNull();
  void SetBool(bool v);
  void SetInt(int32_t v);
  void SetLong(int32_t v);
  void SetDouble(double v);
  // A single-precision number: written in a form that reads back as the same
  // float (six decimals where they do, else the float's shortest form with an
  // exponent). It reads as a double like any other number.
  void SetFloat(float v);
  // A double written in a form that reads back as the same double: six
  // decimals where they do, else its shortest exact form.
  void SetExactDouble(double v);
  void SetString(const std::string& v);
  void SetString(const char* v);
  void SetWString(const std::wstring& v);
  void SetWString(const wchar_t* v);
  void SetDimension(const Dimension& d);  // e.g. "25.4000 mm"
  void SetArray();
  void SetObject();

  // Typed getters: false, with out untouched, for a kind they do not accept.
  // With convert, bool/int/long/double (and for numbers, string) convert.
  bool GetBool(bool& out, bool convert = false) const;
  bool GetInt(int32_t& out, bool convert = false) const;
  bool GetLong(int32_t& out, bool convert = false) const;
  bool GetDouble(double& out, bool convert = false) const;
  bool GetString(std::string& out) const;
  bool GetWString(std::wstring& out) const;
  bool GetDimension(Dimension& out) const;  // the unit is required

  // Object access. operator[] makes a non-object an empty object and creates
  // absent members unset; Find never changes anything.
  json_value& operator[](const char* name);
  json_value& operator[](const std::string& name);
  const json_value& Find(const char* name) const;
  const json_value& Find(const std::string& name) const;
  bool HasMember(const std::string& name) const;
  void SetMember(const std::string& name, json_value* owned);  // takes ownership
  bool RemoveMember(const std::string& name);
  int MemberCount() const;
  std::string GetMemberName(int index) const;  // empty when out of range
  void GetMemberName(std::string& out, int index) const;

  // Array access. At does not check the index: the caller guarantees it.
  int Size() const;
  json_value& At(int index) { return *m_items[static_cast<size_t>(index)]; }
  const json_value& At(int index) const { return *m_items[static_cast<size_t>(index)]; }
  void Append(const json_value& v);  // a deep copy
  void AppendOwned(json_value* owned);  // takes ownership
  void AppendInt(int32_t v);
  void AppendDouble(double v);
  void AppendBool(bool v);
  void AppendString(const std::string& v);
  void EraseItem(int index);
  void Reserve(int count);

  // Text. Write is indented with tabs (job and settings files), WriteCompact
  // has no white space (tool library, machines). Both append to out and return
  // false, appending nothing, for an unset or null value.
  bool Write(std::string& out, int depth = 0) const;
  bool WriteCompact(std::string& out) const;
  // Write, except that each value (set, not null) found in `writers` is
  // written by its writer instead: a long list need never be a tree.
  bool Write(std::string& out, int depth, const json_value_writers& writers) const;
  // The text Write gives a value set with SetFloat, and a string.
  static void AppendFloatText(std::string& out, float v);
  static void AppendQuotedText(std::string& out, const std::string& text);
  // Whether Write gives the two doubles the same text: a value read back from
  // a file is then as good as the other, which the file cannot tell from it.
  static bool WrittenAlike(double a, double b);

  // Decodes text; on success this value becomes the decoded tree, otherwise it
  // keeps its contents and the error is "No JSON decoded".
  //
  // A tree that would not fit in the memory is refused as it grows: its
  // memory is counted while the text is decoded, and one that passes half of
  // the machine's memory (or of the room the address-space limit leaves the
  // process, when that is less) ends the parse. That, and memory running out
  // while the tree is built, throws std::bad_alloc once everything made is
  // released; this value is unchanged. The same holds for every parse below.
  bool Parse(const std::string& text);
  // Parse, but each item of the root object's array member `name` goes to
  // `take` as soon as it is decoded (it may move from the item) instead of
  // into the tree, where that member stays an empty array: a long list is
  // never held whole. `begin` is called as each such array starts (a later
  // member of the same name replaces an earlier one). Neither may throw.
  bool ParseTakingItems(const std::string& text, const std::string& name, const std::function<void()>& begin,
                        const std::function<void(json_value& item)>& take);
  // Parse, handing the items of the arrays the taker chooses to it as they
  // are decoded instead of keeping them in the tree.
  bool ParseTaking(const std::string& text, json_item_taker& taker);
  bool ParseWithError(const std::string& text, std::wstring& error);
  // Keeps only the low 8 bits of each unit: only pure ASCII reads correctly.
  bool ParseWithError(const std::wstring& text, std::wstring& error);

  // Field-by-field serialisation: direction 1 reads the field from this value,
  // 0 writes it into this value. Writing always returns true.
  bool SerializeDouble(int direction, double& field);
  bool SerializeDoubleStrict(int direction, float& field);  // throws json_archive_error
  bool SerializeInt(int direction, int32_t& field);
  bool SerializeLong(int direction, int32_t& field);
  bool SerializeBool(int direction, bool& field);
  bool SerializeByte(int direction, uint8_t& field);
  bool SerializeString(int direction, std::string& field);
  bool SerializeWString(int direction, std::wstring& field);
  bool SerializeDimension(int direction, Dimension& field);
  bool SerializeIntAsBool(int direction, int32_t& field);
  bool SerializeArray(int direction);
  bool SerializeBinaryString(int direction, std::string& field);
  bool SerializeBytes(int direction, std::vector<uint8_t>& field);
  bool SerializePoint(int direction, Point& field);
  bool SerializePointStrict(int direction, Pointf& field);  // throws json_archive_error
  bool SerializePoint2d(int direction, Point2d& field);
  bool SerializeBox(int direction, Box3& field);
  bool SerializeQuad(int direction, CFace2& field);  // throws json_archive_error
  bool CheckInt(int direction, int32_t expected);
  bool CheckString(int direction, const char* expected);

private:
  enum Kind : int32_t {
    kNull = 0,
    kBool = 1,
    kInt = 2,
    kLong = 3,
    kDouble = 4,
    kString = 5,
    kArray = 6,
    kObject = 7,
    kUnset = 8,
  };

  bool WriteIndented(std::string& out, int depth, const json_value_writers* writers) const;
  bool WriteCompactText(std::string& out) const;

  int32_t m_kind = kUnset;
  int32_t m_integer = 0;  // for a double: 1 when it holds a float
  double m_number = 0.0;
  std::string m_text;
  std::map<std::string, std::unique_ptr<json_value>> m_members;
  std::vector<std::unique_ptr<json_value>> m_items;
};

// The callback record of the JSON text decoder. Values are opaque to the
// decoder; it makes them through these callbacks and hands them on. Every
// value callback gets the record's `context` first, so the state of one
// decoding travels with it: decodings may run at once or inside one another.
struct __JSONObjectDecoder {
  void* (*makeString)(void* context, const uint16_t* first, const uint16_t* last);
  void (*addMember)(void* context, void* object, void* name, void* value);
  void (*addItem)(void* context, void* array, void* item);
  void* (*makeTrue)(void* context);
  void* (*makeFalse)(void* context);
  void* (*makeNull)(void* context);
  void* (*makeObject)(void* context);
  void* (*makeArray)(void* context);
  void* (*makeInt)(void* context, int32_t v);
  void* (*makeLong)(void* context, int64_t v);
  void* (*makeDouble)(void* context, double v);
  void (*releaseValue)(void* context, void* value);
  void* (*allocate)(size_t size);
  void (*deallocate)(void* ptr);
  void* (*reallocate)(void* ptr, size_t size);
  const char* errorText;
  const char* errorPosition;
  // Optional (both or neither). For an array wantsPoints accepts, each item
  // of the form [{"x":1,"y":2,"z":3}, ...] (numbers only; the plain names in
  // that order) goes to addPoints as 3 x count numbers, each the double a
  // made number reads as, instead of being made; other items are made. False
  // from addPoints abandons the decoding, as a null value does.
  bool (*wantsPoints)(void* context, void* array);
  bool (*addPoints)(void* context, void* array, const double* xyz, size_t count);
  // Handed to every value callback; the decoder never looks at it.
  void* context;
};

// Decodes UTF-8 JSON text. text[length] must be a zero byte. Returns the root
// value, or null with errorText and errorPosition set. Whatever follows the
// root value is not looked at. Nesting deeper than JSON_MAX_DEPTH fails. A
// make callback that returns null abandons the decoding: every value held is
// released and null returned, with errorText left null. A callback that
// throws leaves every value held released as the exception passes; addItem
// and addMember own what they are given even when they throw.
extern "C" void* JSON_DecodeObject(__JSONObjectDecoder* decoder, const char* text, size_t length);

constexpr int JSON_MAX_DEPTH = 512;

// Fixed JSON forms of the geometric types: a point is {"x","y","z"} (doubles),
// a 2-D point {"x","y"}, a box {"min","max"}, a face an array of its three
// corners and then its normal.
json_value pointToJson(const Point& p);
json_value pointfToJson(const Pointf& p);
// The same with coordinates that read back exactly (SetExactDouble).
json_value exactPointToJson(const Point& p);
json_value point2dToJson(const Point2d& p);
json_value boxToJson(const Box3& b);
// The corners are multiplied by scale; the normal is not.
json_value faceToJson(const CFace2& f, double scale);
// Read an object form, or an array of at least three numbers. On a failed
// object or array form the point becomes the origin; any other value leaves it.
bool pointFromJson(const json_value& v, Point& p);
bool pointfFromJson(const json_value& v, Pointf& p);
// False with the box unchanged for a non-object; a corner that fails reads as the origin.
bool boxFromJson(const json_value& v, Box3& b);

// RFC 4648 base64, standard alphabet, '=' fill, no line breaks.
std::string base64Encode(const void* data, int length);
bool isBase64Char(char c);

void copyQuad(CFace2& target, const CFace2& source);
