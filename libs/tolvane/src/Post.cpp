/*
 * Loads a post-processor configuration and writes machine moves as program text from its
 * templates. Read and ReadText reset the variables and pass each line to ReadLine, which stores
 * templates, settings and variable formats. The text methods then put their values into m_vars,
 * pick a template according to m_blockKind, the kind of the previous move, and let Compose replace
 * the bracketed tokens. Since variables, block kind and line number carry over from call to call,
 * the text methods must be called in program order. The free functions at the end read single
 * header entries without a Post object.
 */
#include "tolvane/Post.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "camlib/Tool.h"
#include "tv/str.h"

namespace {

// The names that form tokens; the last five are text values, not variables.
const char* const kTokenNames[] = {"I",    "J",    "X",      "Y",      "Z",      "F",        "FR",
                                   "FP",   "FC",   "N",      "XH",     "YH",     "ZH",       "RH",
                                   "S",    "SZ",   "T",      "TP",     "R",      "XMIN",     "XMAX",
                                   "YMIN", "YMAX", "ZMIN",   "ZMAX",   "STOCKX", "STOCKY",   "STOCKZ",
                                   "TOOLDESC", "PATHNAME", "FILENAME", "CUTVIEWERTOOL", "CUTVIEWERSTOCK"};

// The comparison is exact and case-sensitive, so [x] is not a token and stays in the output as
// written.
bool isTokenName(const std::string& name) {
  for (const char* n : kTokenNames)
    if (name == n) return true;
  return false;
}

// Replaces each "{}" in turn by the next argument.
std::string fillIn(std::string text, std::initializer_list<std::string> args) {
  size_t pos = 0;
  for (const std::string& a : args) {
    pos = text.find("{}", pos);
    if (pos == std::string::npos) break;
    text.replace(pos, 2, a);
    // Moves past the inserted text, so a path that itself contains "{}" is not filled in again.
    pos += a.size();
  }
  return text;
}

// Inserted texts usually land inside a "( ... )" comment, where a nested
// parenthesis makes the whole program invalid; they become angle brackets.
char commentSafe(char c) { return c == '(' ? '<' : c == ')' ? '>' : c; }

// Wide text made 7-bit: characters above 127 and control characters become '_'.
std::string sevenBit(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  // The cast to char is reached only for codes 32 to 127, so it cannot change the character.
  for (wchar_t c : text) out += (c < 32 || c > 127) ? '_' : commentSafe(static_cast<char>(c));
  return out;
}

// Bytes below 32 become '_' so an inserted text never splits a G-code line.
std::string noControls(std::string text) {
  for (char& c : text) c = static_cast<unsigned char>(c) < 32 ? '_' : commentSafe(c);
  return text;
}

// atoi: the leading integer, 0 when there is none; held to the 32-bit range.
int32_t leadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // Takes a single sign: "-12abc" gives -12, but "--5" gives 0 because the digit loop stops at the
  // second sign.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping early keeps v within long long however many digits follow. The limit is one above
    // INT_MAX so that "-2147483648" is read exactly; "99999999999" stops at 9999999999 and is then
    // clamped to 2147483647.
    if (v > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int32_t>(v);
}

// Reads a whole file in binary; false when it cannot be opened.
bool readFile(const std::wstring& path, std::string& out) {
  const std::string name = toUtf8(path);
  std::error_code ec;
  // On some platforms a stream opens a directory without an error, so directories are refused
  // first. The error_code overload keeps a failed query from throwing.
  if (std::filesystem::is_directory(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Lines up to each line feed; a last line without one counts.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    // Steps over the line feed: "a\nb\n" gives two lines and no empty third one, while "a\n\nb"
    // keeps its empty middle line, so counted line numbers match the file.
    pos = nl + 1;
  }
  return lines;
}

// The cast matters because isalnum is undefined for negative values, which bytes above 127 have
// where char is signed.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Matches a trimmed header line KEY \s* = \s* "value" ... and gives the value.
bool matchQuotedKey(const std::string& line, const std::string& key, bool wordOnly, std::string& value) {
  // Only the start of the line is compared here. A longer key such as DESCRIPTION2 is turned away
  // below, because after optional spaces the next character must be '='.
  if (line.compare(0, key.size(), key) != 0) return false;
  size_t i = key.size();
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i >= line.size() || line[i] != '"') return false;
  // The value ends at the next quote and the rest of the line is ignored: KEY = "abc" xyz gives
  // abc.
  const size_t close = line.find('"', i + 1);
  if (close == std::string::npos) return false;
  value = line.substr(i + 1, close - i - 1);
  // Tested before the trim, so a space just inside the quotes also rejects the value. An empty
  // value passes.
  if (wordOnly)
    for (char c : value)
      if (!isWordChar(c)) return false;
  trim(value);
  return true;
}

// Scans the trimmed lines of a file for KEY = "value"; calls f for each match
// until it returns false. False when the file cannot be read.
template <typename F>
bool scanHeader(const std::wstring& path, const std::string& key, bool wordOnly, F f) {
  std::string text;
  if (!readFile(path, text)) return false;
  for (std::string& line : splitLines(text)) {
    trim(line);
    std::string value;
    if (matchQuotedKey(line, key, wordOnly, value) && !f(value)) break;
  }
  return true;
}

}  // namespace

Post::Post() { SetDefaultVariables(); }

void Post::SetDefaultVariables() {
  // Pairs of variable name and format text. The name is the key in m_vars and need not match the
  // format text: TP has its own entry although its format names T. SZ has no format and gets a
  // default-constructed PostVar.
  static const char* const kDefaults[][2] = {
      {"F", "[F|@|F|1.0|1.0]"},         {"FR", "[FR|@|FR|1.0|1.0]"},      {"FP", "[FP|@|FP|1.0|1.0]"},
      {"FC", "[FC|@|FC|1.0|1.0]"},      {"N", "[N|@|N|1.0|1.0]"},         {"S", "[S|@|S|1.0|1.0]"},
      {"XH", "[XH|@|XH|1.3|1.0]"},      {"YH", "[YH|@|YH|1.3|1.0]"},      {"ZH", "[ZH|@|ZH|1.3|1.0]"},
      {"RH", "[RH|@|RH|1.3|1.0]"},      {"SZ", nullptr},                  {"T", "[T|@|T|1.0|1.0]"},
      {"TP", "[T|@|T|1.0|1.0]"},        {"X", "[X|@|X|1.3|1.0]"},         {"Y", "[Y|@|Y|1.3|1.0]"},
      {"Z", "[Z|@|Z|1.3|1.0]"},         {"R", "[R|@|R|1.3|1.0]"},         {"I", "[I|@|I|1.3|1.0]"},
      {"J", "[J|@|J|1.3|1.0]"},         {"XMIN", "[XMIN|@||1.3|1.0]"},    {"YMIN", "[YMIN|@||1.3|1.0]"},
      {"ZMIN", "[ZMIN|@||1.3|1.0]"},    {"XMAX", "[XMAX|@||1.3|1.0]"},    {"YMAX", "[YMAX|@||1.3|1.0]"},
      {"ZMAX", "[ZMAX|@||1.3|1.0]"},    {"STOCKX", "[STOCKX|@||1.3|1.0]"}, {"STOCKY", "[STOCKY|@||1.3|1.0]"},
      {"STOCKZ", "[STOCKZ|@||1.3|1.0]"}};
  m_vars.clear();
  for (const auto& d : kDefaults) m_vars[d[0]] = d[1] != nullptr ? PostVar(d[1]) : PostVar();
  // No position is known before the first move: its X and Y words are written
  // even when they are 0.
  m_vars["X"].SetUnset();
  m_vars["Y"].SetUnset();

  m_start.clear();
  m_end.clear();
  m_description.clear();
  m_fileExtension.clear();
  m_lineNumStart = 10;
  m_lineNumIncrement = 2;
  m_lineNumMaximum = 999999;
  m_feedMove.clear();
  m_firstFeedMove.clear();
  m_rapidMove.clear();
  m_firstRapidMove.clear();
  m_retractMove.clear();
  m_changeRpm = "[S]\n";
  m_stockApt.clear();
  m_blockKind = kNone;
  m_feedrate = m_plungeRate = m_rapidRate = 0;
  m_toolWritten = false;
  m_rotarySupported = false;
  m_commentStart.clear();
  m_commentEnd = "\n";
  m_commentsOn = false;
  // Writes XH, YH and ZH into m_vars, so it has to come after the map has been cleared and
  // refilled.
  SetHome(0, 0, 0);
}

bool Post::Read(const std::wstring& path) {
  SetDefaultVariables();
  m_lineCounter = 0;
  m_error.clear();
  std::string text;
  if (!readFile(path, text)) {
    m_error = toWide(fillIn("Post Processor Error: Couldn't open configuration file \"{}\" for read.",
                                {toUtf8(path)}));
    return false;
  }
  return ReadEntries(text);
}

bool Post::ReadText(const std::string& text) {
  SetDefaultVariables();
  m_lineCounter = 0;
  m_error.clear();
  return ReadEntries(text);
}

bool Post::ReadEntries(const std::string& text) {
  for (const std::string& line : splitLines(text)) {
    ++m_lineCounter;
    // Reading ends at the first bad line, so m_error keeps the message for that line and no later
    // entry overwrites it.
    if (!ReadLine(line)) break;
  }
  // Variables a FORMAT line redefined start over: the first move writes them.
  m_vars["X"].SetUnset();
  m_vars["Y"].SetUnset();
  // The feed template is the last fallback for rapids, plunges and retracts, so a configuration
  // without it is refused. An earlier error takes precedence over this message.
  if (m_error.empty() && m_feedMove.empty()) m_error = L"Post Processor Error: FEED_RATE_MOVE not defined.";
  return m_error.empty();
}

std::string Post::LineError(const char* format) const {
  return fillIn(format, {std::to_string(m_lineCounter)});
}

bool Post::ReadLine(std::string line) {
  trim(line);
  // A comment line; a ';' further into a line belongs to its value.
  if (line.empty() || line[0] == ';') return true;

  // Splits at the first '=' only, so a value may contain further ones.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) {
    m_error = toWide(LineError("Post Processor Error: Line {} is invalid."));
    return false;
  }
  const std::string key = trimmed(line.substr(0, eq));
  std::string value = trimmed(line.substr(eq + 1));
  // Quotes keep leading and trailing spaces; exactly one of each side goes.
  if (!value.empty() && value.front() == '"') value.erase(0, 1);
  // The two sides are handled independently: " G0 " in quotes keeps both its spaces, while a value
  // quoted only at its end loses just that quote. A lone quote leaves nothing and is reported as
  // blank below.
  if (!value.empty() && value.back() == '"') value.pop_back();
  if (value.empty()) {
    m_error = toWide(LineError("Post Processor Error in Line {}: Right-Hand Side is Blank"));
    return false;
  }

  // Most templates grow by one line for each entry with the same key, so two START entries give a
  // two-line start text in file order. This form carries the line feed; plain settings use value
  // without it.
  const std::string lineValue = value + "\n";
  if (key == "FORMAT") {
    return DefineVariable(value);
  } else if (key == "START") {
    m_start += lineValue;
  } else if (key == "END") {
    m_end += lineValue;
  } else if (key == "RAPID_RATE_MOVE") {
    m_rapidMove += lineValue;
  } else if (key == "FIRST_RAPID_RATE_MOVE") {
    m_firstRapidMove += lineValue;
  } else if (key == "FEED_RATE_MOVE") {
    m_feedMove += lineValue;
  } else if (key == "FIRST_FEED_RATE_MOVE") {
    m_firstFeedMove += lineValue;
  } else if (key == "RETRACT_MOVE") {
    m_retractMove += lineValue;
  } else if (key == "TOOLCHANGE") {
    m_toolChange += lineValue;
  } else if (key == "CHANGERPM") {
    m_changeRpm += lineValue;
  } else if (key == "CW_ARC_MOVE") {
    // Arc templates are assigned, not appended: each holds one line, and a later entry with the
    // same key replaces the earlier one.
    m_cwArc = lineValue;
  } else if (key == "FIRST_CW_ARC_MOVE") {
    m_firstCwArc = lineValue;
  } else if (key == "CCW_ARC_MOVE") {
    m_ccwArc = lineValue;
  } else if (key == "FIRST_CCW_ARC_MOVE") {
    m_firstCcwArc = lineValue;
  } else if (key == "COMMENT_START") {
    m_commentStart = value;
    // Either comment key is enough to turn comments on; the other one then keeps its default, an
    // empty start or a bare line feed as the end.
    m_commentsOn = true;
  } else if (key == "COMMENT_END") {
    m_commentEnd = lineValue;
    m_commentsOn = true;
  } else if (key == "LINE_NUM_START") {
    m_lineNumStart = leadingInt(value);
  } else if (key == "LINE_NUM_INCREMENT") {
    m_lineNumIncrement = leadingInt(value);
  } else if (key == "LINE_NUM_MAXIMUM") {
    m_lineNumMaximum = leadingInt(value);
  } else if (key == "DESCRIPTION") {
    m_description = value;
  } else if (key == "FILE_EXTENSION") {
    m_fileExtension = value;
  } else if (key == "UNITS") {
    // Only the first letter counts, so "mm" and "Metric" both give 1 and "inch" gives 0. The blank
    // check above guarantees that it exists.
    const char c = value[0];
    if (c == 'm' || c == 'M') {
      m_units = 1;
    } else if (c == 'i' || c == 'I') {
      m_units = 0;
    } else {
      m_error = toWide(LineError("Post Processor Error in Line {}: Invalid Unit Type"));
      return false;
    }
  } else if (key == "ROTARY_AXIS_SIGNED") {
    m_rotarySupported = true;
  }
  // END_OF_LINE, FEED_RATE_CHANGE, RAPID_FEED_RATE, WARNING and unknown keys
  // are accepted and change nothing.
  return true;
}

bool Post::DefineVariable(const std::string& definition) {
  PostVar v;
  if (!v.ReadFormat(definition)) {
    m_error = toWide(LineError("Post Processor Error in line {}: Bad Variable Format") + "\n");
    return false;
  }
  // A format can only replace a variable that already exists. The check must precede the
  // assignment, because indexing m_vars would create the missing name.
  if (!HasVariable(v.GetName())) {
    m_error = toWide(fillIn("Post Processor Error in line {}: No Variable Named \"{}\".",
                                {std::to_string(m_lineCounter), v.GetName()}) +
                         "\n");
    return false;
  }
  // Defining a format for R marks the rotary axis as supported, just as ROTARY_AXIS_SIGNED does.
  if (v.GetName() == "R") m_rotarySupported = true;
  m_vars[v.GetName()] = v;
  return true;
}

bool Post::HasVariable(const std::string& name) const { return m_vars.count(name) != 0; }

// An unknown name gives 0 and still returns true, so callers that must tell the cases apart need
// HasVariable.
bool Post::GetVariable(const std::string& name, double& out) const {
  auto it = m_vars.find(name);
  out = it != m_vars.end() ? it->second.GetValue() : 0.0;
  return true;
}

// Creates the variable when the name is missing, after which HasVariable reports it as present.
PostVar& Post::Var(const std::string& name) { return m_vars[name]; }

void Post::SetVar(const std::string& name, double value, bool force) { Var(name).SetValue(value, force); }

// Takes the text before advancing the counter, so the block gets the current number. With the
// default start of 10 and increment of 2, successive [N] tokens stand for 10, 12 and 14.
std::string Post::LineNumberText() {
  PostVar& n = Var("N");
  std::string text = n.Take();
  n.SetValue(n.GetValue() + m_lineNumIncrement, false);
  return text;
}

// Replaces the tokens in text in place. The result is false when a token names no variable, or
// when variables were used but every replacement came out empty; Compose uses this to drop moves
// that would say nothing new. Text without variable tokens gives true, and [N] alone does not
// count either way.
bool Post::ExpandTextVariables(std::string& text) {
  // Cut the text into literal runs and tokens once; inserted values are then
  // never scanned again.
  struct Piece {
    std::string text;  // the literal text, or the token as written
    std::string name;  // token name; empty for literal text
    bool always = false;
  };
  std::vector<Piece> pieces;
  std::string literal;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '[') {
      const size_t close = text.find(']', i + 1);
      if (close != std::string::npos) {
        std::string inner = text.substr(i + 1, close - i - 1);
        bool always = false;
        // The suffix marks an always token: [X|@] becomes the name X with always set. The length
        // test requires at least one character before the suffix.
        if (inner.size() > 2 && inner.compare(inner.size() - 2, 2, "|@") == 0) {
          inner.resize(inner.size() - 2);
          always = true;
        }
        if (isTokenName(inner)) {
          if (!literal.empty()) pieces.push_back({literal, "", false});
          literal.clear();
          pieces.push_back({text.substr(i, close - i + 1), inner, always});
          i = close + 1;
          continue;
        }
      }
    }
    // Advances by just one character, so a bracket that opens no token does not hide a later one:
    // in "[[X]" the first bracket is literal and [X] is still found.
    literal += text[i++];
  }
  if (!literal.empty()) pieces.push_back({literal, "", false});

  bool referenced = false;
  bool printed = false;
  bool ok = true;
  // Plain tokens first, then the always tokens, each in text order. A token
  // naming no variable ends the expansion; tokens after it stay as written.
  for (int phase = 0; phase < 2 && ok; ++phase) {
    for (Piece& p : pieces) {
      if (p.name.empty() || p.always != (phase == 1)) continue;
      const std::string name = p.name;
      // An empty name marks the piece as finished text, so the second phase skips it.
      p.name.clear();
      if (name == "N") {
        p.text = LineNumberText();
        continue;
      }
      if (phase == 0) {
        if (name == "FILENAME") {
          p.text = sevenBit(m_fileName);
          printed = true;
          continue;
        }
        if (name == "PATHNAME") {
          p.text = sevenBit(m_pathName);
          printed = true;
          continue;
        }
        if (name == "CUTVIEWERTOOL" || name == "CUTVIEWERSTOCK" || name == "TOOLDESC") {
          p.text = name == "CUTVIEWERTOOL" ? m_toolApt : name == "CUTVIEWERSTOCK" ? m_stockApt : m_toolDescription;
          printed = true;
          continue;
        }
      }
      // The unknown token itself is erased, while replacements already made remain in the text.
      if (!HasVariable(name)) {
        p.text.clear();
        ok = false;
        break;
      }
      referenced = true;
      p.text = phase == 0 ? Var(name).Take() : Var(name).Refresh();
      if (!p.text.empty()) printed = true;
    }
  }
  text.clear();
  for (const Piece& p : pieces) text += p.text;
  if (!ok) return false;
  // With "G1 [X] [Y]" and both variables returning empty text, referenced is true and printed is
  // false, so the block counts as unchanged even though "G1" is left.
  return !referenced || printed;
}

// Returns a reference, so the empty fallback is static and outlives the call.
const std::string& Post::FirstNonEmpty(std::initializer_list<const std::string*> templates) const {
  static const std::string kEmpty;
  for (const std::string* t : templates)
    if (!t->empty()) return *t;
  return kEmpty;
}

// Works on a copy in m_result, leaving the stored template intact for the next move. With
// dropWhenUnchanged false, the text is kept even when the expansion returns false.
std::string Post::Compose(const std::string& templ, bool dropWhenUnchanged) {
  m_result = templ;
  if (!ExpandTextVariables(m_result) && dropWhenUnchanged) m_result.clear();
  return m_result;
}

// The first rapid after another kind of move prefers the FIRST_ template and falls back through
// the plain rapid to the feed templates; later rapids go straight to the plain one. The template
// must be chosen before m_blockKind is updated. The text is never dropped, even when no coordinate
// changed.
std::string Post::RapidMoveText(double x, double y, double z) {
  SetVar("X", x, false);
  SetVar("Y", y, false);
  SetVar("Z", z, false);
  const std::string& templ =
      m_blockKind == kRapid ? (m_rapidMove.empty() ? m_feedMove : m_rapidMove)
                            : FirstNonEmpty({&m_firstRapidMove, &m_rapidMove, &m_firstFeedMove, &m_feedMove});
  m_blockKind = kRapid;
  return Compose(templ, false);
}

std::string Post::FeedMoveText(double x, double y, double z) {
  SetVar("X", x, false);
  SetVar("Y", y, false);
  SetVar("Z", z, false);
  // F is set again whenever another kind of move came before, because a plunge may have left its
  // own rate there. Within a run of feeds it is not touched.
  if (m_blockKind != kFeed) SetVar("F", m_feedrate, true);
  const std::string& templ = (m_blockKind == kFeed || m_firstFeedMove.empty()) ? m_feedMove : m_firstFeedMove;
  m_blockKind = kFeed;
  return Compose(templ, true);
}

// Shares the feed block kind with FeedMoveText, so mixing linear and rotary feeds does not restart
// the block. X, Y and Z keep their values.
std::string Post::RotaryMoveText(double angle) {
  SetVar("R", angle, true);
  if (m_blockKind != kFeed) SetVar("F", m_feedrate, true);
  const std::string& templ = (m_blockKind == kFeed || m_firstFeedMove.empty()) ? m_feedMove : m_firstFeedMove;
  m_blockKind = kFeed;
  return Compose(templ, true);
}

// Uses the first-feed template whenever there is one, even for consecutive plunges. Recording
// kPlunge makes the next feed move set F back to the feed rate.
std::string Post::PlungeText(double z) {
  SetVar("Z", z, false);
  if (m_blockKind != kPlunge) SetVar("F", m_plungeRate, true);
  const std::string& templ = m_firstFeedMove.empty() ? m_feedMove : m_firstFeedMove;
  m_blockKind = kPlunge;
  return Compose(templ, false);
}

// Takes the height from SZ, so SetRetractHeight has to come first. Without a retract template it
// is written like a rapid, continuing the block after a rapid or another retract. As kRetract
// differs from kRapid, the next rapid starts a new block.
std::string Post::RetractText() {
  SetVar("Z", Var("SZ").GetValue(), true);
  const std::string* templ;
  if (!m_retractMove.empty())
    templ = &m_retractMove;
  else if (m_blockKind == kRapid || m_blockKind == kRetract)
    templ = m_rapidMove.empty() ? &m_feedMove : &m_rapidMove;
  else
    templ = &FirstNonEmpty({&m_firstRapidMove, &m_rapidMove, &m_firstFeedMove, &m_feedMove});
  m_blockKind = kRetract;
  return Compose(*templ, false);
}

std::string Post::ArcMoveText(double x, double y, double i, double j, bool counterClockwise) {
  SetVar("X", x, false);
  SetVar("Y", y, false);
  SetVar("I", i, false);
  SetVar("J", j, false);
  // The two directions are separate block kinds, so a change from clockwise to counter-clockwise
  // uses the first-arc template again and sets F.
  const int arcKind = counterClockwise ? kCcwArc : kCwArc;
  if (m_blockKind != arcKind) SetVar("F", m_feedrate, true);
  const std::string& plain = counterClockwise ? m_ccwArc : m_cwArc;
  const std::string& first = counterClockwise ? m_firstCcwArc : m_firstCwArc;
  const std::string& templ = (m_blockKind == arcKind || first.empty()) ? plain : first;
  m_blockKind = arcKind;
  return Compose(templ, true);
}

// Both directions must have a plain template; the FIRST_ variants are optional and do not count.
bool Post::HasArcTemplates() const { return !m_cwArc.empty() && !m_ccwArc.empty(); }

std::string Post::StartText() {
  // Numbering restarts before the start text is expanded, so an [N] in it already gets the
  // configured first number.
  SetVar("N", m_lineNumStart, true);
  return Compose(m_start, false);
}

std::string Post::EndText() { return Compose(m_end, false); }

std::string Post::SpindleSpeedText(int rpm) {
  SetVar("S", rpm, true);
  SetVar("N", m_lineNumStart, true);
  return Compose(m_changeRpm, false);
}

std::string Post::ToolChangeText(const CTool& tool) {
  // The old tool number is saved before T is overwritten: changing from tool 3 to tool 7 gives TP
  // 3 and T 7. At the first change there is no previous tool, so TP is left alone.
  if (m_toolWritten) SetVar("TP", Var("T").GetValue(), false);
  SetVar("T", tool.GetToolNumber(), false);
  SetVar("S", tool.GetRpm(), false);
  m_toolWritten = true;
  // The description and APT text must be stored before Compose, which inserts them for TOOLDESC
  // and CUTVIEWERTOOL.
  m_toolDescription = sevenBit(tool.GetLongDescription());
  m_toolApt = sevenBit(tool.GetAPTString(m_units));
  return Compose(m_toolChange, false);
}

std::string Post::CommentText(const std::string& text) {
  if (!m_commentsOn) {
    m_result.clear();
    return m_result;
  }
  // Only the caller's text is cleaned; parentheses in the configured start and end survive, so "("
  // and ")" still enclose the comment. Tokens in the combined text are expanded as in any
  // template.
  return Compose(m_commentStart + noControls(text) + m_commentEnd, false);
}

void Post::SetFeedrate(double f) {
  m_feedrate = f;
  SetVar("FC", f, true);
  // Forgetting the block kind makes the next feed or arc start a new block, which is what puts the
  // new rate into F. Call this after Read, which sets the rates back to 0.
  m_blockKind = kNone;
}

void Post::SetPlungeRate(double f) {
  m_plungeRate = f;
  SetVar("FP", f, true);
  m_blockKind = kNone;
}

// Leaves the block kind alone, since F is only ever loaded from the feed and plunge rates; rapids
// see this value through FR.
void Post::SetRapidRate(double f) {
  m_rapidRate = f;
  SetVar("FR", f, true);
}

void Post::SetRetractHeight(double h) { SetVar("SZ", h, false); }

void Post::SetHome(double x, double y, double z) {
  SetVar("XH", x, true);
  SetVar("YH", y, true);
  SetVar("ZH", z, true);
}

void Post::SetBounds(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax) {
  SetVar("XMIN", xmin, false);
  SetVar("YMIN", ymin, false);
  SetVar("ZMIN", zmin, false);
  SetVar("XMAX", xmax, false);
  SetVar("YMAX", ymax, false);
  SetVar("ZMAX", zmax, false);
  // Stock sizes are derived from the limits: X from -10 to 90 gives STOCKX 100.
  SetVar("STOCKX", xmax - xmin, false);
  SetVar("STOCKY", ymax - ymin, false);
  SetVar("STOCKZ", zmax - zmin, false);
}

// Cleaned once here and inserted unchanged for CUTVIEWERSTOCK. Reading a configuration clears it,
// so set it afterwards.
void Post::SetStockText(const std::string& text) { m_stockApt = noControls(text); }

// The first match wins, because returning false stops the scan. An unreadable file and a missing
// entry both give false with out empty.
bool readPostDescription(const std::wstring& path, std::string& out) {
  out.clear();
  bool found = false;
  scanHeader(path, "DESCRIPTION", false, [&](const std::string& v) {
    out = v;
    found = true;
    return false;
  });
  return found;
}

// Accepts only letters, digits and underscores: "nc" is taken, while ".nc" does not match and the
// scan goes on to the next line.
bool readPostExtension(const std::wstring& path, std::string& out) {
  out.clear();
  bool found = false;
  scanHeader(path, "FILE_EXTENSION", true, [&](const std::string& v) {
    out = v;
    found = true;
    return false;
  });
  return found;
}

// Returning true keeps the scan going, so the quoted warnings are collected in file order, each
// ending in a line feed. An unreadable file gives an empty string.
std::string readPostWarnings(const std::wstring& path) {
  std::string out;
  scanHeader(path, "WARNING", false, [&](const std::string& v) {
    out += v + "\n";
    return true;
  });
  return out;
}
