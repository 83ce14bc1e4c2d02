/*
 * Runs a waterline, a parallel and a pencil finish over the same model as one composite operation.
 * The setters keep a value here and hand it to the parts that use it, so the parts work from the
 * same settings that are saved to JSON. Calculate runs the parts in a fixed order under one
 * progress bar, whose shares come from a cost estimate made beforehand, and stops at the first
 * failure or cancel. Output then writes the parts' moves in that same order.
 */
#include "camlib/tvOpFinish.h"

#include <algorithm>
#include <cmath>

#include "camlib/Output.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "tv/progress.h"
#include "tv/progressweight.h"

namespace {

const CMachineOpRegistrar<tvOpFinish> g_registrar("compositefinish");

// What the three parts cost, in questions put to the model, estimated from
// the box and the settings before any of them runs, so that each part's
// share of the bar follows its share of the work (the constants are rough
// figures from mount_rush and from blocks on a plate at several stepovers
// and stepdowns):
//  - waterline: its net, dropped once at every point, then at each level
//    the crossings of the net's rows and columns, each located on the part
//    and the chords between them checked;
//  - parallel: its passes, sampled at the scallop spacing, and their
//    refinement;
//  - pencil: its net, each line refined between its points, then the
//    corners traced, followed, kept off the part and linked.
constexpr double kWaterlineNetCost = 1.1;
constexpr double kWaterlineLevelCost = 25;
constexpr double kParallelSampleCost = 7;
constexpr double kPencilNetCost = 4;

// Points of a net over the box at `step` (rows and columns as it builds them).
double netPoints(double width, double height, double step) {
  // Adding 0.5 before the floor rounds to the nearest whole step: a 10 by 5 box at step 0.5 gives
  // 21 * 12 = 252 points. The count stays a double, so a tiny step cannot overflow an integer.
  return (std::floor(0.5 + width / step) + 1) * (std::floor(0.5 + height / step) + 2);
}

// The defaults matter: a default-constructed value stands for three equal shares, which the early
// returns of estimatePartCosts rely on.
struct PartCosts {
  double waterline = 1, parallel = 1, pencil = 1;
};

// Equal shares where the box or the settings give no estimate.
PartCosts estimatePartCosts(const CTool& tool, double tol, double stepover, double stepdown, bool parallel,
                            bool bothWays, const Box3& box) {
  const double w = box.max.x - box.min.x, h = box.max.y - box.min.y, depth = box.max.z - box.min.z;
  // Written as negated comparisons so that NaN is refused along with bad sizes. A depth of zero is
  // allowed and simply gives no waterline levels.
  if (!(w > 0) || !(h > 0) || !(depth >= 0) || !(tol > 0)) return PartCosts();
  const drop_cutter cutter = tool.MakeCutter(1, 0.0);
  const double netStep = outlineNetStep(cutter, tol);
  const double waterStep = std::max(netStep, 2 * tol);
  // A depth of 10 at a stepdown of 0.3 counts 33 levels. The cap keeps the figure finite when a
  // minute stepdown makes the quotient enormous, and a stepdown of zero or less counts none
  // instead of dividing by it.
  const double levels = stepdown > 0 ? std::min(std::floor(depth / stepdown), 1e7) : 0;
  const double spacing = cutter.StepoverForScallop(tol);
  PartCosts costs;
  costs.waterline =
      kWaterlineNetCost * netPoints(w, h, waterStep) + kWaterlineLevelCost * levels * (w + h) / waterStep;
  // Passes times samples per pass: a box 100 wide and 50 high at stepover 1 and spacing 0.5 costs
  // 7 * 51 * 200 = 71400, and twice that when both directions are cut. The tests on stepover and
  // spacing come first because both are divisors.
  costs.parallel = parallel && stepover > 0 && spacing > 0
                       ? kParallelSampleCost * (bothWays ? 2 : 1) * (h / stepover + 1) * (w / spacing)
                       : 0;
  costs.pencil = kPencilNetCost * netPoints(w, h, netStep);
  // One infinite or NaN cost would spoil the proportions of all three, so the whole estimate is
  // given up for equal shares.
  for (double cost : {costs.waterline, costs.parallel, costs.pencil})
    if (!std::isfinite(cost) || !(cost >= 0)) return PartCosts();
  return costs;
}

// Here a negative angle becomes 0, whereas the parallel operation reads a negative limit as no
// limit at all. So -5 gives 0 and 120 gives 90.
double clampAngle(double degrees) {
  if (!(degrees >= 0)) return 0;  // NaN too
  return degrees > 90 ? 90 : degrees;
}

}  // namespace

// The parts are created in the initializer list because the setters called in the body dereference
// them.
tvOpFinish::tvOpFinish()
    : m_waterline(std::make_shared<tvOpWaterline>()),
      m_parallel(std::make_shared<tvOpParallelFinish>()),
      m_pencil(std::make_shared<tvOpPencil>()),
      m_tool(makeDefaultTool102()) {
  SetStepdown(Dimension(0, 0.1));
  SetStepover(Dimension(0, 0.1));
  SetFeedrate(Dimension(0, 10.0));
  SetPlungerate(Dimension(0, 10.0));
  SetRpm(5000);
  m_waterline->SetDepthFirst(true);
  m_waterline->SetEnableArcFit(false);
  SetFinishType(0);
  SetMaxAngle(45.0);
  m_pencil->SetCutoutOnly(false);
  m_pencil->SetEnableArcFit(false);
  SetTolerance(Dimension(0, 0.001));
  SetDirection(0);
  m_pencil->SetEnabled(true);
  m_parallel->SetEnabled(true);
  m_waterline->SetEnabled(true);
}

tvOpFinish::~tvOpFinish() = default;

tvOpFinish::tvOpFinish(const tvOpFinish& other) : CMachineOp3D(other) { CopyFrom(other); }

tvOpFinish& tvOpFinish::operator=(const tvOpFinish& other) {
  if (this != &other) {
    CMachineOp3D::operator=(other);
    CopyFrom(other);
  }
  return *this;
}

// Both the copy constructor and the assignment depend on this, so a new setting has to be added
// here too. The parts are copied deeply, otherwise changing or calculating one operation would
// alter the other; the tool is shared by pointer. Fields are assigned directly, since the copied
// parts already hold their own values.
void tvOpFinish::CopyFrom(const tvOpFinish& other) {
  m_waterline = std::make_shared<tvOpWaterline>(*other.m_waterline);
  m_parallel = std::make_shared<tvOpParallelFinish>(*other.m_parallel);
  m_pencil = std::make_shared<tvOpPencil>(*other.m_pencil);
  m_feedrate = other.m_feedrate;
  m_plungerate = other.m_plungerate;
  m_tolerance = other.m_tolerance;
  m_stepover = other.m_stepover;
  m_stepdown = other.m_stepdown;
  m_rpm = other.m_rpm;
  m_direction = other.m_direction;
  m_finishType = other.m_finishType;
  m_enabled = other.m_enabled;
  m_outputFlag = other.m_outputFlag;
  m_maxAngle = other.m_maxAngle;
  m_dontMachineTop = other.m_dontMachineTop;
  m_tool = other.m_tool;
}

std::shared_ptr<CMachineOp> tvOpFinish::Create() { return std::make_shared<tvOpFinish>(); }

std::wstring tvOpFinish::GetDisplayName() const {
  if (m_finishType == 0) return translateMachineOpText(L"3D Finish Operation");
  if (m_finishType == 2) return translateMachineOpText(L"2.5D Finish Operation");
  return translateMachineOpText(L"2D Finish Operation");
}

void tvOpFinish::Register() {
  CMachineOp::RegisterType("compositefinish", &tvOpFinish::Create);
}

void tvOpFinish::Invalidate() {
  m_waterline->Invalidate();
  m_parallel->Invalidate();
  m_pencil->Invalidate();
}

std::shared_ptr<CMachineOp> tvOpFinish::Clone() const {
  auto copy = CloneAs<tvOpFinish>();
  copy->SetDirty();
  return copy;
}

// A null tool leaves the present one in place but still marks the operation dirty.
void tvOpFinish::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    m_tool = tool;
    m_waterline->SetTool(tool);
    // The parallel part also takes over the tool's own spindle speed here, so a speed meant to
    // override it must be set after the tool.
    m_parallel->SetTool(tool);
    m_pencil->SetTool(tool);
  }
  SetDirty();
}

void tvOpFinish::SetRpm(int rpm) {
  m_rpm = rpm;
  m_waterline->SetRpm(rpm);
  m_parallel->SetRpm(rpm);
  m_pencil->SetRpm(rpm);
}

void tvOpFinish::SetFeedrate(Dimension feedrate) {
  m_feedrate = feedrate;
  m_waterline->SetFeedrate(feedrate);
  m_parallel->SetFeedrate(feedrate);
  m_pencil->SetFeedrate(feedrate);
}

void tvOpFinish::SetPlungerate(Dimension plungerate) {
  m_plungerate = plungerate;
  m_waterline->SetPlungerate(plungerate);
  m_parallel->SetPlungerate(plungerate);
  m_pencil->SetPlungerate(plungerate);
}

void tvOpFinish::SetTolerance(Dimension tolerance) {
  // The clamped value is what gets passed on, so the parts and the saved JSON agree on it.
  m_tolerance = ClampTolerance(tolerance);
  m_waterline->SetTolerance(m_tolerance);
  m_parallel->SetTolerance(m_tolerance);
  m_pencil->SetTolerance(m_tolerance);
  SetDirty();
}

void tvOpFinish::SetOutputFlag(bool output) {
  m_outputFlag = output;
  m_waterline->SetOutputFlag(output);
  m_parallel->SetOutputFlag(output);
  m_pencil->SetOutputFlag(output);
}

void tvOpFinish::SetStepover(Dimension stepover) {
  m_stepover = stepover;
  m_parallel->SetStepover(stepover);
  SetDirty();
}

void tvOpFinish::SetStepdown(Dimension stepdown) {
  m_stepdown = stepdown;
  m_waterline->SetStepdown(stepdown);
  SetDirty();
}

// The one angle is the waterline's lower limit and the parallel part's upper limit, so the two
// meet at the same slope and must change together. The parallel part heeds it only while its
// surface angle limit is on and the angle is below 90.
void tvOpFinish::SetMaxAngle(double degrees) {
  m_maxAngle = degrees;
  m_waterline->SetMinAngle(degrees);
  m_parallel->SetMaxAngle(degrees);
  SetDirty();
}

// The parallel part cuts along X for 0, across it for 1, and in both directions, one after the
// other, for 2.
void tvOpFinish::SetDirection(int direction) {
  m_direction = direction;
  m_parallel->SetDirection(direction);
  SetDirty();
}

void tvOpFinish::SetFinishType(int finishType) {
  // Compared before the new value is stored, so setting the same type again does not mark the
  // operation dirty.
  if (finishType != m_finishType) SetDirty();
  m_finishType = finishType;
}

void tvOpFinish::SetDontMachineTop(bool on) {
  m_dontMachineTop = on;
  m_parallel->SetDontMachineTop(on);
  SetDirty();
}

// Lengths are written in millimetres whatever unit they were entered in. The parts are not saved
// on their own.
json_value tvOpFinish::ToJSON() const {
  json_value o = json_value::MakeObject();
  o["type"].SetString(GetTypeKey());
  o["tolerance"] = json_value::MakeDouble(m_tolerance.ToMM());
  o["stepover"] = json_value::MakeDouble(m_stepover.ToMM());
  o["stepdown"] = json_value::MakeDouble(m_stepdown.ToMM());
  o["feedrate"] = json_value::MakeDouble(m_feedrate.ToMM());
  o["plungerate"] = json_value::MakeDouble(m_plungerate.ToMM());
  o["finishType"] = json_value::MakeInt(m_finishType);
  o["maxAngle"] = json_value::MakeDouble(m_maxAngle);
  o["enabled"].SetBool(m_enabled);
  o["rpm"] = json_value::MakeInt(m_rpm);
  o["dontMachineTop"].SetBool(m_dontMachineTop);
  o["uuid"].SetString(GetUuid());
  o["description"].SetWString(GetDescription());
  if (m_tool) o["tool"] = m_tool->ToJSON();
  o["direction"] = json_value::MakeInt(m_direction >= 0 && m_direction <= 2 ? m_direction : 0);
  return o;
}

// A key that is absent mostly leaves the present setting alone; the tool and the direction are the
// exceptions and fall back to defaults. Lengths and the angle go through the setters so that they
// reach the parts.
bool tvOpFinish::FromJSON(const json_value& o) {
  Dimension length;
  if (ReadLengthMM(o, "tolerance", length, true)) SetTolerance(length);
  if (ReadLengthMM(o, "stepover", length, true)) SetStepover(length);
  if (ReadLengthMM(o, "stepdown", length, true)) SetStepdown(length);
  if (ReadLengthMM(o, "feedrate", length, true)) SetFeedrate(length);
  if (ReadLengthMM(o, "plungerate", length, true)) SetPlungerate(length);
  double angle = 0;
  if (o.Find("maxAngle").GetDouble(angle, true)) SetMaxAngle(clampAngle(angle));
  bool flag = false;
  if (o.Find("enabled").GetBool(flag, true)) SetEnabled(flag);
  if (o.Find("dontMachineTop").GetBool(flag, true)) SetDontMachineTop(flag);
  ReadIdentityJSON(o);
  std::shared_ptr<CTool> tool = ReadToolJSON(o);
  // SetTool ignores null, so a fresh tool is passed in; otherwise the previous tool would survive
  // the load.
  SetTool(tool ? tool : std::make_shared<CTool>());
  int32_t value = 0;
  if (o.Find("rpm").GetInt(value, true)) m_rpm = value;
  // The variable may still hold the speed read just above, so a failed read has to reset it to 0
  // as well as an out-of-range value.
  if (!o.Find("direction").GetInt(value, true) || value < 0 || value > 2) value = 0;
  SetDirection(value);
  if (o.Find("finishType").GetInt(value, true)) SetFinishType(value);
  return true;
}

bool tvOpFinish::Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                           std::shared_ptr<tv::cl_net> net, Box3 box, MachineRegion* region,
                           Point origin, std::shared_ptr<tv::progress> progress) {
  // With a stand-alone progress object the rest can split and query it without null checks.
  if (!progress) progress = std::make_shared<tv::progress>();
  if (!m_enabled) {
    progress->Finish();
    return true;
  }
  SetDirty();
  progress->Split(3);
  // Each part's share of the bar as its share of the work.
  const PartCosts costs =
      m_tool ? estimatePartCosts(*m_tool, m_tolerance.ToMM(), m_stepover.ToMM(), m_stepdown.ToMM(),
                                 m_finishType != 1, m_direction == 2, box)
             : PartCosts();
  // With costs of 1, 3 and 1 the parallel part would get three fifths of the bar.
  tv::setProgressWeight(progress->Child(0), costs.waterline);
  tv::setProgressWeight(progress->Child(1), costs.parallel);
  tv::setProgressWeight(progress->Child(2), costs.pencil);

  if (!m_waterline->Calculate(target, net, box, region, origin, progress->Child(0))) return AbandonCalculation();
  // Cancelling is asked about separately after each part, so the next one is not started whatever
  // the part returned.
  if (progress->IsCancelled()) return AbandonCalculation();

  const auto parallelNode = progress->Child(1);
  if (m_finishType != 1) {
    if (!m_parallel->Calculate(target, net, box, region, origin, parallelNode)) return AbandonCalculation();
    if (progress->IsCancelled()) return AbandonCalculation();
  }
  // Finished even when type 1 skipped the part; under the equal-share fallback a third of the bar
  // would otherwise stay open.
  parallelNode->Finish();

  const auto pencilNode = progress->Child(2);
  if (!m_pencil->Calculate(target, net, box, region, origin, pencilNode)) return AbandonCalculation();
  if (progress->IsCancelled()) return AbandonCalculation();

  progress->MarkComplete();
  return EndCalculation(progress);
}

bool tvOpFinish::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  // Having nothing to write counts as success, and this is tested before the output pointer, so a
  // disabled operation accepts a null output.
  if (!m_enabled || !m_outputFlag) {
    if (progress) progress->Finish();
    return true;
  }
  if (!output) return false;
  const auto node = progress ? progress : std::make_shared<tv::progress>();
  node->Split(3);
  output->Comment("Finish Operation");
  // Stopping here or at a later part returns false, but what was written before that stays in the
  // output.
  if (!m_waterline->Output(output, node->Child(0)) || node->IsCancelled()) return false;
  if (!m_parallel->Output(output, node->Child(1)) || node->IsCancelled()) return false;
  if (!m_pencil->Output(output, node->Child(2)) || node->IsCancelled()) return false;
  node->Finish();
  return true;
}
