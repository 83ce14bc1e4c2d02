// json_value: the tree, its typed access and the two text writers.

#include "tv/json.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "tv/dimension.h"
#include "tv/str.h"

namespace {

// atof in the "C" locale: the decimal point is always '.' whatever the
// process locale. Text that holds no number gives 0.0.
double textToDouble(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(text.c_str(), nullptr, cLocale);
}

// atol of a 32-bit long: out-of-range text is clamped to the limits.
int32_t textToInt(const std::string& text) {
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Only '"' and '\\' are escaped, as the files have it, and the zero byte: a raw
// one would end the text when it is read back.
void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '\0') {
      out += "\\u0000";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// "%f": six decimals, never an exponent, always '.'. Values that form cannot
// carry (1e15 or more, or closer to zero than 1e-6 but not zero) are written
// in the shortest form that reads back to the same double. Non-finite numbers
// have no JSON form and are written as null so the text stays readable.
void appendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[400];
  const double a = std::fabs(v);
  const bool plain = a < 1e15 && (a >= 1e-6 || a == 0.0);
  auto res = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6)
                   : std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// The value the reader gives six-decimal text ("-12.345678"): the whole part
// plus the fraction's digits divided by 1e6, as it reads that form.
double readSixDecimals(const char* first, const char* last) {
  double sign = 1.0;
  if (first < last && *first == '-') {
    sign = -1.0;
    ++first;
  }
  uint64_t whole = 0;
  for (; first < last && *first != '.'; ++first) whole = whole * 10 + static_cast<unsigned>(*first - '0');
  double fraction = 0.0;
  if (first < last) ++first;
  for (; first < last; ++first) fraction = fraction * 10.0 + (*first - '0');
  return (static_cast<double>(whole) + fraction / 1e6) * sign;
}

// A float: six decimals when they read back as the same float, as a double's
// would be written; otherwise the float's shortest form with an exponent,
// which is read exactly (the double's own form should that ever round to
// another float).
void appendFloat(std::string& out, float f) {
  const double v = f;
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  if (a < 1e15 && (a >= 1e-6 || a == 0.0)) {
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (static_cast<float>(readSixDecimals(buf, res.ptr)) == f) {
      out.append(buf, res.ptr);
      return;
    }
  }
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  double back = 0;
  std::from_chars(buf, res.ptr, back);
  if (static_cast<float>(back) != f) res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  out.append(buf, res.ptr);
}

// A double: six decimals when they read back as the same double, as the
// reader takes that form; otherwise its shortest form with an exponent, which
// the reader takes exactly.
void appendExactDouble(std::string& out, double v) {
  const size_t start = out.size();
  appendDouble(out, v);
  if (!std::isfinite(v)) return;
  const char* text = out.data() + start;
  const bool plain = out.find_first_of("eE", start) == std::string::npos;
  if (plain && readSixDecimals(text, out.data() + out.size()) == v) return;
  out.resize(start);
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  out.append(buf, res.ptr);
}

}  // namespace

json_value::json_value() = default;

json_value::json_value(const json_value& other) { Assign(other); }

json_value::json_value(json_value&& other) noexcept { Swap(other); }

json_value& json_value::operator=(const json_value& other) {
  if (this != &other) Assign(other);
  return *this;
}

json_value& json_value::operator=(json_value&& other) noexcept {
  if (this != &other) {
    json_value tmp;
    tmp.Swap(other);
    Swap(tmp);
  }
  return *this;
}

json_value::~json_value() { Clear(); }

void json_value::Assign(const json_value& other) {
  if (this == &other) return;
  json_value copy;  // built aside so assigning a value's own descendant works
  copy.m_kind = other.m_kind;
  copy.m_integer = other.m_integer;
  copy.m_number = other.m_number;
  copy.m_text = other.m_text;
  copy.m_items.reserve(other.m_items.size());
  for (const auto& item : other.m_items) copy.m_items.push_back(std::make_unique<json_value>(*item));
  for (const auto& member : other.m_members)
    copy.m_members.emplace(member.first, std::make_unique<json_value>(*member.second));
  Swap(copy);
}

void json_value::Swap(json_value& other) noexcept {
  std::swap(m_kind, other.m_kind);
  std::swap(m_integer, other.m_integer);
  std::swap(m_number, other.m_number);
  m_text.swap(other.m_text);
  m_members.swap(other.m_members);
  m_items.swap(other.m_items);
}

json_value json_value::MakeDouble(double v) {
  json_value r;
  r.SetDouble(v);
  return r;
}
json_value json_value::MakeInt(int32_t v) {
  json_value r;
  r.SetInt(v);
  return r;
}
json_value json_value::MakeLong(int32_t v) {
  json_value r;
  r.SetLong(v);
  return r;
}
json_value json_value::MakeBool(bool v) {
  json_value r;
  r.SetBool(v);
  return r;
}
json_value json_value::MakeString(const std::string& v) {
  json_value r;
  r.SetString(v);
  return r;
}
json_value json_value::MakeWString(const std::wstring& v) {
  json_value r;
  r.SetWString(v);
  return r;
}
json_value json_value::MakeArray() {
  json_value r;
  r.SetArray();
  return r;
}
json_value json_value::MakeObject() {
  json_value r;
  r.SetObject();
  return r;
}
json_value json_value::MakeNull() {
  json_value r;
  r.SetNull();
  return r;
}

const json_value& json_value::Missing() {
  static const json_value missing;
  return missing;
}

void json_value::Clear() {
  m_members.clear();
  m_items.clear();
  m_kind = kUnset;
}

void json_value::SetNull() {
  Clear();
  m_kind = kNull;
}

void json_value::SetBool(bool v) {
  Clear();
  m_kind = kBool;
  m_integer = v ? 1 : 0;
}

void json_value::SetInt(int32_t v) {
  Clear();
  m_kind = kInt;
  m_integer = v;
}

void json_value::SetLong(int32_t v) {
  Clear();
  m_kind = kLong;
  m_integer = v;
}

void json_value::SetDouble(double v) {
  Clear();
  m_kind = kDouble;
  m_integer = 0;
  m_number = v;
}

void json_value::SetFloat(float v) {
  SetDouble(v);
  m_integer = 1;
}

void json_value::SetExactDouble(double v) {
  SetDouble(v);
  m_integer = 2;
}

void json_value::SetString(const std::string& v) {
  std::string copy = v;  // v may live inside this value
  Clear();
  m_kind = kString;
  m_text.swap(copy);
}

void json_value::SetString(const char* v) { SetString(std::string(v ? v : "")); }

void json_value::SetWString(const std::wstring& v) {
  std::string utf8;
  wideToUtf8(utf8, v);
  Clear();
  m_kind = kString;
  m_text.swap(utf8);
}

void json_value::SetWString(const wchar_t* v) { SetWString(std::wstring(v ? v : L"")); }

void json_value::SetDimension(const Dimension& d) { SetWString(d.ToWString(-1, true)); }

void json_value::SetArray() {
  Clear();
  m_kind = kArray;
}

void json_value::SetObject() {
  Clear();
  m_kind = kObject;
}

bool json_value::GetBool(bool& out, bool convert) const {
  switch (m_kind) {
    case kBool:
      out = m_integer != 0;
      return true;
    case kInt:
    case kLong:
      if (!convert) return false;
      out = m_integer != 0;
      return true;
    case kDouble:
      if (!convert) return false;
      out = !(m_number == 0.0);  // NaN counts as true
      return true;
    default:
      return false;
  }
}

bool json_value::GetInt(int32_t& out, bool convert) const {
  if (m_kind == kInt) {
    out = m_integer;
    return true;
  }
  if (!convert) return false;
  switch (m_kind) {
    case kBool:
    case kLong:
      out = m_integer;
      return true;
    case kDouble:
      if (std::isnan(m_number) || m_number > 2147483647.0 || m_number < -2147483648.0) return false;
      out = static_cast<int32_t>(std::floor(m_number));
      return true;
    case kString:
      out = textToInt(m_text);
      return true;
    default:
      return false;
  }
}

bool json_value::GetLong(int32_t& out, bool convert) const {
  if (m_kind == kLong) {
    out = m_integer;
    return true;
  }
  if (!convert) return false;
  if (m_kind == kInt) {
    out = m_integer;
    return true;
  }
  return GetInt(out, true);
}

bool json_value::GetDouble(double& out, bool convert) const {
  if (m_kind == kDouble) {
    out = m_number;
    return true;
  }
  if (!convert) return false;
  switch (m_kind) {
    case kBool:
    case kInt:
    case kLong:
      out = m_integer;
      return true;
    case kString:
      out = textToDouble(m_text);
      return true;
    default:
      return false;
  }
}

bool json_value::GetString(std::string& out) const {
  if (m_kind != kString) return false;
  out = m_text;
  return true;
}

bool json_value::GetWString(std::wstring& out) const {
  if (m_kind != kString) return false;
  utf8ToWide(out, m_text);
  return true;
}

bool json_value::GetDimension(Dimension& out) const {
  if (m_kind != kString) return false;
  return out.FromString(m_text, false);
}

json_value& json_value::operator[](const std::string& name) {
  if (m_kind != kObject) SetObject();
  auto& slot = m_members[name];
  if (!slot) slot = std::make_unique<json_value>();
  return *slot;
}

json_value& json_value::operator[](const char* name) { return (*this)[std::string(name ? name : "")]; }

const json_value& json_value::Find(const std::string& name) const {
  if (m_kind != kObject) return Missing();
  auto it = m_members.find(name);
  return it == m_members.end() ? Missing() : *it->second;
}

const json_value& json_value::Find(const char* name) const { return Find(std::string(name ? name : "")); }

bool json_value::HasMember(const std::string& name) const {
  return m_kind == kObject && m_members.count(name) != 0;
}

void json_value::SetMember(const std::string& name, json_value* owned) {
  std::unique_ptr<json_value> value(owned);
  if (m_kind != kObject) SetObject();
  m_members[name] = std::move(value);
}

bool json_value::RemoveMember(const std::string& name) {
  if (m_kind != kObject) return false;
  return m_members.erase(name) != 0;
}

int json_value::MemberCount() const { return m_kind == kObject ? static_cast<int>(m_members.size()) : 0; }

std::string json_value::GetMemberName(int index) const {
  if (index < 0 || index >= MemberCount()) return std::string();
  return std::next(m_members.begin(), index)->first;
}

void json_value::GetMemberName(std::string& out, int index) const { out = GetMemberName(index); }

int json_value::Size() const { return m_kind == kArray ? static_cast<int>(m_items.size()) : 0; }

void json_value::Append(const json_value& v) { AppendOwned(new json_value(v)); }

void json_value::AppendOwned(json_value* owned) {
  std::unique_ptr<json_value> value(owned);
  if (m_kind != kArray) SetArray();
  m_items.push_back(std::move(value));
}

void json_value::AppendInt(int32_t v) { AppendOwned(new json_value(MakeInt(v))); }
void json_value::AppendDouble(double v) { AppendOwned(new json_value(MakeDouble(v))); }
void json_value::AppendBool(bool v) { AppendOwned(new json_value(MakeBool(v))); }
void json_value::AppendString(const std::string& v) { AppendOwned(new json_value(MakeString(v))); }

void json_value::EraseItem(int index) { m_items.erase(m_items.begin() + index); }

void json_value::Reserve(int count) {
  if (count > 0) m_items.reserve(static_cast<size_t>(count));
}

// Writes a scalar (kind codes 1 bool, 2 int, 3 long, 4 double, 5 string);
// false for kinds that are not scalars.
static bool appendScalar(std::string& out, int32_t kind, int32_t integer, double number, const std::string& text) {
  switch (kind) {
    case 1:
      out += integer != 0 ? "true" : "false";
      return true;
    case 2:
    case 3:
      out += std::to_string(integer);
      return true;
    case 4:
      if (integer == 1)
        appendFloat(out, static_cast<float>(number));
      else if (integer == 2)
        appendExactDouble(out, number);
      else
        appendDouble(out, number);
      return true;
    case 5:
      appendQuoted(out, text);
      return true;
    default:
      return false;
  }
}

// A null member or item is written as null: its name or separator is already
// out, and leaving nothing after it would make the text unreadable.
bool json_value::WriteIndented(std::string& out, int depth, const json_value_writers* writers) const {
  if (writers && m_kind != kUnset && m_kind != kNull) {
    const auto found = writers->find(this);
    if (found != writers->end()) {
      found->second(out, depth);
      return true;
    }
  }
  if (appendScalar(out, m_kind, m_integer, m_number, m_text)) return true;
  if (m_kind == kArray) {
    out += '[';
    bool first = true;
    for (const auto& item : m_items) {
      if (!item->IsSet()) continue;
      if (!first) out += ',';
      first = false;
      if (!item->WriteIndented(out, depth + 1, writers)) out += "null";
    }
    out += ']';
    return true;
  }
  if (m_kind == kObject) {
    const std::string indent(static_cast<size_t>(depth > 0 ? depth : 0), '\t');
    out += '{';
    bool any = false;
    for (const auto& member : m_members) {
      if (!member.second->IsSet()) continue;
      if (any) out += ',';
      any = true;
      out += '\n';
      out += indent;
      appendQuoted(out, member.first);
      out += ':';
      if (!member.second->WriteIndented(out, depth + 1, writers)) out += "null";
    }
    out += '\n';
    out += indent;
    out += "}\n";
    return true;
  }
  return false;  // unset or null
}

bool json_value::WriteCompactText(std::string& out) const {
  if (appendScalar(out, m_kind, m_integer, m_number, m_text)) return true;
  if (m_kind == kArray) {
    out += '[';
    bool first = true;
    for (const auto& item : m_items) {
      if (!item->IsSet()) continue;
      if (!first) out += ',';
      first = false;
      if (!item->WriteCompactText(out)) out += "null";
    }
    out += ']';
    return true;
  }
  if (m_kind == kObject) {
    out += '{';
    bool any = false;
    for (const auto& member : m_members) {
      if (!member.second->IsSet()) continue;
      if (any) out += ',';
      any = true;
      appendQuoted(out, member.first);
      out += ':';
      if (!member.second->WriteCompactText(out)) out += "null";
    }
    out += '}';
    return true;
  }
  return false;
}

bool json_value::Write(std::string& out, int depth) const { return WriteIndented(out, depth, nullptr); }

bool json_value::Write(std::string& out, int depth, const json_value_writers& writers) const {
  return WriteIndented(out, depth, &writers);
}

void json_value::AppendFloatText(std::string& out, float v) { appendFloat(out, v); }

bool json_value::WrittenAlike(double a, double b) {
  std::string ta, tb;
  appendDouble(ta, a);
  appendDouble(tb, b);
  return ta == tb;
}

void json_value::AppendQuotedText(std::string& out, const std::string& text) { appendQuoted(out, text); }

bool json_value::WriteCompact(std::string& out) const { return WriteCompactText(out); }

// Tree-building callbacks of the decoder: every value is a json_value made
// with new, owned by the decoder until it is handed to a parent or released.
//
// Memory running out while a tree is built, or a tree that could not fit,
// ends the decoding without an exception through it: the value's own
// allocation asks for no exception, a failure anywhere else in a callback is
// caught there, and the callback then returns null, or marks the decoding
// so that the next value made does. The decoder releases everything it
// holds as it returns; only then, with the memory back, is std::bad_alloc
// thrown to the caller. An exception raised where the memory has run out
// may find no room even for the stack its unwinding needs.
namespace {

// The least a value of the tree holds on the heap: the value itself, as the
// allocator rounds it, and its parent's pointer to it. A member also holds
// its node in the parent's map (beyond that pointer), and a string longer
// than the ones kept inside the value holds its text.
constexpr size_t kValueBytes = ((sizeof(json_value) + 8 + 15) & ~size_t(15)) + sizeof(void*);
constexpr size_t kMemberBytes = 80 - sizeof(void*);
constexpr size_t kInlineText = 15;

// The memory a tree may take: half of the machine's memory, or of the room
// the address-space limit leaves the process, whichever is less. A tree that
// passes it would leave too little for what is made from it and for
// everything else.
size_t treeMemoryBound() {
  size_t bound = SIZE_MAX;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) bound = static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    size_t inUse = 0;  // the address space held now, in pages
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      unsigned long size = 0;
      if (std::fscanf(statm, "%lu", &size) == 1) inUse = size;
      std::fclose(statm);
    }
    inUse *= pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    const size_t cap = static_cast<size_t>(limit.rlim_cur);
    bound = std::min(bound, cap > inUse ? cap - inUse : 0);
  }
  return bound / 2;
}

// What a decoding follows: the containers open from the root down (the
// decoder adds a container to its parent once it is complete), each with the
// step that leads to it from its parent, and for an object whether the next
// value made is a member's name and the name made last; the memory the tree
// holds so far and its bound. It is the decoder's context, so it belongs to
// one decoding alone: a taker may parse other text (taking or not) while it
// is called. For ParseTaking the taker is set.
struct Taking {
  struct Open {
    const json_value* container;
    bool object;
    bool expectName = true;
    bool taken = false;
    std::string name;      // the member name made last (objects, taking only)
    size_t heldAtItem = 0;  // the tree's memory before the item under way (taken arrays)
  };
  json_item_taker* taker = nullptr;
  bool stopped = false;      // the taker abandoned the parse: nothing more is made
  bool outOfMemory = false;  // memory ran out, or the tree would not fit: nothing more is made
  size_t held = 0;           // the least memory the tree holds so far
  size_t bound = SIZE_MAX;   // more than this and the tree would not fit
  std::vector<Open> open;
  std::vector<json_path_step> path;  // the steps to the open containers below the root
};

// Ends the decoding for want of memory: the value goes, and nothing more is made.
void* refused(Taking* t, json_value* v) {
  delete v;
  t->outOfMemory = true;
  return nullptr;
}

// Every value made goes through here: it is a member's name, a member's value
// or an item, and a container opens. `text` is the length of a string's text.
void* made(void* context, json_value* v, bool container, size_t text = 0) {
  Taking* t = static_cast<Taking*>(context);
  if (!v) {
    t->outOfMemory = true;
    return nullptr;
  }
  if (t->stopped || t->outOfMemory) {
    delete v;
    return nullptr;
  }
  const size_t textBytes = text > kInlineText ? text + 1 : 0;
  try {
    json_path_step step;
    if (!t->open.empty()) {
      Taking::Open& parent = t->open.back();
      if (parent.object && parent.expectName && !container) {
        // A name; one that is not a string fails the decoding.
        if (t->taker) v->GetString(parent.name);
        parent.expectName = false;
        t->held += kMemberBytes + textBytes;
        return t->held > t->bound ? refused(t, v) : v;
      }
      if (parent.object) {
        parent.expectName = true;
        if (t->taker) step.name = parent.name;
      } else {
        step.item = true;
        if (parent.taken) parent.heldAtItem = t->held;
      }
    }
    t->held += kValueBytes + textBytes;
    if (t->held > t->bound) return refused(t, v);
    if (!container) return v;
    const bool root = t->open.empty();
    t->open.push_back(Taking::Open{v, v->IsObject(), true, false, std::string(), 0});
    if (t->taker && !root) {
      t->path.push_back(std::move(step));
      t->open.back().taken = v->IsArray() && t->taker->TakesItems(t->path, *v);
    }
    return v;
  } catch (const std::bad_alloc&) {
    if (!t->open.empty() && t->open.back().container == v) t->open.pop_back();
    return refused(t, v);
  }
}

// A container handed to its parent is complete.
void closed(void* context, const void* value) {
  Taking* t = static_cast<Taking*>(context);
  if (!t->open.empty() && t->open.back().container == value) {
    t->open.pop_back();
    if (!t->path.empty()) t->path.pop_back();
  }
}

// The open taken array, when the decoder's array is it.
const json_value* takenArray(void* context, const void* array) {
  const Taking* t = static_cast<const Taking*>(context);
  if (!t->taker || t->open.empty() || t->open.back().container != array || !t->open.back().taken) return nullptr;
  return static_cast<const json_value*>(array);
}

void cbAddMember(void* context, void* object, void* name, void* value) {
  std::unique_ptr<json_value> key(static_cast<json_value*>(name));
  std::unique_ptr<json_value> owned(static_cast<json_value*>(value));
  closed(context, value);
  try {
    std::string text;
    key->GetString(text);
    static_cast<json_value*>(object)->SetMember(text, owned.release());
  } catch (const std::bad_alloc&) {
    static_cast<Taking*>(context)->outOfMemory = true;
  }
}

void cbAddItem(void* context, void* array, void* item) {
  std::unique_ptr<json_value> owned(static_cast<json_value*>(item));
  closed(context, item);
  Taking* t = static_cast<Taking*>(context);
  if (const json_value* taken = takenArray(context, array)) {
    // The item leaves the tree: what it held is held no more.
    t->held = t->open.back().heldAtItem;
    t->taker->TakeItem(*taken, *owned);
    t->stopped = t->taker->Stopped();
    return;
  }
  try {
    static_cast<json_value*>(array)->AppendOwned(owned.release());
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
  }
}

bool cbWantsPoints(void* context, void* array) {
  const json_value* taken = takenArray(context, array);
  return taken && static_cast<Taking*>(context)->taker->TakesPoints(*taken);
}

bool cbAddPoints(void* context, void* array, const double* xyz, size_t count) {
  if (const json_value* taken = takenArray(context, array)) {
    Taking* t = static_cast<Taking*>(context);
    t->taker->TakePoints(*taken, xyz, count);
    t->stopped = t->taker->Stopped();
    return !t->stopped;
  }
  return true;
}

// A new value, or null when there is no memory for it.
json_value* fresh() { return new (std::nothrow) json_value(); }

void* cbMakeTrue(void* context) {
  json_value* v = fresh();
  if (v) v->SetBool(true);
  return made(context, v, false);
}
void* cbMakeFalse(void* context) {
  json_value* v = fresh();
  if (v) v->SetBool(false);
  return made(context, v, false);
}
void* cbMakeNull(void* context) {
  json_value* v = fresh();
  if (v) v->SetNull();
  return made(context, v, false);
}
void* cbMakeObject(void* context) {
  json_value* v = fresh();
  if (v) v->SetObject();
  return made(context, v, true);
}
void* cbMakeArray(void* context) {
  json_value* v = fresh();
  if (v) v->SetArray();
  return made(context, v, true);
}
void* cbMakeInt(void* context, int32_t i) {
  json_value* v = fresh();
  if (v) v->SetInt(i);
  return made(context, v, false);
}
// The decoder passes only integers that fit 32 bits here.
void* cbMakeLong(void* context, int64_t i) {
  json_value* v = fresh();
  if (v) v->SetLong(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i))));
  return made(context, v, false);
}
void* cbMakeDouble(void* context, double d) {
  json_value* v = fresh();
  if (v) v->SetDouble(d);
  return made(context, v, false);
}
// The UTF-8 text SetWString gives the units, each unit encoded alone, made
// straight from them at its exact length.
void unitsToUtf8(const uint16_t* first, const uint16_t* last, std::string& out) {
  size_t length = 0;
  for (const uint16_t* p = first; p != last; ++p) length += *p <= 0x7F ? 1 : *p <= 0x7FF ? 2 : 3;
  out.clear();
  out.reserve(length);
  for (const uint16_t* p = first; p != last; ++p) {
    const unsigned u = *p;
    if (u <= 0x7F) {
      out.push_back(static_cast<char>(u));
    } else if (u <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | ((u >> 6) & 0x1F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | ((u >> 12) & 0x0F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
}

void* cbMakeString(void* context, const uint16_t* first, const uint16_t* last) {
  Taking* t = static_cast<Taking*>(context);
  if (t->stopped || t->outOfMemory) return nullptr;
  std::unique_ptr<json_value> v(fresh());
  if (!v) return made(context, nullptr, false);
  size_t bytes = 0;
  try {
    std::string utf8;
    unitsToUtf8(first, last, utf8);
    bytes = utf8.size();
    v->SetString(utf8);
  } catch (const std::bad_alloc&) {
    return made(context, nullptr, false);
  }
  return made(context, v.release(), false, bytes);
}
void cbRelease(void*, void* v) { delete static_cast<json_value*>(v); }
void* cbAllocate(size_t n) { return std::malloc(n); }
void cbDeallocate(void* p) { std::free(p); }
void* cbReallocate(void* p, size_t n) { return std::realloc(p, n); }

// Decodes the text into `target` (unchanged on failure), following `taking`.
// Memory running out, or a tree that would not fit, throws std::bad_alloc
// once everything made is released.
bool decodeInto(json_value& target, const std::string& text, Taking& taking) {
  __JSONObjectDecoder decoder = {cbMakeString, cbAddMember,  cbAddItem,    cbMakeTrue,   cbMakeFalse,
                                 cbMakeNull,   cbMakeObject, cbMakeArray,  cbMakeInt,    cbMakeLong,
                                 cbMakeDouble, cbRelease,    cbAllocate,   cbDeallocate, cbReallocate,
                                 nullptr,      nullptr,      nullptr,      nullptr,      &taking};
  if (taking.taker) {
    decoder.wantsPoints = cbWantsPoints;
    decoder.addPoints = cbAddPoints;
  }
  taking.bound = treeMemoryBound();
  std::unique_ptr<json_value> root(static_cast<json_value*>(JSON_DecodeObject(&decoder, text.c_str(), text.size())));
  // The decoder's own room for a string could not be had either.
  static const char kNoRoom[] = "Out of memory";
  if (!root && decoder.errorText && std::strncmp(decoder.errorText, kNoRoom, sizeof kNoRoom - 1) == 0)
    taking.outOfMemory = true;
  if (taking.outOfMemory) {
    root.reset();
    taking.open = std::vector<Taking::Open>();
    taking.path = std::vector<json_path_step>();
    throw std::bad_alloc();
  }
  // A taker that stops at the last item leaves the decoder nothing more to
  // make, so it would otherwise finish.
  if (!root || taking.stopped) return false;
  target.Swap(*root);
  return true;
}

}  // namespace

bool json_value::Parse(const std::string& text) {
  Taking plain;
  return decodeInto(*this, text, plain);
}

bool json_value::ParseTaking(const std::string& text, json_item_taker& taker) {
  Taking taking;
  taking.taker = &taker;
  return decodeInto(*this, text, taking);
}

bool json_value::ParseTakingItems(const std::string& text, const std::string& name,
                                  const std::function<void()>& begin,
                                  const std::function<void(json_value& item)>& take) {
  // The root object's member of that name.
  struct RootMember : json_item_taker {
    const std::string& name;
    const std::function<void()>& begin;
    const std::function<void(json_value&)>& take;
    RootMember(const std::string& n, const std::function<void()>& b, const std::function<void(json_value&)>& t)
        : name(n), begin(b), take(t) {}
    bool TakesItems(const std::vector<json_path_step>& path, const json_value&) override {
      if (path.size() != 1 || path[0].item || path[0].name != name) return false;
      begin();
      return true;
    }
    void TakeItem(const json_value&, json_value& item) override { take(item); }
  } taker(name, begin, take);
  return ParseTaking(text, taker);
}

bool json_value::ParseWithError(const std::string& text, std::wstring& error) {
  if (Parse(text)) return true;
  error = L"No JSON decoded";
  return false;
}

bool json_value::ParseWithError(const std::wstring& text, std::wstring& error) {
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t c : text) narrow.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFF));
  return ParseWithError(narrow, error);
}
