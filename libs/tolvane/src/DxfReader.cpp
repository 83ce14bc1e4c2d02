#include "tolvane/DxfReader.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "DxfCurves.h"
#include "NumberText.h"
#include "tv/str.h"

// ---------------------------------------------------------------------------
// Numbers

namespace {

// Passes over a leading '+', which from_chars does not take; false when a
// second sign follows it ("+-5", "++5"), which is no number.
bool passPlus(const char*& first, const char* last) {
  if (first == last || *first != '+') return true;
  ++first;
  return first == last || (*first != '+' && *first != '-');
}

// The one reading of numbers in the file: the number at the start of the
// text, as dxfNumber reads it; `whole` tells whether the text is that number
// and nothing else (see dxfIsNumber). A number is decimal: an optional sign,
// digits with an optional point, an optional exponent. Infinities and NaN in
// any spelling, numbers beyond a double's range and a second sign ("+-5") are
// no numbers (0, and not whole); numbers too small for a double read as 0.
double readNumber(const std::string& text, bool& whole) {
  whole = false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (!passPlus(first, last)) return 0;
  double value = 0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    if (decimalMagnitude(first, result.ptr) > 0) return 0;  // overflow
    value = 0;
  } else if (result.ec != std::errc()) {
    return 0;
  }
  if (!std::isfinite(value)) return 0;  // "inf", "nan", "infinity", "nan(1)", ...
  whole = result.ptr == last;
  return value;
}

}  // namespace

double dxfNumber(const std::string& text) {
  bool whole = false;
  return readNumber(text, whole);
}

bool dxfIsNumber(const std::string& text) {
  bool whole = false;
  readNumber(text, whole);
  return whole;
}

bool dxfNumericCode(int code) {
  return (code >= 10 && code <= 59) || (code >= 60 && code <= 79) || (code >= 90 && code <= 99) ||
         (code >= 110 && code <= 149) || (code >= 160 && code <= 179) || (code >= 210 && code <= 239) ||
         (code >= 270 && code <= 299) || (code >= 370 && code <= 389) || (code >= 400 && code <= 409) ||
         (code >= 420 && code <= 429) || (code >= 440 && code <= 469) || (code >= 1010 && code <= 1071);
}

int dxfInteger(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (!passPlus(first, last)) return 0;
  int value = 0;
  const auto result = std::from_chars(first, last, value, 10);
  if (result.ec != std::errc()) return 0;
  return value;
}

int dxfTruncate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

bool isFinitePolyline(const CPolyline& polyline) {
  for (const Point& p : polyline.m_points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Group lists

DxfGroups takeEntityGroups(DxfGroups& groups) {
  DxfGroups taken;
  while (!groups.empty() && groups.front().code != 0) {
    taken.push_back(std::move(groups.front()));
    groups.pop_front();
  }
  return taken;
}

bool findGroupValue(const DxfGroups& groups, int code, double& out) {
  for (const DxfGroup& g : groups) {
    if (g.code == code) {
      out = dxfNumber(g.text);
      return true;
    }
  }
  return false;
}

bool findGroupText(const DxfGroups& groups, int code, std::string& out) {
  for (const DxfGroup& g : groups) {
    if (g.code == code) {
      out = g.text;
      return true;
    }
  }
  return false;
}

int findGroupIndex(const DxfGroups& groups, const std::string& text, int start) {
  const size_t size = groups.size();
  for (size_t i = start < 0 ? 0 : static_cast<size_t>(start); i < size; ++i)
    if (groups[i].text == text) return i > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(i);
  return -1;
}

DxfGroups takeEntity(DxfGroups& groups, DxfLayer& record) {
  DxfGroups taken = takeEntityGroups(groups);
  std::string layer;
  if (findGroupText(taken, 8, layer) && !layer.empty()) record.layer = layer;
  return taken;
}

namespace {

bool isGroup(const DxfGroup& g, int code, const char* text) {
  return g.code == code && g.text == text;
}

DxfGroup popFront(DxfGroups& groups) {
  DxfGroup g = std::move(groups.front());
  groups.pop_front();
  return g;
}

// The entities ReadEntities reads.
bool isReadEntity(const std::string& name) {
  return name == "INSERT" || name == "LINE" || name == "SPLINE" || name == "ELLIPSE" || name == "ARC" ||
         name == "POLYLINE" || name == "CIRCLE" || name == "LWPOLYLINE" || name == "POINT";
}

// Names of code-0 groups that mark the file's structure rather than draw: a
// SEQEND ends the VERTEX or ATTRIB entities of the entity before it.
bool isStructureName(const std::string& name) {
  return name == "SEQEND" || name == "EOF" || name == "SECTION" || name == "ENDSEC" || name == "BLOCK" ||
         name == "ENDBLK" || name == "TABLE" || name == "ENDTAB";
}

// Every other entity kind is left out and named, with why where it is known.
struct UnreadKind {
  const char* name;
  const char* reason;
};
constexpr UnreadKind kUnreadKinds[] = {
    {"HATCH", "fills are not read"},
    {"SOLID", "fills are not read"},
    {"TRACE", "fills are not read"},
    {"WIPEOUT", "masks are not read"},
    {"TEXT", "text is not read"},
    {"MTEXT", "text is not read"},
    {"ATTDEF", "text is not read"},
    {"ATTRIB", "text is not read"},
    {"DIMENSION", "dimensions are not read"},
    {"ARC_DIMENSION", "dimensions are not read"},
    {"LARGE_RADIAL_DIMENSION", "dimensions are not read"},
    {"TOLERANCE", "dimensions are not read"},
    {"LEADER", "leaders are not read"},
    {"MULTILEADER", "leaders are not read"},
    {"MLEADER", "leaders are not read"},
    {"MLINE", "multilines are not read"},
    {"RAY", "construction lines are not read"},
    {"XLINE", "construction lines are not read"},
    {"3DFACE", "3-D surfaces are not read"},
    {"MESH", "3-D surfaces are not read"},
    {"SURFACE", "3-D surfaces are not read"},
    {"3DSOLID", "3-D solids are not read"},
    {"BODY", "3-D solids are not read"},
    {"REGION", "regions are not read"},
    {"IMAGE", "pictures are not read"},
};
constexpr const char* kUnknownKindReason = "this kind is not read";

const char* unreadReason(const std::string& name) {
  for (const UnreadKind& kind : kUnreadKinds)
    if (name == kind.name) return kind.reason;
  return kUnknownKindReason;
}

// The first group with the code among the groups of the entity
// that start the list (up to the next code-0 group), or null.
const DxfGroup* entityGroup(const DxfGroups& groups, int code) {
  for (const DxfGroup& g : groups) {
    if (g.code == 0) break;
    if (g.code == code) return &g;
  }
  return nullptr;
}

// Whether the entity whose groups start the list lies in paper space (67 not 0).
bool inPaperSpace(const DxfGroups& groups) {
  const DxfGroup* space = entityGroup(groups, 67);
  return space && dxfInteger(space->text) != 0;
}

// Flag 16 of a POLYLINE's group 70 makes it a polygon mesh, flag 64 a
// polyface mesh: 3-D surfaces, whose vertices are no outline.
constexpr int kPolygonMesh = 16;
constexpr int kPolyfaceMesh = 64;

int polylineFlags(const DxfGroups& groups) {
  const DxfGroup* flags = entityGroup(groups, 70);
  return flags ? dxfTruncate(flags->value) : 0;
}

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string countOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Says why a group's value is not read: "its value "0,5" on line 10 (group
// 10) is not a number", `where` following the code.
// Names a group's value and where it stands: "its value "x" on line N (group C)".
std::string groupValue(const DxfGroup& g, const char* where = "") {
  const int valueLine = g.line < INT_MAX ? g.line + 1 : g.line;
  return "its value \"" + g.text.substr(0, 40) + (g.text.size() > 40 ? "..." : "") + "\" on line " +
         std::to_string(valueLine) + " (group " + std::to_string(g.code) + where + ")";
}

std::string notANumber(const DxfGroup& g, const char* where = "") { return groupValue(g, where) + " is not a number"; }

// Takes an entity's groups from the list, and the VERTEX entities after a POLYLINE.
void skipEntity(DxfGroups& groups, const std::string& name) {
  takeEntityGroups(groups);
  if (name != "POLYLINE") return;
  while (!groups.empty() && isGroup(groups.front(), 0, "VERTEX")) {
    groups.pop_front();
    takeEntityGroups(groups);
  }
}

// Drops groups up to and including the next (0, ENDSEC); returns how many were
// dropped and whether the ENDSEC was there. The groups before the ENDSEC go to
// `kept` when it is given.
size_t dropThroughEndsec(DxfGroups& groups, bool& found, DxfGroups* kept = nullptr) {
  size_t dropped = 0;
  found = false;
  while (!groups.empty()) {
    DxfGroup g = popFront(groups);
    ++dropped;
    if (isGroup(g, 0, "ENDSEC")) {
      found = true;
      break;
    }
    if (kept) kept->push_back(std::move(g));
  }
  return dropped;
}

}  // namespace

// ---------------------------------------------------------------------------
// The reader

CDxfReader::CDxfReader(bool curvesAsPolylines_) : curvesAsPolylines(curvesAsPolylines_) {}

bool CDxfReader::ReadFile(const std::wstring& path) { return ReadFile(toUtf8(path)); }

bool CDxfReader::ReadFile(const std::string& utf8Path) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(utf8Path), ec)) return false;
  std::ifstream in(utf8Path, std::ios::binary);
  if (!in) return false;

  // A binary drawing starts with a text line ending in "Binary DXF" followed by
  // CR, LF, SUB and NUL.
  {
    char head[32] = {};
    in.read(head, sizeof head);
    const std::string start(head, static_cast<size_t>(in.gcount()));
    if (start.find(std::string("Binary DXF\r\n\x1a", 13)) != std::string::npos) {
      AddError("Binary DXF is not supported", 0);
      return true;
    }
    in.clear();
    in.seekg(0);
  }

  DxfGroups groups;
  std::string codeLine, valueLine;
  long long pair = 0;
  while (std::getline(in, codeLine) && std::getline(in, valueLine)) {
    removeChar(codeLine, '\r');
    trim(codeLine);
    removeChar(valueLine, '\r');
    trim(valueLine);
    DxfGroup g;
    g.code = dxfInteger(codeLine);
    const long long line = 2 * pair + 1;
    g.line = line > INT_MAX ? INT_MAX : static_cast<int>(line);
    // Values that should be numbers and are not are counted here, so that
    // entities are searched for them only in a file that has them.
    bool whole = true;
    if ((g.code >= 10 && g.code <= 51) || g.code == 70) g.value = readNumber(valueLine, whole);
    else if (dxfNumericCode(g.code)) whole = dxfIsNumber(valueLine);
    if (!whole) ++m_faultyNumbers;
    g.text = std::move(valueLine);
    groups.push_back(std::move(g));
    ++pair;
  }

  ReadHeaderAndTables(groups);
  while (ReadSections(groups)) {
  }
  if (!m_overBudget) ReportLeftOut();
  if (m_overBudget) {
    // Refused whole: no part of a drawing that was not read to its end.
    layers.clear();
    blocks.clear();
    m_layerIndex.clear();
  } else if (!m_sawSection) {
    AddError("Not a DXF drawing: no SECTION found", 0);
  }
  return true;
}

void CDxfReader::ReadHeaderAndTables(const DxfGroups& groups) {
  bool header = false, tables = false;
  for (size_t i = 0; i + 1 < groups.size() && !(header && tables); ++i) {
    if (!isGroup(groups[i], 0, "SECTION")) continue;
    const DxfGroup& name = groups[i + 1];
    const bool isHeader = !header && isGroup(name, 2, "HEADER");
    const bool isTables = !tables && isGroup(name, 2, "TABLES");
    if (!isHeader && !isTables) continue;
    DxfGroups section;
    for (i += 2; i < groups.size() && !isGroup(groups[i], 0, "ENDSEC"); ++i) section.push_back(groups[i]);
    if (isHeader) {
      ReadHeader(section);
      header = true;
    } else {
      ReadLayerTable(section);
      tables = true;
    }
  }
}

void CDxfReader::ReadLayerTable(const DxfGroups& groups) {
  bool inLayers = false;  // inside the LAYER table
  bool inEntry = false;   // inside one of its LAYER entries
  std::string name;
  bool hidden = false;
  const DxfGroup* faulty = nullptr;  // a state group (70, 62) that is not a number
  int entryLine = 0;
  const auto endEntry = [&] {
    if (inEntry && hidden) m_hiddenLayers.insert(upperAscii(name));
    if (inEntry && faulty && !hidden)
      AddError("The layer \"" + name + "\" is read as on and thawed: " + notANumber(*faulty), entryLine);
    inEntry = false;
  };
  for (size_t i = 0; i < groups.size(); ++i) {
    const DxfGroup& g = groups[i];
    if (g.code == 0) {
      endEntry();
      if (g.text == "TABLE")
        inLayers = i + 1 < groups.size() && isGroup(groups[i + 1], 2, "LAYER");
      else if (g.text == "ENDTAB")
        inLayers = false;
      else if (inLayers && g.text == "LAYER") {
        inEntry = true;
        name.clear();
        hidden = false;
        faulty = nullptr;
        entryLine = g.line;
      }
      continue;
    }
    if (!inEntry) continue;
    if ((g.code == 70 || g.code == 62) && !faulty && m_faultyNumbers > 0 && !dxfIsNumber(g.text)) faulty = &g;
    if (g.code == 2) name = g.text;
    else if (g.code == 70 && (dxfTruncate(g.value) & 1)) hidden = true;  // frozen
    else if (g.code == 62 && dxfInteger(g.text) < 0) hidden = true;     // off
  }
  endEntry();
}

bool CDxfReader::IsHiddenLayer(const std::string& layer) const {
  if (m_hiddenLayers.empty()) return false;
  return m_hiddenLayers.count(upperAscii(layer)) > 0;
}

bool CDxfReader::FaultyNumber(const std::string& name, const DxfGroups& groups) {
  if (m_faultyNumbers == 0 || !isReadEntity(name) || name == "INSERT") return false;
  // The entity's groups, and for a POLYLINE those of its VERTEX entities.
  bool vertex = false;
  for (const DxfGroup& g : groups) {
    if (g.code == 0) {
      if (name == "POLYLINE" && g.text == "VERTEX") {
        vertex = true;
        continue;
      }
      break;
    }
    if (!dxfNumericCode(g.code) || dxfIsNumber(g.text)) continue;
    AddError(name + " left out: " + notANumber(g, vertex ? " of a VERTEX" : ""), m_entityLine);
    return true;
  }
  return false;
}

void CDxfReader::NoteTextParts(const DxfGroups& groups) {
  // Extended data of the application ACAD: the handles (1005) between the
  // begin and end marks (1000) of the column frames and of the columns.
  bool within = false;
  for (const DxfGroup& g : groups) {
    if (g.code == 0) break;
    if (g.code == 1001) within = false;
    if (g.code == 1000) {
      const std::string mark = upperAscii(g.text);
      if (mark == "ACAD_MTEXT_TEXT_BORDERS_BEGIN" || mark == "ACAD_MTEXT_COLUMNS_BEGIN") within = true;
      else if (mark == "ACAD_MTEXT_TEXT_BORDERS_END" || mark == "ACAD_MTEXT_COLUMNS_END") within = false;
    } else if (within && g.code == 1005 && !g.text.empty()) {
      m_textParts.insert(upperAscii(g.text));
    }
  }
}

bool CDxfReader::PartOfText(const DxfGroups& groups) const {
  if (m_textParts.empty()) return false;
  const DxfGroup* handle = entityGroup(groups, 5);
  return handle && m_textParts.count(upperAscii(handle->text)) > 0;
}

bool CDxfReader::LeaveOut(const std::string& name, const DxfGroups& groups) {
  const bool read = isReadEntity(name);
  if (!read && isStructureName(name)) return false;
  if (name == "MTEXT") NoteTextParts(groups);
  // Counted with the text it belongs to.
  if (PartOfText(groups)) return true;
  const DxfGroup* layer = entityGroup(groups, 8);
  if (inPaperSpace(groups)) {
    ++m_paperSpaceEntities;
  } else if (layer && IsHiddenLayer(layer->text)) {
    ++m_hiddenLayerEntities;
  } else if (name == "POLYLINE" && (polylineFlags(groups) & (kPolygonMesh | kPolyfaceMesh))) {
    ++m_meshes;
  } else if (!read) {
    const auto seen = m_unreadIndex.find(name);
    if (seen == m_unreadIndex.end()) {
      m_unreadIndex.emplace(name, m_unreadKinds.size());
      m_unreadKinds.emplace_back(name, 1);
    } else {
      ++m_unreadKinds[seen->second].second;
    }
  } else {
    return false;
  }
  return true;
}

void CDxfReader::ReportLeftOut() {
  if (m_paperSpaceEntities > 0) AddError(countOf(m_paperSpaceEntities, "entity", "entities") + " in paper space", 0);
  if (m_hiddenLayerEntities > 0)
    AddError(countOf(m_hiddenLayerEntities, "entity", "entities") + " on layers that are off or frozen", 0);
  if (m_meshes > 0)
    AddError(countOf(m_meshes, "polygon or polyface mesh", "polygon or polyface meshes") +
                 " (3-D surfaces are not read)",
             0);
  for (const auto& [name, count] : m_unreadKinds) {
    if (name.empty())
      AddError(countOf(count, "entity without a name", "entities without a name") + " (not read)", 0);
    else
      AddError(countOf(count, (name + " entity").c_str(), (name + " entities").c_str()) + " (" +
                   unreadReason(name) + ")",
               0);
  }
}

void CDxfReader::ReadHeader(const DxfGroups& groups) {
  // A variable is a group 9 holding its name, then its value; the first of
  // each name counts.
  const DxfGroup* insunits = nullptr;
  const DxfGroup* measurement = nullptr;
  for (size_t i = 0; i + 1 < groups.size(); ++i) {
    const DxfGroup& value = groups[i + 1];
    if (groups[i].code != 9 || value.code == 9 || value.code == 0) continue;
    if (groups[i].text == "$INSUNITS" && !insunits) insunits = &value;
    if (groups[i].text == "$MEASUREMENT" && !measurement) measurement = &value;
  }
  // Every unit code of the format, with millimetres per unit. The metric flag
  // follows the unit: the metric ones and those defined in metres are metric;
  // the inch, foot and US survey units are not. Curves are flattened within the
  // same millimetres whatever the unit.
  struct Unit {
    int code;
    double mm;
    bool metric;
  };
  static constexpr double kSurveyFoot = 1200000.0 / 3937;  // mm
  static constexpr Unit kUnits[] = {
      {1, 25.4, false},                     // inches
      {2, 304.8, false},                    // feet
      {3, 1609344.0, false},                // miles
      {4, 1.0, true},                       // millimetres
      {5, 10.0, true},                      // centimetres
      {6, 1000.0, true},                    // metres
      {7, 1e6, true},                       // kilometres
      {8, 2.54e-5, false},                  // microinches
      {9, 0.0254, false},                   // mils
      {10, 914.4, false},                   // yards
      {11, 1e-7, true},                     // angstroms
      {12, 1e-6, true},                     // nanometres
      {13, 0.001, true},                    // microns
      {14, 100.0, true},                    // decimetres
      {15, 1e4, true},                      // decametres
      {16, 1e5, true},                      // hectometres
      {17, 1e12, true},                     // gigametres
      {18, 1.495978707e14, true},           // astronomical units
      {19, 9.4607304725808e18, true},       // light years
      {20, 3.0856775814913673e19, true},    // parsecs
      {21, kSurveyFoot, false},             // US survey feet
      {22, kSurveyFoot / 12, false},        // US survey inches
      {23, kSurveyFoot * 3, false},         // US survey yards
      {24, kSurveyFoot * 5280, false},      // US survey miles
  };
  const auto known = [this](double mmPerUnit, bool isMetric) {
    scale = mmPerUnit;
    metric = isMetric;
    unitsKnown = true;
    tolerance = kCurveToleranceMM / mmPerUnit;
  };
  // A value that is not a number gives no unit, and is named.
  const auto readable = [this](const DxfGroup* value, const char* variable) {
    if (!value || dxfIsNumber(value->text)) return value != nullptr;
    // The variable's name is the pair before its value.
    AddError(std::string(variable) + " not read: " + notANumber(*value), value->line > 2 ? value->line - 2 : 0);
    return false;
  };
  if (readable(insunits, "$INSUNITS")) {
    // 0 is unitless; a code beyond the list names no unit either.
    const int code = dxfTruncate(dxfNumber(insunits->text));
    for (const Unit& unit : kUnits)
      if (unit.code == code) {
        known(unit.mm, unit.metric);
        return;
      }
  }
  // Otherwise the drawing is inch (0) or metric (1), a value of group 70;
  // the format defines no other value nor group, so any other leaves the
  // units unknown, and is named.
  if (!measurement) return;
  const int measurementLine = measurement->line > 2 ? measurement->line - 2 : 0;
  if (measurement->code != 70) {
    AddError("$MEASUREMENT not read: " + groupValue(*measurement) + " is not under group 70", measurementLine);
    return;
  }
  if (!readable(measurement, "$MEASUREMENT")) return;
  const double value = dxfNumber(measurement->text);
  if (value == 0 || value == 1) {
    known(value == 1 ? 1.0 : 25.4, value == 1);
  } else {
    AddError("$MEASUREMENT not read: " + groupValue(*measurement) + " is neither 0 (inches) nor 1 (metric)",
             measurementLine);
  }
}

bool CDxfReader::ReadSections(DxfGroups& groups) {
  spdlog::info("---BEGIN DXF---");
  while (!groups.empty() && !m_overBudget) {
    const DxfGroup g = popFront(groups);
    if (!isGroup(g, 0, "SECTION")) {
      if (g.code == 0 || g.code == 2)
        spdlog::info("DXF Skipping line:{}, {}->{}", g.line, g.code, g.text);
      continue;
    }
    m_sawSection = true;
    spdlog::info("DXF BEGIN SECTION");
    if (groups.empty()) {
      AddError("The file ends after a SECTION start", g.line);
      break;
    }
    const DxfGroup name = popFront(groups);
    const auto truncated = [&] {
      AddError("The file ends inside the " + name.text + " section", name.line);
    };
    bool found = false;
    if (isGroup(name, 0, "ENDSEC")) {
      spdlog::info("\tDXF ENDSEC");
    } else if (isGroup(name, 2, "ENTITIES")) {
      if (!ReadEntities(groups)) truncated();
      spdlog::info("\tDXF ENTITIES ");
    } else if (isGroup(name, 2, "BLOCKS")) {
      if (!ReadBlocks(groups)) truncated();
      spdlog::info("\tDXF BLOCKS");
    } else if (isGroup(name, 2, "HEADER")) {
      // Read before the sections (ReadHeaderAndTables).
      dropThroughEndsec(groups, found);
      if (!found) truncated();
      spdlog::info("\tDXF HEADER");
    } else if (isGroup(name, 2, "TABLES")) {
      while (!groups.empty()) {
        const DxfGroup t = popFront(groups);
        if (isGroup(t, 0, "ENDSEC")) {
          found = true;
          break;
        }
        if (isGroup(t, 0, "TABLE")) {
          // An ENDSEC inside a table ends only the table.
          while (!groups.empty()) {
            const DxfGroup e = popFront(groups);
            if (isGroup(e, 0, "ENDTAB") || isGroup(e, 0, "ENDSEC")) break;
          }
        }
      }
      if (!found) truncated();
      spdlog::info("\tDXF TABLES");
    } else if (isGroup(name, 2, "OBJECTS") || isGroup(name, 2, "THUMBNAILIMAGE")) {
      const size_t dropped = dropThroughEndsec(groups, found);
      if (!found) truncated();
      if (name.text == "OBJECTS")
        spdlog::info("\tDXF OBJECTS consumed {} lines ", dropped);
      else
        spdlog::info("\tDXF THUMBNAILIMAGE consumed {} lines ", dropped);
    } else if (name.code == 0 || name.code == 2) {
      spdlog::info("\tDXF Skipping line:{}, {}->{}", name.line, name.code, name.text);
      dropThroughEndsec(groups, found);
      if (!found) truncated();
    }
    // A name group of any other code is dropped and reading goes on.
  }
  return false;
}

bool CDxfReader::ReadEntities(DxfGroups& groups) {
  while (!groups.empty()) {
    const DxfGroup g = popFront(groups);
    if (isGroup(g, 0, "ENDSEC")) return true;
    DxfLayer record;
    if (g.code == 0) {
      const std::string& n = g.text;
      m_entityLine = g.line;
      m_entityAllowance = kFreeCurvePointsPerEntity;
      if (LeaveOut(n, groups) || FaultyNumber(n, groups)) skipEntity(groups, n);
      else if (n == "INSERT") ReadInsert(groups, record);
      else if (n == "LINE") ReadLine(groups, record);
      else if (n == "SPLINE") ReadSpline(groups, record);
      else if (n == "ELLIPSE") ReadEllipse(groups, record);
      else if (n == "ARC") ReadArc(groups, record);
      else if (n == "POLYLINE") ReadPolyline(groups, record, false);
      else if (n == "CIRCLE") ReadCircle(groups, record);
      else if (n == "LWPOLYLINE") ReadPolyline(groups, record, true);
      else if (n == "POINT") ReadPoint(groups, record);
    }
    if (m_overBudget) return true;
    AddEntity(std::move(record));
  }
  return false;
}

bool CDxfReader::ReadBlocks(DxfGroups& groups) {
  DxfLayer current;
  bool inBlock = false;
  while (!groups.empty()) {
    const DxfGroup g = popFront(groups);
    if (g.code != 0) continue;
    const std::string& n = g.text;
    m_entityLine = g.line;
    m_entityAllowance = kFreeCurvePointsPerEntity;
    if (n == "ENDSEC") return true;
    if (n == "BLOCK") {
      const DxfGroups header = takeEntityGroups(groups);
      std::string name;
      double x = 0, y = 0, z = 0;
      if (findGroupText(header, 2, name) && findGroupValue(header, 10, x) &&
          findGroupValue(header, 20, y)) {
        findGroupValue(header, 30, z);
        current = DxfLayer();
        current.name = name;
        current.base = Point(x, y, z);
        inBlock = true;
      }
    } else if (n == "ENDBLK") {
      if (inBlock) blocks.push_back(current);
      inBlock = false;
    } else if (n == "MTEXT") NoteTextParts(groups);
    else if (PartOfText(groups) || FaultyNumber(n, groups)) skipEntity(groups, n);
    else if (n == "LINE") ReadLine(groups, current);
    else if (n == "SPLINE") ReadSpline(groups, current);
    else if (n == "ELLIPSE") ReadEllipse(groups, current);
    else if (n == "ARC") ReadArc(groups, current);
    else if (n == "POLYLINE" && (polylineFlags(groups) & (kPolygonMesh | kPolyfaceMesh))) skipEntity(groups, n);
    else if (n == "POLYLINE") ReadPolyline(groups, current, false);
    else if (n == "CIRCLE") ReadCircle(groups, current);
    else if (n == "LWPOLYLINE") ReadPolyline(groups, current, true);
    else if (n == "POINT") ReadPoint(groups, current);
    if (m_overBudget) return true;
  }
  return false;
}

void CDxfReader::AddEntity(DxfLayer&& record) {
  auto found = m_layerIndex.find(record.layer);
  size_t index;
  if (found == m_layerIndex.end()) {
    index = layers.size();
    DxfLayer layer;
    layer.layer = record.layer;
    layers.push_back(std::move(layer));
    m_layerIndex.emplace(record.layer, index);
  } else {
    index = found->second;
  }
  DxfLayer& target = layers[index];
  target.points.insert(target.points.end(), record.points.begin(), record.points.end());
  target.polylines.insert(target.polylines.end(), std::make_move_iterator(record.polylines.begin()),
                          std::make_move_iterator(record.polylines.end()));
  target.circles.insert(target.circles.end(), record.circles.begin(), record.circles.end());
  target.arcs.insert(target.arcs.end(), record.arcs.begin(), record.arcs.end());
  target.ellipses.insert(target.ellipses.end(), record.ellipses.begin(), record.ellipses.end());
}

void CDxfReader::ReadPoint(DxfGroups& groups, DxfLayer& record) {
  const DxfGroups g = takeEntity(groups, record);
  // The elevation (30) is optional: 0 when absent.
  double x = 0, y = 0, z = 0;
  const bool ok = findGroupValue(g, 10, x) & findGroupValue(g, 20, y);
  findGroupValue(g, 30, z);
  if (!ok) AddError("Point error", m_entityLine);
  record.points.emplace_back(x, y, z);
}

void CDxfReader::ReadLine(DxfGroups& groups, DxfLayer& record) {
  const DxfGroups g = takeEntity(groups, record);
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
  const bool ok = findGroupValue(g, 10, x0) & findGroupValue(g, 20, y0) &
                  findGroupValue(g, 11, x1) & findGroupValue(g, 21, y1);
  if (!ok) {
    AddError("Line error", m_entityLine);
    return;
  }
  findGroupValue(g, 30, z0);
  findGroupValue(g, 31, z1);
  CPolyline line;
  line.Add(x0, y0, z0);
  line.Add(x1, y1, z1);
  record.polylines.push_back(std::move(line));
}

void CDxfReader::ReadInsert(DxfGroups& groups, DxfLayer& record) {
  const DxfGroups g = takeEntity(groups, record);
  double x = 0, y = 0, z = 0;
  std::string name;
  const bool ok = findGroupValue(g, 10, x) & findGroupValue(g, 20, y) &
                  findGroupValue(g, 30, z) & findGroupText(g, 2, name);
  AddError(ok ? "INSERT BLOCK NOT IMPLEMENTED" : "Insert Block Error", m_entityLine);
}

bool CDxfReader::SpendCurvePoints(size_t count) {
  if (m_overBudget) return false;
  const size_t free = std::min(count, m_entityAllowance);
  m_entityAllowance -= free;
  if (count - free > kMaxCurvePointsPerFile - m_curvePoints) {
    m_overBudget = true;
    AddError("The drawing needs more than " + std::to_string(kMaxCurvePointsPerFile) + " curve points beyond " +
                 std::to_string(kFreeCurvePointsPerEntity) +
                 " for each entity, the limit for one file; it is not read",
             0);
    return false;
  }
  m_curvePoints += count - free;
  if (count > kMaxAllCurvePointsPerFile - m_allCurvePoints) {
    m_overBudget = true;
    AddError("The drawing needs more than " + std::to_string(kMaxAllCurvePointsPerFile) +
                 " curve points in all, the limit for one file; it is not read",
             0);
    return false;
  }
  m_allCurvePoints += count;
  return true;
}

void CDxfReader::AddError(const std::string& message, int line) {
  if (line > 0)
    errors.push_back(toWide("LINE " + std::to_string(line) + ": " + message));
  else
    errors.push_back(toWide(message));
}
