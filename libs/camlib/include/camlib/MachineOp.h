#pragma once
// The toolpath operation framework.
//
// Every toolpath operation of a job derives from CMachineOp: the base keeps the
// operation's id (a "MOP" unique id, shared by the copies of one operation in
// several setups), the user's description and the dirty flag (true while the
// computed moves are stale). Each concrete class keeps its own parameters
// (tool, rates, tolerance, rpm, enabled and output flags, move list) and
// implements the virtual operations below.
//
// Classes register a creator under their type key (CMachineOpRegistrar, a
// static object); operations are then created by type name or from their JSON
// object, whose "type" member holds the key. JSON lengths are millimetre
// numbers whatever the unit of the stored Dimension.
//
// Operations are created, edited, calculated and written on one thread at a
// time; the registry is filled during static initialisation and read after.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineRegion.h"
#include "camlib/Move.h"
#include "camlib/OpWarning.h"
#include "camlib/cl.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "tv/dimension.h"
#include "tv/json.h"

class COutput;
class CTool;

namespace tv {
class progress;
class cl_net;
}  // namespace tv

namespace cam {
class DropCutterTarget;
}

// Smallest tolerance an operation keeps, in millimetres.
double GetMinimumTolerance();

// User-interface translation of display names and progress labels. The
// application installs its catalogue lookup at start-up; until then texts pass
// unchanged.
using MachineOpTextTranslator = std::wstring (*)(const std::wstring&);
void setMachineOpTextTranslator(MachineOpTextTranslator translator);
std::wstring translateMachineOpText(const std::wstring& text);

class CMachineOp {
public:
  using Creator = std::function<std::shared_ptr<CMachineOp>()>;

  // A new id ("MOP"), empty description, dirty.
  CMachineOp();
  CMachineOp(const CMachineOp&) = default;
  CMachineOp& operator=(const CMachineOp&) = default;
  virtual ~CMachineOp();

  // Writes the header comment and every move; nothing (and true) when the
  // operation is disabled or its output flag is off; false when the progress
  // reports cancellation between two moves.
  virtual bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) = 0;
  // Translated name of the operation's kind.
  virtual std::wstring GetDisplayName() const = 0;
  // Empties the move list (some classes also set dirty).
  virtual void Invalidate() = 0;
  void GetToolInto(std::shared_ptr<CTool>& tool) const;
  virtual std::shared_ptr<CTool> GetTool() const = 0;
  // Stores a non-empty tool and copies its rpm; sets dirty in every case.
  virtual void SetTool(std::shared_ptr<CTool> tool) = 0;
  virtual int GetRpm() const = 0;
  virtual void SetRpm(int rpm) = 0;
  // A new object of the same class with every field copied (uuid too), then
  // invalidated.
  virtual std::shared_ptr<CMachineOp> Clone() const = 0;
  virtual Dimension GetFeedrate() const = 0;
  virtual void SetFeedrate(Dimension feedrate) = 0;
  void SetFeedrateMM(double feedrate);
  virtual Dimension GetPlungerate() const = 0;
  virtual void SetPlungerate(Dimension plungerate) = 0;
  void SetPlungerateMM(double plungerate);
  virtual Dimension GetTolerance() const = 0;
  // Raises the value to GetMinimumTolerance millimetres, stores it, sets dirty.
  virtual void SetTolerance(Dimension tolerance) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetOutputFlag(bool output) = 0;
  virtual bool GetOutputFlag() const = 0;
  virtual bool GetFlag() const = 0;
  // Key under which the application keeps this class's default parameters.
  virtual std::string GetDefaultsKey() const = 0;
  virtual json_value ToJSON() const = 0;
  // Reads the object back; false when a required key failed (values that
  // were read are kept).
  virtual bool FromJSON(const json_value& value) = 0;
  virtual std::string GetTypeKey() const = 0;
  // True when Calculate needs the model's drop-cutter geometry.
  virtual bool UsesModelGeometry() const = 0;
  // What the last calculation could not cut as asked (material it leaves, a
  // cut wider than asked, passes that cut nothing), one text each with the
  // places, for the user to read, with lengths in millimetres (mm true) or
  // inches. Emptied by the next calculation.
  std::vector<std::string> GetWarnings(bool mm = true) const;
  const std::vector<OpWarning>& GetWarningList() const { return m_warnings; }
  // True when the program writes no cutting move (no feed along a line or an
  // arc, no drilling feed down into a hole), as after a calculation that found
  // nothing to cut. Every kind of operation is judged by this one count.
  bool CutsNothing();

  std::string GetUuid() const { return m_uuid; }
  // A text shorter than 6 characters is replaced by a new "MOP" id.
  void SetUuid(const std::string& uuid);
  void NewUuid() { SetUuid(std::string()); }
  // The description, or the display name when there is none.
  std::wstring GetDescription() const;
  void SetDescription(const std::wstring& description) { m_description = description; }
  bool IsDirty() const { return m_dirty; }
  void SetDirty() { m_dirty = true; }
  void ClearDirty() { m_dirty = false; }

  // Registry. A second registration of a name replaces the first.
  static void RegisterType(const std::string& typeName, Creator creator);
  // A new operation of the class registered under the exact name; empty when
  // none is.
  static std::shared_ptr<CMachineOp> CreateByType(const std::string& typeName);
  // Creates the operation named by the object's "type" text and lets it read
  // the object; empty when the type is unknown or the read fails.
  static std::shared_ptr<CMachineOp> CreateFromJSON(const json_value& value);

  // Ends a calculation that stopped short or failed: no moves, dirty; false.
  bool AbandonCalculation();

protected:
  // The shared body of Output: see Output above. The label is translated here.
  static bool OutputMoves(COutput* output, const std::shared_ptr<tv::progress>& progress,
                          bool enabled, bool outputFlag, const std::wstring& label,
                          const std::string& headerComment, const MoveList& moves);

  // A copy of this object as class T (its copy constructor), invalidated.
  template <class T>
  std::shared_ptr<CMachineOp> CloneAs() const {
    auto copy = std::make_shared<T>(static_cast<const T&>(*this));
    copy->Invalidate();
    return copy;
  }

  // The tolerance SetTolerance stores: at least GetMinimumTolerance mm.
  static Dimension ClampTolerance(const Dimension& tolerance);

  // Writes the keys every class shares: "type", "uuid", "description",
  // "enabled", "rpm", "tolerance", "plungerate", "feedrate" (unless
  // withFeedrate is false) and "tool" when a tool is set.
  void WriteCommonJSON(json_value& object, bool withFeedrate = true) const;
  // Reads a millimetre length; false, with out unchanged, when the key is
  // absent or not a number (with convert, integers, booleans and numeric
  // text count as numbers too).
  static bool ReadLengthMM(const json_value& object, const char* key, Dimension& out,
                           bool convert = false);
  // Reads "uuid" (through SetUuid) and "description" (stored when not empty).
  void ReadIdentityJSON(const json_value& object);
  // A new tool read from the "tool" object; empty when there is none.
  static std::shared_ptr<CTool> ReadToolJSON(const json_value& object);

  // Ends a calculation that reached its end: when its progress was cancelled
  // on the way the moves are partial, so they are dropped and the operation
  // stays dirty (false); otherwise the moves are current (true).
  bool EndCalculation(const std::shared_ptr<tv::progress>& progress);
  // Empties the warnings at the start of a calculation whose moves are given
  // from origin (program zero, in model coordinates).
  void StartWarnings(const Point& origin);
  // Records a warning of the current calculation and logs it (in
  // millimetres) after the operation's name.
  void Warn(OpWarning warning);
  void Warn(const std::string& text) { Warn(OpWarning(text)); }
  // Places given in model coordinates, as a warning's value in the
  // coordinates the program uses (from the origin of StartWarnings): every
  // warning names its places through this.
  OpWarning::Value ListLocations(const std::vector<Point2d>& places) const;

  std::vector<OpWarning> m_warnings;  // of the last calculation

private:
  Point m_warningOrigin{0, 0, 0};
  std::string m_uuid;
  std::wstring m_description;
  bool m_dirty = true;
};

// Registers class T under a type key when constructed; one static object per
// operation class.
template <class T>
class CMachineOpRegistrar {
public:
  explicit CMachineOpRegistrar(const char* typeKey) {
    CMachineOp::RegisterType(typeKey, [] { return std::shared_ptr<CMachineOp>(std::make_shared<T>()); });
  }
};

// Base of the model-driven operations.
class CMachineOp3D : public CMachineOp {
public:
  bool UsesModelGeometry() const override { return true; }
  // Computes the move list on the setup's drop-cutter geometry and net, inside
  // the machining box and region, relative to the setup origin. Sets dirty at
  // its start and clears it when it reaches its end uncancelled; true on
  // success. A calculation that fails or is cancelled keeps no moves.
  virtual bool Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                         std::shared_ptr<tv::cl_net> net, Box3 box, MachineRegion* region,
                         Point origin, std::shared_ptr<tv::progress> progress) = 0;
  // Copies the region into the operation's own region; sets dirty; true.
  virtual bool SetRegion(const MachineRegion& region);
  // Empties the operation's own region; sets dirty.
  virtual void ClearRegion();
  const MachineRegion& GetRegion() const { return m_region; }

  // Empties the warnings before a calculation; places in later warnings are
  // given from `origin`.
  void ClearWarnings(const Point& origin) { StartWarnings(origin); }
  // Says the last calculation cuts nothing; `why` (a "{}" for each value)
  // ends the sentence where the reason is known, and is empty otherwise.
  void WarnNothingCut(const std::string& why, std::vector<OpWarning::Value> values);
  // The operation's own reason for cutting nothing, in WarnNothingCut's form,
  // where its last calculation knows one; false otherwise.
  virtual bool WhyNothingCut(std::string& why, std::vector<OpWarning::Value>& values) const {
    (void)why, (void)values;
    return false;
  }

protected:
  // A copy of this object as class T (its copy constructor) that is a new
  // operation: a new id, no description and no region of its own; dirty when
  // the region it drops had boundaries.
  template <class T>
  std::shared_ptr<CMachineOp> CloneAsNewOperation() const {
    auto copy = std::make_shared<T>(static_cast<const T&>(*this));
    copy->NewUuid();
    copy->SetDescription(L"");
    if (copy->m_region.HasBoundaries()) copy->SetDirty();
    copy->m_region.Clear();
    return copy;
  }

  MachineRegion m_region;
};

// One contour picked for a 2-D operation: the path as chosen, its last offset,
// the id of the model feature it came from and whether the offset side is
// flipped.
class CContourRef {
public:
  CContourRef() = default;
  explicit CContourRef(const CPolylinef& path) : m_path(path) {}

  const CPolylinef& GetPath() const { return m_path; }
  // The loops of the last Offset (none when the contour is too small).
  const std::vector<CPolylinef>& GetOffsetPath() const { return m_offsetPath; }
  const std::string& GetUuid() const { return m_uuid; }
  void SetUuid(const std::string& uuid) { m_uuid = uuid; }
  bool GetFlip() const { return m_flip; }
  void SetFlip(bool flip) { m_flip = flip; }

  // {"path": [points], "uuid": text, "flip": bool}; the offset path is not stored.
  json_value ToJSON() const;
  // True only when "path" is an array, "uuid" text and "flip" a bool (numbers
  // count, non-zero true).
  bool FromJSON(const json_value& value);
  // Replaces the offset loops by the path offset inwards by d (by -d, that is
  // outwards, when flipped), within the tolerance (mm; see the tolerance form of
  // clipper_poly2::Inset): a slot as wide as twice d, within the tolerance,
  // gives a thin loop along its centre line.
  // Stops with no offset path once `node` (when given) is cancelled.
  void Offset(double distance, double tolerance = GetMinimumTolerance(), tv::progress* node = nullptr);

private:
  CPolylinef m_path;
  std::vector<CPolylinef> m_offsetPath;
  std::string m_uuid;
  bool m_flip = false;
};

// Base of the operations driven by the stock and picked contours.
class CMachineOp2D : public CMachineOp {
public:
  bool UsesModelGeometry() const override { return false; }
  virtual bool Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) = 0;
  // True for an operation that works on the stock's own sides: the setup then
  // gives it the stock's outline instead of the box grown by the machine margin.
  virtual bool MeasuredFromStock() const { return false; }
  virtual void AddContour(const CContourRef& contour) = 0;
  virtual const std::vector<CContourRef>& GetContours() const = 0;
  virtual void ClearContours() = 0;
  // Base: the value is ignored and 0 inch is answered.
  virtual void SetStepdown(Dimension stepdown);
  virtual void SetStepdownMM(double stepdown);
  virtual Dimension GetStepdown() const;
  virtual void SetStepover(Dimension stepover);
  virtual void SetStepoverMM(double stepover);
  virtual Dimension GetStepover() const;
};

// The state of one 3-D calculation, read by the path linkers.
struct MachiningContext {
  std::shared_ptr<cam::DropCutterTarget> target;
  const MachineRegion* region = nullptr;  // the setup's region, not owned
  Point origin{0, 0, 0};
  double tolerance = 0.01;  // mm
  double floorZ = 0;        // lowest height of the calculation
  double topZ = 0;          // highest height of the calculation
  double simplifyTolerance = 0;
  drop_cutter cutter;
  double linkingTolerance = 0;
  double step = 0;
};

// The cutting area of an operation: the union of the setup's boundary loops,
// intersected with the union of the operation's boundary loops when it has
// any, minus the exclusion loops of both. Outer loops are appended to
// boundaries, holes to exclusions. A setup without boundary loops gives nothing.
void combineMachineRegions(const MachineRegion& setupRegion, const MachineRegion& opRegion,
                           std::vector<CPolyline>& boundaries, std::vector<CPolyline>& exclusions,
                           const std::shared_ptr<tv::progress>& progress);

// Direction 1 reads (op = CreateFromJSON of the value), any other writes the
// operation's JSON into the value. True when op is non-empty afterwards.
bool serializeMachineOps(json_value& value, int direction, std::shared_ptr<CMachineOp>& op);
