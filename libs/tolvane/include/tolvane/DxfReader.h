#pragma once
// CDxfReader: reads the 2-D content of a DXF text drawing for extrusion.
//
// The whole file becomes a list of group-code pairs; the header variables give
// the units and the layer table the layers that are off or frozen, wherever in
// the file those sections stand; the ENTITIES section is collected per layer
// (points, and every line and curve flattened into a CPolyline). Blocks are
// read but never inserted. A fault in one entity is recorded in `errors` and
// reading goes on. Only what a CAD program shows of model space is read:
// entities in paper space or on hidden layers, polygon and polyface meshes,
// and every kind of entity that is not read (hatches, text, dimensions, 3-D
// faces, ... whatever its name) are left out and counted in `errors`.
// Coordinates stay in drawing units: `scale` only reports the factor to mm.

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

// One group-code pair of the file.
struct DxfGroup {
  int code = 0;        // the code line as a decimal integer (0 when it holds no number)
  int line = 0;        // 1-based line number of the code line
  double value = 0;    // the value line as a number for codes 10..51 and 70, else 0
  std::string text;    // the value line, trimmed
};

// The group list is consumed from the front while reading.
using DxfGroups = std::deque<DxfGroup>;

struct DxfCircle {
  Point centre;
  double radius = 0;
};

struct DxfEllipse {
  Point centre;
  double ratio = 0;   // minor / major axis
  double majorX = 0;  // major-axis end point, relative to the centre
  double majorY = 0;
  double start = 0;   // parameters, radians
  double end = 0;
};

struct DxfArc {
  Point centre;
  Point normal{0, 0, 1};  // extrusion direction
  double radius = 0;
  double start = 0;  // degrees, as read
  double end = 0;
};

// A layer of the result, a block, or the scratch record one entity reader fills.
struct DxfLayer {
  std::string name;   // block name (blocks only)
  std::string layer;  // layer name (code 8)
  std::vector<Point> points;
  std::vector<CPolyline> polylines;
  std::vector<DxfCircle> circles;
  std::vector<DxfEllipse> ellipses;
  std::vector<DxfArc> arcs;
  Point base;  // block base point
};

class CDxfReader {
public:
  // How far a flattened curve may lie from the true one, in millimetres.
  static constexpr double kCurveToleranceMM = 0.001;

  // Entity problems, "LINE <n>: <message>" (the bare message when no line is known).
  std::vector<std::wstring> errors;
  std::vector<DxfLayer> blocks;
  std::vector<DxfLayer> layers;  // in order of first appearance
  // Curve tolerance of the drawing, in drawing units: kCurveToleranceMM in the
  // unit the header names (taken as mm when it names none). Curves are
  // flattened within half of it (kFlattenShare), leaving the rest to the steps
  // that follow reading (joining and simplifying outlines, extrusion).
  double tolerance = kCurveToleranceMM;
  static constexpr double kFlattenShare = 0.5;
  double scale = 1.0;            // drawing units to millimetres, from the header
  bool metric = false;           // the header names a metric unit (mm, cm, dm, m, ...)
  bool unitsKnown = false;
  bool curvesAsPolylines;        // false keeps circles, arcs and ellipses as records

  explicit CDxfReader(bool curvesAsPolylines);

  // False only when the file cannot be opened. Drawings that are empty, not DXF,
  // binary, cut short or too large still return true, with a note in `errors`.
  bool ReadFile(const std::wstring& path);
  bool ReadFile(const std::string& utf8Path);

  bool UnitsKnown() const { return unitsKnown; }
  bool IsMetric() const { return metric; }
  const std::vector<DxfLayer>& GetLayers() const { return layers; }

  // Inner steps. Before the sections are read, the groups of the first HEADER
  // section go to ReadHeader, which takes the units from them, and those of
  // the first TABLES section to ReadLayerTable; ReadSections then reads the
  // sections in file order.
  void ReadHeader(const DxfGroups& groups);
  // Notes the layers that are off (negative colour, 62) or frozen (flag 1 of 70).
  void ReadLayerTable(const DxfGroups& groups);
  // Whether entities on the layer are hidden (names compare as CAD programs do,
  // ignoring ASCII case).
  bool IsHiddenLayer(const std::string& layer) const;
  // Reads one section; false when no group remains.
  bool ReadSections(DxfGroups& groups);
  // Both return false when the groups ran out before the section's ENDSEC.
  bool ReadEntities(DxfGroups& groups);
  bool ReadBlocks(DxfGroups& groups);

  // Entity readers: the entity's name group has been taken; each consumes the
  // entity's groups and fills the record.
  void ReadPoint(DxfGroups& groups, DxfLayer& record);
  void ReadLine(DxfGroups& groups, DxfLayer& record);
  void ReadInsert(DxfGroups& groups, DxfLayer& record);
  void ReadCircle(DxfGroups& groups, DxfLayer& record);
  void ReadArc(DxfGroups& groups, DxfLayer& record);
  void ReadEllipse(DxfGroups& groups, DxfLayer& record);
  void ReadSpline(DxfGroups& groups, DxfLayer& record);
  // An LWPOLYLINE (vertices inside it) when `lightweight`, else a POLYLINE (the
  // VERTEX entities after it are its vertices).
  void ReadPolyline(DxfGroups& groups, DxfLayer& record, bool lightweight);

  void AddError(const std::string& message, int line);

  // Points that flattened curves and polylines may take in one drawing beyond
  // the first kFreeCurvePointsPerEntity of each entity (which grow with the
  // file's size, as a perforated sheet's holes do); a drawing that needs more
  // is refused whole, with a note in `errors`. The free points count too
  // towards kMaxAllCurvePointsPerFile, so that a file of millions of small
  // circles cannot take the machine's memory either.
  static constexpr size_t kMaxCurvePointsPerFile = 5000000;
  static constexpr size_t kFreeCurvePointsPerEntity = 128;
  static constexpr size_t kMaxAllCurvePointsPerFile = 20000000;
  // Highest SPLINE degree read; a higher one refuses that spline.
  static constexpr int kMaxSplineDegree = 10;

private:
  void AddEntity(DxfLayer&& record);
  // Charges `count` points to the drawing's budget; false (and the drawing is
  // refused) once it is spent.
  bool SpendCurvePoints(size_t count);
  // Reads the first HEADER and TABLES sections, wherever they stand.
  void ReadHeaderAndTables(const DxfGroups& groups);
  // Whether an entity of this name, whose groups start the list, is left out
  // (and counted) rather than read.
  bool LeaveOut(const std::string& name, const DxfGroups& groups);
  // Whether an entity to be read, whose groups start the list, holds a value
  // that should be a number and is not a finite one ("0,5" with a decimal
  // comma, "inf", "nan", "1e999", "+-5"): it is left out, and named with its
  // line and the value, rather than read as the number the value starts with
  // or as 0.
  bool FaultyNumber(const std::string& name, const DxfGroups& groups);
  void ReportLeftOut();
  // Notes the entities an MTEXT holds as its own parts (the frames drawn
  // round its columns, the texts of its further columns), named by handle in
  // its extended data; they follow it in the file as entities of their own.
  void NoteTextParts(const DxfGroups& groups);
  // Whether the entity whose groups start the list is such a part of a text:
  // it is text, not drawing geometry, and is passed over with it.
  bool PartOfText(const DxfGroups& groups) const;
  size_t m_faultyNumbers = 0;  // values in the file that should be numbers and are not
  bool m_sawSection = false;
  int m_entityLine = 0;  // line of the entity being read, for its errors
  size_t m_paperSpaceEntities = 0;
  size_t m_hiddenLayerEntities = 0;
  size_t m_meshes = 0;  // polygon-mesh and polyface POLYLINEs
  // Kinds not read (hatches, text, dimensions, ... and names never seen) in
  // the order first met, with their counts; the index finds a kind's entry.
  std::vector<std::pair<std::string, size_t>> m_unreadKinds;
  std::unordered_map<std::string, size_t> m_unreadIndex;
  std::unordered_set<std::string> m_hiddenLayers;  // upper case
  std::unordered_set<std::string> m_textParts;     // handles, upper case
  size_t m_curvePoints = 0;
  size_t m_allCurvePoints = 0;  // free points included
  size_t m_entityAllowance = 0;  // free points left to the entity being read
  bool m_overBudget = false;
  std::unordered_map<std::string, size_t> m_layerIndex;  // layer name -> index in `layers`
};

// Group-list helpers.
// Moves the groups before the next code-0 group from the front of the list.
DxfGroups takeEntityGroups(DxfGroups& groups);
// The text of the first group with the code, as a number; false (out untouched) when absent.
bool findGroupValue(const DxfGroups& groups, int code, double& out);
bool findGroupText(const DxfGroups& groups, int code, std::string& out);
// Index of the first group at or after start whose text is exactly `text`, or -1.
int findGroupIndex(const DxfGroups& groups, const std::string& text, int start);

// Curve helpers.
// Appends the points strictly between `from` and `to` of the arc given by the
// bulge (tangent of a quarter of the included angle, positive counter-clockwise),
// so that no chord strays more than `tolerance` from the arc.
void appendBulgeArc(CPolyline& polyline, const Point& from, const Point& to, double bulge,
                    double tolerance);
// The DXF arbitrary axis algorithm: the X and Y axes of the plane with normal n.
std::pair<Point, Point> arbitraryAxis(const Point& normal);
// Cox-de Boor basis values of the given degree at u over the knots (one per knot).
std::vector<double> splineBasis(double u, int degree, const std::vector<double>& knots);
// The rational B-spline point at u; false when no basis function carries weight there.
bool splinePoint(double u, int degree, const std::vector<double>& knots,
                 const std::vector<double>& weights, const std::vector<double>& xs,
                 const std::vector<double>& ys, double& x, double& y);
