/*
 * Holds what machining operations have in common: creation by type name, the shared JSON fields,
 * warnings, and the writing of moves to an output. Reading an operation goes from the type name to
 * a registered creator and then to the new object's own FromJSON, so a type has to be registered
 * before it can be loaded. A calculation ends through EndCalculation, which either clears the
 * dirty mark or drops the result after a cancel. Further down, contours and machining regions are
 * offset and combined with polygon operations.
 */
#include "camlib/MachineOp.h"

#include <map>
#include <utility>

#include <spdlog/spdlog.h>

#include "camlib/Output.h"
#include "camlib/Tool.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"
#include "tv/str.h"
#include "tv/uniqueid.h"

namespace {

MachineOpTextTranslator g_translator = nullptr;

// Built on first use, so registrars in any translation unit find it ready.
std::map<std::string, CMachineOp::Creator>& registry() {
  static std::map<std::string, CMachineOp::Creator> creators;
  return creators;
}

constexpr size_t kMinimumUuidLength = 6;

}  // namespace

double GetMinimumTolerance() { return 0.001; }

void setMachineOpTextTranslator(MachineOpTextTranslator translator) { g_translator = translator; }

// Without a translator the text comes back unchanged.
std::wstring translateMachineOpText(const std::wstring& text) {
  return g_translator ? g_translator(text) : text;
}

// ---------------------------------------------------------------------------
// CMachineOp

CMachineOp::CMachineOp() : m_uuid(makeUniqueId("MOP")) {}

CMachineOp::~CMachineOp() = default;

// A cancelled calculation must not count as up to date, so the dirty mark is cleared only when no
// cancel was heard. A null progress can't be cancelled.
bool CMachineOp::EndCalculation(const std::shared_ptr<tv::progress>& progress) {
  if (progress && progress->IsCancelled()) return AbandonCalculation();
  ClearDirty();
  return true;
}

// The fixed false lets a calculation leave with "return AbandonCalculation()".
bool CMachineOp::AbandonCalculation() {
  Invalidate();
  SetDirty();
  return false;
}

// Call this before the first warning of a calculation: it drops the old ones and sets the origin
// that ListLocations subtracts.
void CMachineOp::StartWarnings(const Point& origin) {
  m_warnings.clear();
  m_warningOrigin = origin;
}

void CMachineOp::Warn(OpWarning warning) {
  spdlog::warn("{}: {}", toUtf8(GetDescription()), warning.Text(true));
  // Moved only after the log line has read it.
  m_warnings.push_back(std::move(warning));
}

// The texts are made at each call, because the warnings are stored unformatted and the reader's
// units can change.
std::vector<std::string> CMachineOp::GetWarnings(bool mm) const {
  std::vector<std::string> texts;
  texts.reserve(m_warnings.size());
  for (const OpWarning& warning : m_warnings) texts.push_back(warning.Text(mm));
  return texts;
}

// Places are given relative to the warning origin: with origin (10,5), the point (12,9) is listed
// as (2,4).
OpWarning::Value CMachineOp::ListLocations(const std::vector<Point2d>& places) const {
  std::vector<Point2d> fromZero;
  fromZero.reserve(places.size());
  for (const Point2d& p : places) fromZero.emplace_back(p.x - m_warningOrigin.x, p.y - m_warningOrigin.y);
  return OpWarning::Places(std::move(fromZero));
}

void CMachineOp::GetToolInto(std::shared_ptr<CTool>& tool) const { tool = GetTool(); }

void CMachineOp::SetFeedrateMM(double feedrate) { SetFeedrate(Dimension(1, feedrate)); }

void CMachineOp::SetPlungerateMM(double plungerate) { SetPlungerate(Dimension(1, plungerate)); }

// An id shorter than six characters, an empty one included, is replaced by a new unique id.
void CMachineOp::SetUuid(const std::string& uuid) {
  m_uuid = uuid.size() < kMinimumUuidLength ? makeUniqueId("MOP") : uuid;
}

std::wstring CMachineOp::GetDescription() const {
  return m_description.empty() ? GetDisplayName() : m_description;
}

// Registering a name again replaces its earlier creator.
void CMachineOp::RegisterType(const std::string& typeName, Creator creator) {
  registry()[typeName] = std::move(creator);
}

// Gives null for an unknown name and also for one registered with an empty creator.
std::shared_ptr<CMachineOp> CMachineOp::CreateByType(const std::string& typeName) {
  auto& creators = registry();
  auto it = creators.find(typeName);
  if (it == creators.end() || !it->second) return nullptr;
  return it->second();
}

// A missing type becomes an empty name and is looked up like any other. An operation whose
// FromJSON fails is dropped, so the caller gets a complete object or null.
std::shared_ptr<CMachineOp> CMachineOp::CreateFromJSON(const json_value& value) {
  std::string type;
  if (!value.Find("type").GetString(type)) type.clear();
  std::shared_ptr<CMachineOp> op = CreateByType(type);
  if (op && !op->FromJSON(value)) op.reset();
  return op;
}

// A disabled operation, or one with its output flag off, counts as a success that writes nothing,
// so in that case output may be null. Otherwise a null output is a failure.
bool CMachineOp::OutputMoves(COutput* output, const std::shared_ptr<tv::progress>& progress,
                             bool enabled, bool outputFlag, const std::wstring& label,
                             const std::string& headerComment, const MoveList& moves) {
  if (!enabled || !outputFlag) {
    if (progress) progress->Finish();
    return true;
  }
  if (!output) return false;
  if (progress) progress->Reset(static_cast<int>(moves.size()), translateMachineOpText(label));
  output->Comment(headerComment.c_str());
  for (const std::shared_ptr<CMove>& move : moves) {
    // A null move is skipped but still counted as a step, since the total was set from the size of
    // the list.
    if (move) move->Emit(*output);
    // Step returning false stops the writing; the moves already emitted stay in the output.
    if (progress && !progress->Step()) return false;
  }
  if (progress) progress->Finish();
  return true;
}

// A larger tolerance is returned as it came, with its own units; 0.0005 mm becomes 0.001 mm.
Dimension CMachineOp::ClampTolerance(const Dimension& tolerance) {
  if (tolerance.ToMM() < GetMinimumTolerance()) return Dimension(1, GetMinimumTolerance());
  return tolerance;
}

// Lengths and rates are stored as plain millimetre numbers, which is how ReadLengthMM takes them
// back. An operation without its own description is saved under its display name, and the tool
// entry is left out when there is no tool.
void CMachineOp::WriteCommonJSON(json_value& object, bool withFeedrate) const {
  object["type"].SetString(GetTypeKey());
  object["uuid"].SetString(m_uuid);
  object["description"].SetWString(GetDescription());
  object["enabled"].SetBool(IsEnabled());
  object["rpm"] = json_value::MakeInt(GetRpm());
  object["tolerance"] = json_value::MakeDouble(GetTolerance().ToMM());
  object["plungerate"] = json_value::MakeDouble(GetPlungerate().ToMM());
  if (withFeedrate) object["feedrate"] = json_value::MakeDouble(GetFeedrate().ToMM());
  if (std::shared_ptr<CTool> tool = GetTool()) object["tool"] = tool->ToJSON();
}

// On failure out keeps its value, so a caller can set a default first.
bool CMachineOp::ReadLengthMM(const json_value& object, const char* key, Dimension& out,
                              bool convert) {
  const json_value& member = object.Find(key);
  double value = 0;
  bool ok = member.GetDouble(value, convert);
  // Without conversion an integer is still a JSON number.
  if (!ok && (member.IsInt() || member.IsLong())) {
    // A file that holds 3 rather than 3.0 is thus still read as 3 mm.
    int32_t whole = 0;
    ok = member.GetInt(whole, true);
    value = whole;
  }
  if (!ok) return false;
  out = Dimension(1, value);
  return true;
}

// A missing or too short uuid leads to a fresh one through SetUuid, while a missing or empty
// description leaves the present one in place.
void CMachineOp::ReadIdentityJSON(const json_value& object) {
  std::string uuid;
  if (!object.Find("uuid").GetString(uuid)) uuid.clear();
  SetUuid(uuid);
  std::wstring description;
  if (object.Find("description").GetWString(description) && !description.empty())
    m_description = description;
}

std::shared_ptr<CTool> CMachineOp::ReadToolJSON(const json_value& object) {
  const json_value& member = object.Find("tool");
  if (!member.IsObject()) return nullptr;
  auto tool = std::make_shared<CTool>();
  tool->FromJSON(member);
  return tool;
}

// ---------------------------------------------------------------------------
// CMachineOp2D

namespace {

// Counts the cutting moves a program writes; everything else is let pass.
class CuttingMoveCounter : public COutput {
public:
  int cuts = 0;
  void Retract() override {}
  void Plunge(double) override {}
  void Rapid(const Point&) override {}
  void XYRapid(const Point&) override {}
  void RapidZ(double) override {}
  void LinearTo(const Point&) override { ++cuts; }
  void ArcXY(const Point&, const Point&, const Point&, bool) override { ++cuts; }
  // A drilling feed goes down into the hole: it cuts as a line does.
  void Drill(double) override { ++cuts; }
  void RotaryMove(double) override {}
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return false; }
  void SetPlungeRate(double) override {}
  void SetRapidRate(double) override {}
  void SetFeedrate(double) override {}
  void SetRetractHeight(double) override {}
  double GetRetractHeight() const override { return 0; }
  bool WantsHeader() const override { return false; }
};

}  // namespace

bool CMachineOp::CutsNothing() {
  // Written as the program would be, whatever the output flag says now.
  const bool flag = GetOutputFlag();
  // The flag is forced on because OutputMoves writes nothing without it and the count would then
  // be 0 for the wrong reason. It is put back right after the trial run.
  SetOutputFlag(true);
  CuttingMoveCounter counter;
  const bool written = Output(&counter, nullptr);
  SetOutputFlag(flag);
  // A failed write proves nothing about the cuts, so it gives false.
  return written && counter.cuts == 0;
}

void CMachineOp3D::WarnNothingCut(const std::string& why, std::vector<OpWarning::Value> values) {
  if (why.empty()) {
    Warn(OpWarning("This toolpath cuts no material: the tool finds nothing to cut inside the machining area."));
    return;
  }
  Warn(OpWarning("This toolpath cuts no material: " + why, std::move(values)));
}

// A new region makes the calculated toolpath out of date, hence the dirty mark; ClearRegion does
// the same.
bool CMachineOp3D::SetRegion(const MachineRegion& region) {
  m_region = region;
  SetDirty();
  return true;
}

void CMachineOp3D::ClearRegion() {
  m_region.Clear();
  SetDirty();
}

// Defaults for operations without stepdown or stepover: the setters ignore the value and the
// getters return zero. The MM forms only wrap a number in millimetres and pass it on.
void CMachineOp2D::SetStepdown(Dimension) {}
void CMachineOp2D::SetStepdownMM(double stepdown) { SetStepdown(Dimension(1, stepdown)); }
Dimension CMachineOp2D::GetStepdown() const { return Dimension(0, 0.0); }
void CMachineOp2D::SetStepover(Dimension) {}
void CMachineOp2D::SetStepoverMM(double stepover) { SetStepover(Dimension(1, stepover)); }
Dimension CMachineOp2D::GetStepover() const { return Dimension(0, 0.0); }

// ---------------------------------------------------------------------------
// CContourRef

json_value CContourRef::ToJSON() const {
  json_value object = json_value::MakeObject();
  // serializeJson works in both directions and takes a path it may change, so this const method
  // hands it a copy.
  CPolylinef path = m_path;
  serializeJson(object["path"], 0, path);
  object["uuid"].SetString(m_uuid);
  object["flip"].SetBool(m_flip);
  return object;
}

bool CContourRef::FromJSON(const json_value& value) {
  const json_value& path = value.Find("path");
  // The old path goes even if the new one can't be read. An entry that isn't a readable point is
  // skipped without making the result false, so true doesn't mean that each point was kept.
  m_path.Clear();
  const bool pathOk = path.IsArray();
  if (pathOk) {
    for (int i = 0; i < path.Size(); ++i) {
      json_value item = path.At(i);
      Point p(0, 0, 0);
      if (item.IsObject() && item.SerializePoint(1, p)) m_path.Add(Pointf(p));
    }
  }
  const bool uuidOk = value.Find("uuid").GetString(m_uuid);
  const bool flipOk = value.Find("flip").GetBool(m_flip, true);
  return pathOk && uuidOk && flipOk;
}

void CContourRef::Offset(double distance, double tolerance, tv::progress* node) {
  // The earlier result is dropped first, so a repeated call doesn't add to it. The flip mark
  // reverses the side: a distance of 2 is passed to Inset as -2.
  m_offsetPath.clear();
  clipper_poly2::Inset(m_path, m_offsetPath, m_flip ? -distance : distance, tolerance, node);
}

// ---------------------------------------------------------------------------
// Shared functions

namespace {

// Union of a list of loops, each simplified by 1e-8 and added as an outer path.
clipper_poly2 unionOfLoops(const std::vector<CPolylinef>& loops,
                           const std::shared_ptr<tv::progress>& progress) {
  clipper_poly2 result;
  for (const CPolylinef& loop : loops) {
    CPolylinef copy = loop;
    copy.Simplify(1e-8);
    clipper_poly2 one;
    one.AddPolyline(CPolyline(copy), false);
    // Each loop is united with the area so far, so overlapping loops become one and the order in
    // the list doesn't matter to the area covered.
    result = result.Union(one);
    if (progress) progress->Step();
  }
  return result;
}

void subtractLoops(clipper_poly2& area, const std::vector<CPolylinef>& loops,
                   const std::shared_ptr<tv::progress>& progress) {
  for (const CPolylinef& loop : loops) {
    CPolylinef copy = loop;
    copy.Simplify(1e-8);
    clipper_poly2 one;
    one.AddPolyline(CPolyline(copy), false);
    // Each loop is cut out as a filled area of its own, so loops lying inside one another remove
    // the outer one's whole area.
    area = area.Difference(one);
    if (progress) progress->Step();
  }
}

}  // namespace

// Computes the setup's area, limited to the operation's boundaries if it has some, less the
// exclusions of both. For a setup square from 0 to 100, an operation square from 50 to 150 and an
// exclusion from 60 to 70, the result is a boundary from 50 to 100 with a hole from 60 to 70.
// Results are appended, so the caller passes empty lists to get these loops alone.
void combineMachineRegions(const MachineRegion& setupRegion, const MachineRegion& opRegion,
                           std::vector<CPolyline>& boundaries, std::vector<CPolyline>& exclusions,
                           const std::shared_ptr<tv::progress>& progress) {
  const auto& s = setupRegion.GetPolylines();
  const auto& r = opRegion.GetPolylines();
  // One step per loop: the union and difference helpers each step once for every loop they take.
  if (progress)
    progress->Reset(static_cast<int>(s.boundaries.size() + s.exclusions.size() +
                                     r.boundaries.size() + r.exclusions.size()));
  clipper_poly2 b = unionOfLoops(r.boundaries, progress);
  clipper_poly2 a = unionOfLoops(s.boundaries, progress);
  // Without this test an operation with no boundaries would intersect with an empty area and lose
  // everything; here it means no extra limit.
  if (!r.boundaries.empty()) a = a.Intersection(b);
  // Exclusions come after the boundaries are combined, so no later union can fill them in again.
  subtractLoops(a, s.exclusions, progress);
  subtractLoops(a, r.exclusions, progress);
  for (int i = 0; i < static_cast<int>(a.Size()); ++i) {
    CPolyline loop;
    bool hole = false;
    if (!a.GetPolyline(i, loop, hole)) continue;
    (hole ? exclusions : boundaries).push_back(std::move(loop));
  }
  if (progress) progress->MarkComplete();
}

// Direction 1 reads and replaces op, which becomes null if reading fails. Any other direction
// writes, and a null op then leaves value untouched. The result tells whether op is set at the
// end.
bool serializeMachineOps(json_value& value, int direction, std::shared_ptr<CMachineOp>& op) {
  if (direction == 1) {
    op = CMachineOp::CreateFromJSON(value);
  } else if (op) {
    value = op->ToJSON();
  }
  return op != nullptr;
}
