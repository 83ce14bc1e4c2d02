#include "tolvane/JobFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "camlib/Geometry.h"
#include "camlib/MachineOp.h"
#include "camlib/Material.h"
#include "camlib/OpFace.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/ReliefJobFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/checksum.h"
#include "tv/str.h"

namespace {

const char* const kMagic = "TVV1";

// Everything a job file holds, in the order the file's members are visited.
struct JobContents {
  int32_t version = 1;
  std::string magic = kMagic;
  bool units = true;
  bool isPoly = true;
  std::shared_ptr<CPolygonModel2> model;
  std::shared_ptr<tvReliefModel> relief;
  std::vector<CPolyline> boundary;
  std::vector<CPolyline> exclusion;
  int32_t jobType = 0;
  Box3 stockBox;
  std::shared_ptr<CStock> stock;  // made from stockBox while reading
  Point programZero;
  // The modes per axis (0 minimum, 1 maximum, 2 centre, 3 custom); older
  // files have none, and their zero reads as custom.
  int zeroModes[3] = {3, 3, 3};
  // A quick flip job's second side: the block left after the first.
  Box3 bottomStockBox;
  std::vector<std::shared_ptr<CMachineOp>> operations;
  double maxDepth = 0;
  double retract = 0;
  double wholeStock = 0;
  double margin = 0;
  double tolerance = 0;
  CMaterial material;
};

// The document's current values, so that a member missing from a file keeps
// what the document had.
JobContents contentsOfDocument(CTolvaneDoc& doc) {
  JobContents c;
  c.model = std::dynamic_pointer_cast<CPolygonModel2>(doc.GetGeometry());
  c.relief = std::dynamic_pointer_cast<tvReliefModel>(doc.GetGeometry());
  c.isPoly = c.model != nullptr;
  c.units = doc.GetUnits() == 1;
  auto job = doc.GetJob();
  c.boundary = job->GetBoundaryPolylines();
  c.exclusion = job->GetExclusionPolylines();
  c.jobType = job->GetJobType();
  if (auto stock = job->GetStock()) c.stockBox = stock->GetStoredBox();
  c.bottomStockBox = c.stockBox;
  if (job->IsQuickFlip() && job->GetSetupCount() == 2)
    if (auto bottom = job->GetSetup(1)->GetStock()) c.bottomStockBox = bottom->GetStoredBox();
  c.programZero = job->GetProgramZero();
  job->GetProgramZeroModes(c.zeroModes[0], c.zeroModes[1], c.zeroModes[2]);
  if (job->GetSetupCount() > 0) c.operations = job->GetSetup(0)->GetOperations();
  c.maxDepth = std::fabs(job->GetMaxDepth());
  c.retract = job->GetRetractHeight();
  c.wholeStock = job->GetMachineEntireStock() ? 1.0 : 0.0;
  c.margin = job->GetMachineMargin();
  c.tolerance = job->GetTolerance();
  c.material = doc.GetMaterial();
  return c;
}

std::wstring quotedText(const std::string& text) { return L"\"" + toWide(text) + L"\""; }

std::wstring damaged(const char* member) {
  return translateJobText(L"The job file is damaged: its entry") + L" " + quotedText(member) + L" " +
         translateJobText(L"could not be read.");
}

json_value writeContents(const JobContents& c) {
  json_value root = json_value::MakeObject();
  root["version"] = json_value::MakeInt(c.version);
  root["magic"] = json_value::MakeString(c.magic);
  root["units"] = json_value::MakeBool(c.units);
  root["isPoly"] = json_value::MakeBool(c.isPoly);
  return root;
}

bool failWith(std::wstring* message, const std::wstring& text) {
  if (message) *message = text;
  return false;
}

std::wstring joinLines(const std::vector<std::wstring>& lines) {
  std::wstring out;
  for (const auto& line : lines) {
    if (!out.empty()) out += L"\n";
    out += line;
  }
  return out;
}

// A JSON number, or text that is wholly a number, when finite.
bool readFiniteNumber(const json_value& v, double& out) {
  double d = 0;
  if (v.IsString()) {
    std::string text;
    v.GetString(text);
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    const char* end = text.data() + last + 1;
    const auto res = std::from_chars(text.data() + first, end, d);
    if (res.ec != std::errc() || res.ptr != end) return false;
  } else if (!v.GetDouble(d, true)) {
    return false;
  }
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

bool isNumber(const json_value& v) { return v.IsInt() || v.IsLong() || v.IsDouble(); }

// A value where a number belongs (by the default's kind) that is not a finite
// number, or a number that is not finite.
bool isBadNumber(const json_value& v, const json_value& fallback) {
  double d = 0;
  if (v.IsDouble()) return !readFiniteNumber(v, d);
  if (!isNumber(fallback)) return v.IsNull() && !fallback.IsSet();
  return !v.IsInt() && !v.IsLong() && !v.IsBool() && !readFiniteNumber(v, d);
}

// Repairs the numbers of one record before its reader sees it: a number that
// is not finite, or malformed where the record's defaults (the JSON of a new
// record) hold a number, takes the default's value, or goes when there is none
// (the reader then keeps its own default). Returns how many were repaired.
int repairNumbers(json_value& v, const json_value& defaults) {
  int repaired = 0;
  if (v.IsObject()) {
    std::vector<std::string> names;
    for (int i = 0; i < v.MemberCount(); ++i) names.push_back(v.GetMemberName(i));
    for (const std::string& name : names) {
      json_value& member = v[name];
      const json_value& fallback = defaults.Find(name);
      if (member.IsObject() || member.IsArray()) {
        repaired += repairNumbers(member, fallback);
      } else if (isBadNumber(member, fallback)) {
        ++repaired;
        if (isNumber(fallback))
          member = fallback;
        else
          v.RemoveMember(name);
      }
    }
  } else if (v.IsArray()) {
    for (int i = 0; i < v.Size(); ++i) {
      json_value& item = v.At(i);
      const json_value& fallback =
          defaults.IsArray() && i < defaults.Size() ? defaults.At(i) : json_value::Missing();
      if (item.IsObject() || item.IsArray()) {
        repaired += repairNumbers(item, fallback);
      } else if (isBadNumber(item, fallback)) {
        ++repaired;
        item = isNumber(fallback) ? fallback : json_value::MakeInt(0);
      }
    }
  }
  return repaired;
}

// The JSON a new operation of the item's type writes, with a new tool's JSON
// when it has no tool: the defaults repairNumbers falls back to.
json_value operationDefaults(const json_value& item) {
  std::string type;
  item.Find("type").GetString(type);
  json_value defaults;
  if (std::shared_ptr<CMachineOp> fresh = CMachineOp::CreateByType(type)) defaults = fresh->ToJSON();
  if (!defaults.Find("tool").IsObject()) defaults["tool"] = CTool().ToJSON();
  return defaults;
}

// The load message names at most this many operations of each kind of
// warning and counts the rest, so a file of many bad records stays readable.
constexpr int kListedOperations = 20;

// Reads operation records one at a time into a list, in file order: numbers
// that are not finite take the defaults of a new operation of the type; one
// that still writes a non-number, or whose reader throws, is skipped. Never
// throws.
class OperationReader {
public:
  OperationReader() = default;

  void Restart() {
    m_list.clear();
    m_count = m_skipped = m_repaired = 0;
    m_lines.clear();
  }

  // The record may be changed.
  void Read(json_value& item) {
    const int index = ++m_count;
    std::string type;
    item.Find("type").GetString(type);
    try {
      std::shared_ptr<CMachineOp> op;
      const int repaired = repairNumbers(item, Defaults(item, type));
      if (serializeMachineOps(item, 1, op) && !holdsNullOrNonFinite(op->ToJSON())) {
        m_list.push_back(op);
        if (repaired > 0 && ++m_repaired <= kListedOperations)
          m_lines.push_back(translateJobText(L"Numbers of an operation could not be read; their "
                                             L"defaults are used:") +
                            L" " + std::to_wstring(index));
        return;
      }
    } catch (...) {
    }
    try {
      if (++m_skipped <= kListedOperations)
        m_lines.push_back(translateJobText(L"Skipped an operation that could not be read:") + L" " +
                          std::to_wstring(index) + L" (" + quotedText(type) + L")");
    } catch (...) {
    }
  }

  bool AllRead() const { return m_skipped == 0; }
  std::vector<std::shared_ptr<CMachineOp>> TakeOperations() { return std::move(m_list); }

  void Warnings(std::vector<std::wstring>& out) const {
    out.insert(out.end(), m_lines.begin(), m_lines.end());
    if (m_repaired > kListedOperations)
      out.push_back(translateJobText(L"More operations whose numbers could not be read, with their "
                                     L"defaults used:") +
                    L" " + std::to_wstring(m_repaired - kListedOperations));
    if (m_skipped > kListedOperations)
      out.push_back(translateJobText(L"More operations skipped because they could not be read:") + L" " +
                    std::to_wstring(m_skipped - kListedOperations));
  }

private:
  // A new operation's JSON depends only on its type: made once per known type,
  // and once for all unknown ones (a default tool alone).
  const json_value& Defaults(const json_value& item, const std::string& type) {
    auto found = m_defaults.find(type);
    if (found != m_defaults.end()) return found->second;
    if (!CMachineOp::CreateByType(type)) {
      if (!m_unknown.IsSet()) m_unknown = operationDefaults(item);
      return m_unknown;
    }
    return m_defaults.emplace(type, operationDefaults(item)).first->second;
  }

  std::vector<std::shared_ptr<CMachineOp>> m_list;
  int m_count = 0, m_skipped = 0, m_repaired = 0;
  std::vector<std::wstring> m_lines;
  std::map<std::string, json_value> m_defaults;
  json_value m_unknown;
};

// One job setting: absent keeps the current value; present but not a finite
// number gives the default, with a warning.
void readSetting(const json_value& member, const char* key, double& value, double fallback,
                 std::vector<std::wstring>& warnings) {
  if (!member.IsSet()) return;
  if (readFiniteNumber(member, value)) return;
  value = fallback;
  warnings.push_back(translateJobText(L"The setting") + L" " + quotedText(key) + L" " +
                     translateJobText(L"could not be read; its default is used."));
}

// The stock's height (the depth a new job machines to) and program zero on a
// corner, side or centre of the stock are worked out from the stock, whose
// corners read back as they were; the file keeps these values to six
// decimals only. Read back a little off, they would move what is calculated
// (the floor of the machining box just above the part's bottom, say).
// Where the file holds the text of the value the stock gives, that value is
// taken, as it was before the job was saved.
void takeValuesOfStock(JobContents& c) {
  RigidTransform identity;
  identity.SetIdentity();
  const Box3 box = c.stock->GetBoundsInFrame(identity);
  if (!box.IsValid()) return;
  const auto take = [](double exact, double& read) {
    if (json_value::WrittenAlike(exact, read)) read = exact;
  };
  take(box.max.z - box.min.z, c.maxDepth);
  const Point placed = CJob::PlaceProgramZero(box, c.zeroModes[0], c.zeroModes[1], c.zeroModes[2], c.programZero);
  take(placed.x, c.programZero.x);
  take(placed.y, c.programZero.y);
  take(placed.z, c.programZero.z);
}

// What reading needs of the document it reads into, taken on the document's
// thread: its contents (a member a file lacks keeps them), its stock (whose
// kind the file's stock takes) and a new job's settings (what unreadable
// settings fall back to).
struct DocumentSnapshot {
  JobContents contents;
  std::shared_ptr<CStock> stock;
  Point freshZero;
  double freshMaxDepth = 0, freshRetract = 0, freshWholeStock = 0, freshMargin = 0, freshTolerance = 0;

  explicit DocumentSnapshot(CTolvaneDoc& doc) : contents(contentsOfDocument(doc)), stock(doc.GetJob()->GetStock()) {
    CJob fresh;
    freshZero = fresh.GetProgramZero();
    freshMaxDepth = std::fabs(fresh.GetMaxDepth());
    freshRetract = fresh.GetRetractHeight();
    freshWholeStock = fresh.GetMachineEntireStock() ? 1.0 : 0.0;
    freshMargin = fresh.GetMachineMargin();
    freshTolerance = fresh.GetTolerance();
  }
};

// What is taken from the text while it is decoded: the operations, and the
// model objects' faces and edge records.
class JobTextTaker : public json_item_taker {
public:
  OperationReader operations;
  PolygonListsOutsideTree lists;
  bool outOfMemory = false;

  bool TakesItems(const std::vector<json_path_step>& path, const json_value& array) override {
    try {
      if (path.size() == 1 && !path[0].item && path[0].name == "machineOps") {
        operations.Restart();
        m_operations = &array;
        return true;
      }
      if (path.size() == 4 && !path[0].item && path[0].name == "model" && !path[1].item &&
          path[1].name == "objects" && path[2].item && !path[3].item) {
        if (path[3].name == "triangles") {
          lists.faces[&array] = PolygonListsOutsideTree::Faces();
          return true;
        }
        if (path[3].name == "edges") {
          lists.edges[&array] = PolygonListsOutsideTree::Edges();
          return true;
        }
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
    return false;
  }

  void TakeItem(const json_value& array, json_value& item) override {
    Taken();
    if (&array == m_operations) {
      operations.Read(item);
      return;
    }
    try {
      const auto faces = lists.faces.find(&array);
      if (faces != lists.faces.end()) {
        if (!faces->second.failed && !readFaceItem(item, faces->second.list)) faces->second.failed = true;
        return;
      }
      const auto edges = lists.edges.find(&array);
      if (edges != lists.edges.end() && !edges->second.failed && !readEdgeItem(item, edges->second.list))
        edges->second.failed = true;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }

  bool TakesPoints(const json_value& array) override { return lists.faces.count(&array) != 0; }

  // As SerializeQuad reads the item: every point's coordinates as floats, the
  // first four making the face.
  void TakePoints(const json_value& array, const double* xyz, size_t count) override {
    Taken();
    const auto found = lists.faces.find(&array);
    if (found == lists.faces.end() || found->second.failed) return;
    if (count < 4) {
      found->second.failed = true;
      return;
    }
    Point p[4];
    for (int i = 0; i < 4; ++i) {
      const Pointf f(static_cast<float>(xyz[3 * i]), static_cast<float>(xyz[3 * i + 1]),
                     static_cast<float>(xyz[3 * i + 2]));
      p[i] = Point(f.x, f.y, f.z);
    }
    try {
      found->second.list.emplace_back(p[0], p[1], p[2], p[3]);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }

  bool Stopped() override { return m_stopped || outOfMemory; }

  // Told now and then with the number of items taken so far; false stops the
  // decoding. May not throw.
  std::function<bool(size_t items)> onItems;

private:
  const json_value* m_operations = nullptr;
  size_t m_items = 0;
  bool m_stopped = false;

  void Taken() {
    if ((++m_items & 0xFFF) == 0 && onItems && !onItems(m_items)) m_stopped = true;
  }
};

// Reads and checks every member; nothing of the document changes here.
// `taken`, when given, holds what was read while the text was decoded (the
// root's "machineOps" and the model objects' lists then stand empty).
bool readContents(json_value& root, const DocumentSnapshot& snapshot, JobContents& c,
                  std::vector<std::wstring>& warnings, std::wstring* message, JobTextTaker* taken) {
  if (!root.IsObject())
    return failWith(message, translateJobText(L"The file is not a job file."));
  c = snapshot.contents;

  int32_t version = 0;
  std::string magic;
  if (!root.Find("magic").GetString(magic) || magic != kMagic)
    return failWith(message, translateJobText(L"The file is not a job file."));
  if (!root.Find("version").GetInt(version, true) || version != 1)
    return failWith(message,
                    translateJobText(L"The job file was written by a version of the program that "
                                     L"this one cannot read."));
  bool units = false;
  if (!root.Find("units").GetBool(units, true) || !units)
    return failWith(message, translateJobText(L"The job file's units cannot be read."));

  bool isPoly = !root.HasMember("relief");
  root.Find("isPoly").GetBool(isPoly, true);
  c.model.reset();
  c.relief.reset();
  if (!isPoly) {
    if (!readJobFileRelief(root, c.relief, warnings)) return failWith(message, damaged("relief"));
  } else {
    c.model = std::make_shared<CPolygonModel2>();
    if (!root.HasMember("model") || !c.model->Serialize(root["model"], 1, taken ? &taken->lists : nullptr))
      return failWith(message, damaged("model"));
  }

  if (!root.Find("machineBoundary").IsArray()) return failWith(message, damaged("machineBoundary"));
  if (!root.Find("machineExclusion").IsArray())
    return failWith(message, damaged("machineExclusion"));
  serializePolylineList(root["machineBoundary"], 1, c.boundary, &warnings);
  serializePolylineList(root["machineExclusion"], 1, c.exclusion, &warnings);

  if (!root.Find("jobType").GetInt(c.jobType, true)) return failWith(message, damaged("jobType"));

  const json_value& stock = root.Find("stock");
  Point lo, hi;
  if (!stock.IsObject() || !pointFromJson(stock.Find("min"), lo) ||
      !pointFromJson(stock.Find("max"), hi) || !isModelPoint(lo) || !isModelPoint(hi))
    return failWith(message, damaged("stock"));
  c.stockBox = Box3(lo, hi);
  c.bottomStockBox = c.stockBox;
  if (c.jobType == 2) {
    const json_value& bottom = root.Find("bottomStock");
    if (bottom.IsSet()) {
      if (!bottom.IsObject() || !pointFromJson(bottom.Find("min"), lo) ||
          !pointFromJson(bottom.Find("max"), hi) || !isModelPoint(lo) || !isModelPoint(hi))
        return failWith(message, damaged("bottomStock"));
      c.bottomStockBox = Box3(lo, hi);
    }
  }
  const auto& current = snapshot.stock;
  c.stock = current ? current->FromBox(c.stockBox) : makeRectStock(c.stockBox.min, c.stockBox.max);
  if (!c.stock) return failWith(message, damaged("stock"));

  // Settings that are not finite numbers fall back to a new job's values.
  const Point freshZero = snapshot.freshZero;
  const json_value& zero = root.Find("programZero");
  readSetting(zero.Find("x"), "programZero", c.programZero.x, freshZero.x, warnings);
  readSetting(zero.Find("y"), "programZero", c.programZero.y, freshZero.y, warnings);
  readSetting(zero.Find("z"), "programZero", c.programZero.z, freshZero.z, warnings);
  const json_value& modes = root.Find("programZeroModes");
  std::fill(std::begin(c.zeroModes), std::end(c.zeroModes), 3);
  if (modes.IsSet()) {
    int32_t m[3] = {-1, -1, -1};
    const bool read = modes.Find("x").GetInt(m[0]) && modes.Find("y").GetInt(m[1]) &&
                      modes.Find("z").GetInt(m[2]);
    if (read && std::all_of(std::begin(m), std::end(m), [](int32_t v) { return v >= 0 && v <= 3; }))
      std::copy(std::begin(m), std::end(m), std::begin(c.zeroModes));
    else
      warnings.push_back(translateJobText(L"The setting") + L" " + quotedText("programZeroModes") +
                         L" " + translateJobText(L"could not be read; its default is used."));
  }

  if (!root.Find("machineOps").IsArray()) {
    c.operations.clear();
  } else if (taken) {
    c.operations = taken->operations.TakeOperations();
    taken->operations.Warnings(warnings);
  } else {
    serializeOperationList(root["machineOps"], 1, c.operations, &warnings);
  }

  readSetting(root.Find("maxDepth"), "maxDepth", c.maxDepth, snapshot.freshMaxDepth, warnings);
  readSetting(root.Find("retract"), "retract", c.retract, snapshot.freshRetract, warnings);
  readSetting(root.Find("machineWholeStock"), "machineWholeStock", c.wholeStock, snapshot.freshWholeStock,
              warnings);
  readSetting(root.Find("machineMargin"), "machineMargin", c.margin, snapshot.freshMargin, warnings);
  readSetting(root.Find("tolerance"), "tolerance", c.tolerance, snapshot.freshTolerance, warnings);
  takeValuesOfStock(c);

  if (root.HasMember("material")) {
    CMaterial material = c.material;
    json_value defaults;
    CMaterial blank;
    CMaterial::Serialize(defaults, 0, blank);
    json_value item = root.Find("material");
    if (repairNumbers(item, defaults) > 0)
      warnings.push_back(translateJobText(L"Some numbers of the material could not be read; their "
                                          L"defaults are used."));
    json_value written;
    if (CMaterial::Serialize(item, 1, material) && CMaterial::Serialize(written, 0, material) &&
        !holdsNullOrNonFinite(written))
      c.material = material;
    else
      warnings.push_back(translateJobText(L"The material in the job file could not be read; the "
                                          L"current material is kept."));
  }
  return true;
}

// Applies checked contents to the document, in the order of the file.
void applyContents(JobContents& c, CTolvaneDoc& doc) {
  if (c.model)
    doc.SetGeometry(c.model);
  else
    doc.SetGeometry(c.relief);
  auto job = doc.GetJob();
  job->GetBoundaryPolylines() = c.boundary;
  job->GetExclusionPolylines() = c.exclusion;
  if (c.jobType == 1)
    job->MakeFlipJob();
  else if (c.jobType == 2)
    job->MakeQuickFlipJob();
  else
    job->Reset();
  job->SetStock(c.stock);
  job->SetProgramZeroPoint(c.programZero);
  job->RestoreProgramZeroModes(c.zeroModes[0], c.zeroModes[1], c.zeroModes[2]);
  job->ClearOperations();
  // A quick flip job's stock preparation (its first facing and first edge
  // operation) belongs to the first side alone.
  bool faceSeen = false, edgeSeen = false;
  for (auto& op : c.operations) {
    bool firstSideOnly = false;
    if (c.jobType == 2 && !faceSeen && std::dynamic_pointer_cast<tvOpFace>(op))
      firstSideOnly = faceSeen = true;
    else if (c.jobType == 2 && !edgeSeen && std::dynamic_pointer_cast<tvOpStockEdgePrep>(op))
      firstSideOnly = edgeSeen = true;
    if (firstSideOnly)
      job->GetSetup(0)->AddOperation(op);
    else
      job->AddOperation(op);
  }
  job->SetMaxDepth(c.maxDepth);
  if (c.jobType == 2) {
    // The second side's zero is the corner the reference edges cut. Where
    // they leave strips of the block below them, its stock keeps the block's
    // width, and the corner lies the edges' margins in from the block's.
    const auto bottom = c.stock->FromBox(c.bottomStockBox);
    const Box3 h = c.stock->GetBounds(), g = bottom->GetBounds();
    std::optional<Point> zero;
    if (g.max.x - g.min.x >= h.max.x - h.min.x - 1e-9)
      for (auto& op : c.operations)
        if (auto edges = std::dynamic_pointer_cast<tvOpStockEdgePrep>(op)) {
          const StockEdgePrepParams& params = edges->GetParameters();
          zero = Point(h.min.x + params.xMargin, h.max.y - params.yMargin, g.max.z);
          break;
        }
    job->SetQuickFlipStocks(c.stock, bottom, c.maxDepth, zero);
  }
  job->SetRetractHeight(c.retract);
  job->SetMachineEntireStock(c.wholeStock != 0.0);  // NaN counts as set
  job->SetMachineMargin(c.margin);
  job->SetTolerance(c.tolerance);
  doc.SetMaterial(c.material);
}

// The members after the model, in the file's order; false when one did not write.
bool writeJobMembers(json_value& root, JobContents& c) {
  bool ok = serializePolylineList(root["machineBoundary"], 0, c.boundary);
  ok = serializePolylineList(root["machineExclusion"], 0, c.exclusion) && ok;
  root["jobType"] = json_value::MakeInt(c.jobType);
  json_value stock = json_value::MakeObject();
  // The stock's corners exactly: the machining box, the depth and program
  // zero are worked out from them, and a reopened job calculates the same.
  stock["min"] = exactPointToJson(c.stockBox.min);
  stock["max"] = exactPointToJson(c.stockBox.max);
  root["stock"] = stock;
  if (c.jobType == 2) {
    json_value bottom = json_value::MakeObject();
    bottom["min"] = exactPointToJson(c.bottomStockBox.min);
    bottom["max"] = exactPointToJson(c.bottomStockBox.max);
    root["bottomStock"] = bottom;
  }
  root["programZero"] = pointToJson(c.programZero);
  json_value modes = json_value::MakeObject();
  modes["x"] = json_value::MakeInt(c.zeroModes[0]);
  modes["y"] = json_value::MakeInt(c.zeroModes[1]);
  modes["z"] = json_value::MakeInt(c.zeroModes[2]);
  root["programZeroModes"] = modes;
  ok = serializeOperationList(root["machineOps"], 0, c.operations) && ok;
  root["maxDepth"] = json_value::MakeDouble(c.maxDepth);
  root["retract"] = json_value::MakeDouble(c.retract);
  root["machineWholeStock"] = json_value::MakeDouble(c.wholeStock);
  root["machineMargin"] = json_value::MakeDouble(c.margin);
  root["tolerance"] = json_value::MakeDouble(c.tolerance);
  CMaterial material = c.material;
  return CMaterial::Serialize(root["material"], 0, material) && ok;
}

// With `outside`, the model objects' faces and edge records are left to its
// writers (the tree must then stay where it is until it is written).
bool writeDocument(json_value& root, CTolvaneDoc& doc, std::wstring* message,
                   PolygonListsOutsideTree* outside = nullptr) {
  JobContents c = contentsOfDocument(doc);
  if (!c.model && !c.relief)
    return failWith(message,
                    translateJobText(L"Only polygon models and reliefs can be saved in a job file."));
  root = writeContents(c);
  const bool ok =
      c.model ? c.model->Serialize(root["model"], 0, outside) : writeJobFileRelief(root, *c.relief);
  if (!writeJobMembers(root, c) || !ok) return failWith(message, translateJobText(L"The job could not be written."));
  return true;
}

std::wstring systemError(const std::wstring& what, const std::string& path, int err) {
  return translateJobText(what) + L" " + quotedText(path) + L": " + toWide(std::strerror(err));
}

// Writes the bytes `produce` hands to its sink to a temporary file beside the
// target, then renames it over the target. `produce` returns false when it
// could not make all of them (`produceFailure` is then the message, unless
// the sink had failed).
using ByteSink = std::function<bool(const char* data, size_t size)>;
bool writeFileSafely(const std::string& path, const std::function<bool(const ByteSink&)>& produce,
                     const std::wstring& produceFailure, std::wstring* message) {
  const std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return failWith(message, systemError(L"Could not create the file", temp, errno));
  int err = 0;
  const ByteSink sink = [&](const char* data, size_t size) {
    if (err) return false;
    if (size > 0 && std::fwrite(data, 1, size, file) != size) err = errno ? errno : EIO;
    return err == 0;
  };
  bool produced = false;
  try {
    produced = produce(sink);
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    std::remove(temp.c_str());
    return failWith(message, translateJobText(L"There is not enough memory to save the job."));
  }
  if (!err && !produced) {
    std::fclose(file);
    std::remove(temp.c_str());
    return failWith(message, translateJobText(produceFailure));
  }
  if (!err && std::fflush(file) != 0) err = errno;
  if (!err && ::fsync(fileno(file)) != 0) err = errno;
  if (std::fclose(file) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    std::remove(temp.c_str());
    return failWith(message, systemError(L"Could not write the job file", path, err));
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    return failWith(message, systemError(L"Could not write the job file", path, ec.value()));
  }
  return true;
}

// Reports the part of a read done to the caller's sink: as each stage starts,
// and within a stage whenever it has moved on by kStep of the whole, so that a
// long stage keeps the bar moving and Cancel is heard while it runs. Once the
// sink has said to stop it reports no more and stays stopped.
class ReadProgress {
public:
  explicit ReadProgress(const std::function<bool(double)>& sink) : m_sink(sink) {}

  // A stage that takes the read from `from` to `to` of the whole begins.
  bool Stage(double from, double to) {
    m_from = from;
    m_to = to;
    return Report(from, true);
  }
  // `part` (0 to 1) of the stage is done.
  bool Within(double part) { return Report(m_from + (m_to - m_from) * std::clamp(part, 0.0, 1.0), false); }
  // The end of the read, just before it succeeds.
  bool Done() { return Report(1.0, true); }
  bool Stopped() const { return m_stopped; }

private:
  static constexpr double kStep = 0.005;
  const std::function<bool(double)>& m_sink;
  double m_from = 0, m_to = 0, m_last = -1;
  bool m_stopped = false;

  bool Report(double fraction, bool always) {
    if (m_stopped) return false;
    if (!m_sink || (!always && fraction < m_last + kStep)) return true;
    m_last = fraction;
    m_stopped = !m_sink(std::min(fraction, 1.0));
    return !m_stopped;
  }
};

std::wstring tooLargeForMemory(const std::string& path) {
  return translateJobText(L"The job file is too large for the memory available and cannot be opened:") + L" " +
         quotedText(path);
}

// Reads the whole file into `bytes`, reporting the part read within the
// progress's stage. False with the message when the file cannot be read or is
// too large for the memory, and without one when the read was stopped.
bool readWholeFile(const std::string& path, std::string& bytes, std::wstring* message, ReadProgress& progress) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return failWith(message, systemError(L"Could not open the file", path, EISDIR));
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return failWith(message, systemError(L"Could not open the file", path, errno));
  struct Closer {
    FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  // Room for the whole file at once: growing by doubling would hold up to
  // twice a large file's size. A file whose room cannot be had cannot be
  // opened, as its text is held whole.
  const auto size = std::filesystem::file_size(path, ec);
  try {
    if (!ec) bytes.reserve(static_cast<size_t>(size));
    char buffer[1024];
    size_t n = 0, sinceReport = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      bytes.append(buffer, n);
      if ((sinceReport += n) >= (size_t(1) << 20)) {
        sinceReport = 0;
        if (!progress.Within(ec || size == 0 ? 0.0 : static_cast<double>(bytes.size()) / static_cast<double>(size)))
          return false;
      }
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(bytes);
    return failWith(message, tooLargeForMemory(path));
  } catch (const std::length_error&) {
    std::string().swap(bytes);
    return failWith(message, tooLargeForMemory(path));
  }
  if (std::ferror(file) != 0) return failWith(message, systemError(L"Could not read the file", path, errno ? errno : EIO));
  return true;
}

bool isFinitePolyline(const CPolyline& line) {
  for (int i = 0; i < line.Size(); ++i) {
    const Point p = line.GetPoint(i);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

}  // namespace

bool serializePolylineList(json_value& member, int mode, std::vector<CPolyline>& list,
                           std::vector<std::wstring>* warnings) {
  if (mode != 1) {
    member.SetArray();
    bool ok = true;
    for (auto& line : list) {
      json_value item;
      ok = serializeJson(item, 0, line) && ok;
      member.Append(item);
    }
    return ok;
  }
  list.clear();
  if (!member.IsArray()) return false;
  int skipped = 0;
  for (int i = 0; i < member.Size(); ++i) {
    CPolyline line;
    if (serializeJson(member.At(i), 1, line) && isFinitePolyline(line))
      list.push_back(line);
    else
      ++skipped;
  }
  if (skipped && warnings)
    warnings->push_back(translateJobText(L"Polylines skipped because they could not be read:") +
                        L" " + std::to_wstring(skipped));
  return skipped == 0;
}

bool serializeOperationList(json_value& member, int mode,
                            std::vector<std::shared_ptr<CMachineOp>>& list,
                            std::vector<std::wstring>* warnings) {
  if (mode != 1) {
    member.SetArray();
    bool ok = true;
    for (auto& op : list) {
      json_value item;
      ok = serializeMachineOps(item, 0, op) && ok;
      member.Append(item);
    }
    return ok;
  }
  list.clear();
  if (!member.IsArray()) return false;
  OperationReader reader;
  for (int i = 0; i < member.Size(); ++i) {
    json_value item = member.At(i);
    reader.Read(item);
  }
  list = reader.TakeOperations();
  if (warnings) reader.Warnings(*warnings);
  return reader.AllRead();
}

bool holdsNullOrNonFinite(const json_value& v) {
  double d = 0;
  if (v.IsNull() || (v.IsDouble() && v.GetDouble(d) && !std::isfinite(d))) return true;
  if (v.IsArray())
    for (int i = 0; i < v.Size(); ++i)
      if (holdsNullOrNonFinite(v.At(i))) return true;
  if (v.IsObject())
    for (int i = 0; i < v.MemberCount(); ++i)
      if (holdsNullOrNonFinite(v.Find(v.GetMemberName(i)))) return true;
  return false;
}

namespace {

// Reads the tree into contents; false with the message when it is not a
// readable job. Never throws.
bool readJobTree(json_value& root, const DocumentSnapshot& snapshot, JobContents& contents,
                 std::vector<std::wstring>& warnings, std::wstring* message, JobTextTaker* taken) {
  try {
    return readContents(root, snapshot, contents, warnings, message, taken);
  } catch (const std::bad_alloc&) {
    return failWith(message, translateJobText(L"There is not enough memory to open the job file."));
  } catch (...) {
    return failWith(message, translateJobText(L"The job file is damaged."));
  }
}

// Sets a message, or leaves it empty when even that cannot be had.
template <typename Make>
void setMessage(std::wstring& message, const Make& make) noexcept {
  try {
    message = make();
  } catch (...) {
    message.clear();
  }
}

}  // namespace

struct JobFileReader::State {
  DocumentSnapshot snapshot;
  JobContents contents;
  std::wstring message;
  bool read = false;
  explicit State(CTolvaneDoc& doc) : snapshot(doc) {}
};

JobFileReader::JobFileReader(CTolvaneDoc& doc) : m_state(std::make_unique<State>(doc)) {}

JobFileReader::~JobFileReader() = default;

const std::wstring& JobFileReader::Message() const { return m_state->message; }

namespace {

// The stages of a read, as parts of the whole (about the time each takes for a
// large model): reading the file, inflating, decoding the text, building the
// model and checking the rest.
constexpr double kFileRead = 0.0, kInflate = 0.02, kDecode = 0.2, kBuild = 0.6;

// Reads and checks the file into `contents`; false with the message when it
// cannot be, or without one when the progress stopped it.
bool readJobFile(const std::string& path, const DocumentSnapshot& snapshot, JobContents& contents,
                 std::wstring& message, ReadProgress& progress) {
  if (!progress.Stage(kFileRead, kInflate)) return false;
  std::string bytes;
  if (!readWholeFile(path, bytes, &message, progress)) return false;
  if (!progress.Stage(kInflate, kDecode)) return false;
  const std::wstring notAJob =
      translateJobText(L"The file is not a job file, or it is damaged:") + L" " + quotedText(path);
  // A job file is a zlib stream; plain JSON text is accepted as well. No job
  // compresses by more than 100 to 1, so inflating stops well before a small
  // hostile file can fill the memory.
  {
    std::string text;
    const size_t limit = std::max<size_t>(100 * bytes.size(), size_t(64) << 20);
    const double size = std::max<double>(1.0, static_cast<double>(bytes.size()));
    switch (inflateString(bytes, text, limit,
                          [&](size_t used) { return progress.Within(static_cast<double>(used) / size); })) {
      case InflateResult::complete:
        bytes.swap(text);
        break;
      case InflateResult::tooLarge:
        return failWith(&message, translateJobText(L"The job is too large to open:") + L" " + quotedText(path));
      case InflateResult::outOfMemory:
        return failWith(&message, tooLargeForMemory(path));
      case InflateResult::stopped:
        return false;
      case InflateResult::damaged:
        break;  // read as plain text
    }
  }
  if (!progress.Stage(kDecode, kBuild)) return false;
  // The operations and the model's long lists are read as the text is
  // decoded, so their records are never all held at once as a tree; the
  // text goes before the rest is read.
  json_value root;
  JobTextTaker taken;
  // Most of a large job's text is its faces and edge records, at about 250
  // bytes each.
  const double expectedItems = std::max(1.0, static_cast<double>(bytes.size()) / 250.0);
  taken.onItems = [&](size_t items) { return progress.Within(static_cast<double>(items) / expectedItems); };
  const bool parsed = root.ParseTaking(bytes, taken);
  std::string().swap(bytes);
  if (taken.outOfMemory) return failWith(&message, tooLargeForMemory(path));
  if (progress.Stopped()) return false;
  if (!parsed) return failWith(&message, notAJob);
  if (!progress.Stage(kBuild, 1.0)) return false;
  taken.lists.progress = [&](double part) { return progress.Within(part); };
  std::vector<std::wstring> warnings;
  if (!readJobTree(root, snapshot, contents, warnings, &message, &taken)) return false;
  if (!progress.Done()) return false;
  message = joinLines(warnings);
  return true;
}

}  // namespace

bool JobFileReader::Read(const std::string& path, const std::function<bool(double)>& progress) {
  State& st = *m_state;
  st.read = false;
  ReadProgress reporting(progress);
  // Nothing may leave: running out of memory anywhere refuses the file as
  // too large for the memory, any other fault as damaged.
  try {
    st.message.clear();
    st.read = readJobFile(path, st.snapshot, st.contents, st.message, reporting);
    if (reporting.Stopped()) {
      st.read = false;
      st.message = translateJobText(L"Opening the job was cancelled.");
    }
  } catch (const std::bad_alloc&) {
    st.read = false;
    setMessage(st.message, [&] { return tooLargeForMemory(path); });
  } catch (...) {
    st.read = false;
    setMessage(st.message, [&] {
      return translateJobText(L"The file is not a job file, or it is damaged:") + L" " + quotedText(path);
    });
  }
  if (!st.read) {
    // What was read of a refused file goes at once.
    try {
      st.contents = JobContents();
    } catch (...) {
    }
  }
  return st.read;
}

void JobFileReader::Apply(CTolvaneDoc& doc) {
  if (!m_state->read) return;
  m_state->read = false;
  applyContents(m_state->contents, doc);
  m_state->contents = JobContents();
}

bool serializeJobFile(json_value& root, int mode, CTolvaneDoc* doc, std::wstring* message) {
  if (message) message->clear();
  if (!doc) return failWith(message, translateJobText(L"There is no document."));
  if (mode != 1) return writeDocument(root, *doc, message);
  const DocumentSnapshot snapshot(*doc);
  JobContents contents;
  std::vector<std::wstring> warnings;
  // Nothing that can fail runs after the first change to the document, so a
  // fault while reading leaves it as it was.
  if (!readJobTree(root, snapshot, contents, warnings, message, nullptr)) return false;
  applyContents(contents, *doc);
  if (message) *message = joinLines(warnings);
  return true;
}

bool saveJobFile(CTolvaneDoc* doc, const std::string& path, std::wstring* message) {
  if (message) message->clear();
  if (!doc) return failWith(message, translateJobText(L"There is no document."));
  // The model's faces and edge records go from the objects straight into the
  // compressed file; only the rest of the job is ever a tree.
  json_value root;
  PolygonListsOutsideTree outside;
  if (!writeDocument(root, *doc, message, &outside)) return false;
  return writeFileSafely(
      path,
      [&](const ByteSink& sink) {
        // Compressing is most of the time a save takes: as many pieces at
        // once as the machine has threads.
        ZlibWriter zlib(sink, std::max(1u, std::thread::hardware_concurrency()));
        std::string text;
        outside.flush = [&zlib](std::string& t) {
          zlib.Write(t.data(), t.size());
          t.clear();
        };
        root.Write(text, 0, outside.writers);
        return zlib.Write(text.data(), text.size()) && zlib.Finish();
      },
      L"The job could not be compressed.", message);
}

bool saveJobFile(CTolvaneDoc* doc, const std::wstring& path, std::wstring* message) {
  return saveJobFile(doc, toUtf8(path), message);
}

bool loadJobFile(CTolvaneDoc* doc, const std::string& path, std::wstring* message) {
  if (message) message->clear();
  if (!doc) return failWith(message, translateJobText(L"There is no document."));
  JobFileReader reader(*doc);
  const bool read = reader.Read(path);
  if (read) reader.Apply(*doc);
  if (message) *message = reader.Message();
  return read;
}

bool loadJobFile(CTolvaneDoc* doc, const std::wstring& path, std::wstring* message) {
  return loadJobFile(doc, toUtf8(path), message);
}

std::string jobFileTextWithoutModel(CTolvaneDoc& doc) {
  JobContents c = contentsOfDocument(doc);
  json_value root = writeContents(c);
  writeJobMembers(root, c);
  std::string text;
  root.Write(text, 0);
  return text;
}
