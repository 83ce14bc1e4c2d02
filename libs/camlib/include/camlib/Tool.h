#pragma once
// CTool: one milling cutter - its geometry, default cutting parameters, the
// units its numbers are kept in, an id and a free description.
//
// Invariants: every length and rate is stored in the tool's own units (`units`:
// 0 inch, 1 millimetre); switching units never converts the stored numbers.
// The kind (ball, end or bull mill) is derived from the corner radius and never
// stored. The JSON form always carries millimetres; the tool-units form and the
// legacy binary record carry the tool's own numbers. Every number printed into
// a text form uses '.' as the decimal mark whatever the process locale.

#include <cstdint>
#include <memory>
#include <string>

#include "tv/dimension.h"
#include "tv/json.h"

namespace tv {
class binary_file;
}
class drop_cutter;

class CTool {
public:
  CTool();
  CTool(const CTool&) = default;
  CTool& operator=(const CTool&) = default;
  ~CTool() = default;

  int GetToolNumber() const { return toolNumber; }
  void SetToolNumber(int n) { toolNumber = n < 0 ? 0 : n; }
  int GetRpm() const { return rpm; }
  void SetRpm(int r) { rpm = r < 0 ? 0 : r; }
  int GetNumFlutes() const { return numFlutes; }
  void SetNumFlutes(int n) { numFlutes = n; }

  double GetDiameter() const { return diameter; }
  double GetCornerRadius() const { return cornerRadius; }
  double GetFluteLength() const { return fluteLength; }
  double GetOverallLength() const { return overallLength; }
  double GetShaftDiameter() const { return shaftDiameter; }
  double GetTaperAngle() const { return taperAngle; }
  bool SetDiameter(double v) { diameter = v; return true; }
  bool SetCornerRadius(double v) { cornerRadius = v; return true; }
  bool SetFluteLength(double v) { fluteLength = v; return true; }
  bool SetOverallLength(double v) { overallLength = v; return true; }
  bool SetShaftDiameter(double v) { shaftDiameter = v; return true; }
  bool SetTaperAngle(double v) { taperAngle = v; return true; }

  // Lengths in millimetres, whatever the tool's units.
  double GetDiameterMM() const;
  double GetCornerRadiusMM() const;
  double GetFluteLengthMM() const;
  double GetOverallLengthMM() const;
  double GetShaftDiameterMM() const;
  void SetDiameterMM(double mm);
  void SetCornerRadiusMM(double mm);
  void SetFluteLengthMM(double mm);
  void SetOverallLengthMM(double mm);
  void SetShaftDiameterMM(double mm);
  // The diameter in the given units code.
  double GetDiameterIn(int unitsCode) const;
  // The widest radius, in mm, of the part of the cutter within `depth` mm of
  // its tip: what a 2-D cut of that depth must keep from a wall. The cutting
  // radius for an untapered cutter; for a tapered one the taper's radius at
  // that height, never beyond the shaft (the shaft above the flutes).
  double GetCuttingRadiusMM(double depth) const;

  // Rates and steps as lengths in tool units; the setters convert into them.
  Dimension GetFeedrate() const { return Dimension(units, feedrate); }
  Dimension GetPlungerate() const { return Dimension(units, plungerate); }
  Dimension GetStepover() const { return Dimension(units, stepover); }
  Dimension GetDepthPerPass() const { return Dimension(units, depthPerPass); }
  void SetFeedrate(const Dimension& d);
  void SetPlungerate(const Dimension& d);
  void SetStepover(const Dimension& d);
  void SetDepthPerPass(const Dimension& d);

  double GetStepoverPercent() const { return stepover / diameter * 100.0; }
  // p is held to 0.1..100 percent of the diameter.
  void SetStepoverPercent(double p);

  bool IsMetric() const { return units == 1; }
  void SetMetric(int unitsCode) { units = unitsCode == 1 ? 1 : 0; }
  void SetMetric(bool metric) { units = metric ? 1 : 0; }
  int GetUnits() const { return units; }

  bool GetAutomaticParameters() const { return automaticParameters; }
  void SetAutomaticParameters(bool on) { automaticParameters = on; }
  const std::wstring& GetDescription() const { return description; }
  void SetDescription(const std::wstring& text) { description = text; }
  std::string GetUuid() const { return uuid; }

  bool IsBallMill() const;
  bool IsEndMill() const;
  bool IsBullMill() const;
  bool IsValid() const;
  // The tool library's duplicate rule: number, units, flutes and geometry
  // within 0.0005 (shaft, parameters, id and description not compared).
  bool IsSameGeometry(const CTool& other) const;
  // The widest part in tool units: the shaft of a tapered tool, else the cutter.
  Dimension GetMaxDiameter() const;
  std::shared_ptr<CTool> Clone() const;

  // "Ball Mill", "End Mill" or "Bull Mill", translated.
  std::wstring GetTypeName() const;
  // e.g. "Bull 0.250 in, 0.030 in, #3".
  std::wstring GetShortDescription() const;
  // e.g. "Ball End Diameter=0.125, Length=1.000, Index=101".
  std::wstring GetLongDescription() const;
  // The APT "TOOL/MILL" statement in the given units.
  std::wstring GetAPTString(int unitsCode) const;

  json_value ToJSON() const;
  bool FromJSON(const json_value& v);
  json_value ToToolUnitsJSON() const;
  bool FromToolUnitsJSON(const json_value& v);

  // One 96-byte legacy record (see CToolLibrary::LoadLegacy for the layout).
  bool WriteBinary(tv::binary_file& file) const;
  // Reads one legacy record into this tool; true when every field was read.
  bool ReadBinary(tv::binary_file& file);

  // The drop cutter of this tool in the given units, radii grown by the offset.
  drop_cutter MakeCutter(int unitsCode, double radialOffset) const;

private:
  void NormaliseCornerRadius();

  int32_t toolNumber = 1;
  double diameter = 0.0;
  double cornerRadius = 0.0;
  double fluteLength = 0.0;
  double overallLength = 0.0;
  double shaftDiameter = 0.0;
  double taperAngle = 0.0;
  int32_t numFlutes = 2;
  int32_t rpm = 5000;
  double feedrate = 5.0;
  double plungerate = 5.0;
  double stepover = 0.01;
  double depthPerPass = 0.01;
  bool automaticParameters = true;
  int32_t units = 0;
  std::string uuid;
  std::wstring description;
};

// The user-interface translation of the tool's kind words. The application
// installs its catalogue lookup at start-up; until then words pass unchanged.
using ToolTextTranslator = std::wstring (*)(const std::wstring&);
void setToolTextTranslator(ToolTextTranslator translator);

// Taper geometry; angles in degrees. Each returns 0 outside its angle range
// (0 <= angle < 90, and 0 < angle < 90 for taperRadiusAtHeight). The ball and
// bull forms give the flank of a rounded tip, tangent to the corner at the
// taper angle (a ball's corner radius is its radius); each height form is
// the inverse of its radius form.
double taperHeightAtRadius(double tipRadius, double angle, double radius);
double taperRadiusAtHeight(double tipRadius, double angle, double height);
double taperBallHeightAtRadius(double ballRadius, double angle, double radius);
double taperBallRadiusAtHeight(double ballRadius, double angle, double height);
double taperBullHeightAtRadius(double cornerRadius, double cuttingRadius, double angle, double radius);
double taperBullRadiusAtHeight(double cornerRadius, double cuttingRadius, double angle, double height);

// Tool makers: each returns a new tool with a new id.
std::shared_ptr<CTool> makeTool();
std::shared_ptr<CTool> makeEndMill(int number, double diameter, double fluteLength, double shaftDiameter,
                                   double overallLength, int flutes);
std::shared_ptr<CTool> makeEndMillMM(int number, double diameter, double fluteLength, double shaftDiameter,
                                     double overallLength, int flutes);
std::shared_ptr<CTool> makeBallMill(int number, double diameter, double fluteLength, double shaftDiameter,
                                    double overallLength, int flutes);
std::shared_ptr<CTool> makeBallMillMM(int number, double diameter, double fluteLength, double shaftDiameter,
                                      double overallLength, int flutes);
std::shared_ptr<CTool> makeDefaultEndMill();
std::shared_ptr<CTool> makeDefaultCutoutTool();
std::shared_ptr<CTool> makeDefaultBallMill();
std::shared_ptr<CTool> makeDefaultTool102();
// A millimetre tool; kind 1 is a ball mill. A tapered tool takes the given
// diameter as its shaft, with a 0.025 mm tip and 10 mm of flutes.
std::shared_ptr<CTool> makeToolFromDescription(double diameter, double taperAngle, int number, int kind,
                                               int spindleSpeed);
