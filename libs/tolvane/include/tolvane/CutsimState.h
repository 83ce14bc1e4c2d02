#pragma once
// The cutter side of the cutting simulation: the cutter shapes that lower the
// cells of the stock grid, and CCutsim, the simulation state that owns the grid,
// keeps the current cutter and turns point and segment cuts into shapes.
//
// Heights only ever go down: a shape lowers a cell to its own lower surface and
// never raises it. Shapes are small values made on the stack for one cut.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tolvane/CutsimGrid.h"
#include "tv/Primitives.h"

// A flat end mill of radius R standing with its tip at T.
class endmill : public cut_tool_pixel {
public:
  endmill(const Point& tip, double radius) : T(tip), R(radius) {}
  bool Cut(Point& p) const override;
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override;

private:
  Point T;
  double R;
};

// A ball mill of radius R with its lowest point at T.
class ballmill : public cut_tool_pixel {
public:
  ballmill(const Point& tip, double radius) : T(tip), R(radius) {}
  bool Cut(Point& p) const override;
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override;

private:
  Point T;
  double R;
};

// The segment shapes keep A as the lower end of the move (the ends are swapped
// when needed); gradient is the climb from A to B per unit of XY length.

// A flat end mill swept from one tip position to another.
class endmill_segment : public cut_tool_pixel {
public:
  endmill_segment(const Point& from, const Point& to, double radius);
  bool Cut(Point& p) const override;
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override;

private:
  Point A, B;
  double R, R2;
  bool level, vertical;
  double gradient = 0;
};

// A ball mill swept from one tip position to another.
class ballmill_segment : public cut_tool_pixel {
public:
  ballmill_segment(const Point& from, const Point& to, double radius);
  bool Cut(Point& p) const override;
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override;

private:
  Point A, B;
  double R, R2;
  bool vertical, level;
  double cosAlpha = 0;  // XY length over 3-D length of the move
};

// A bull-nose mill (radius R, corner radius rho) swept between two tip
// positions; a segment of length 0 is the cutter standing at a point.
class bullmill_segment : public cut_tool_pixel {
public:
  bullmill_segment(const Point& from, const Point& to, double radius, double corner);
  bool Cut(Point& p) const override;
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override;

private:
  Point A, B;
  double R, rho, f;  // f = R - rho, the flat part's radius
  bool vertical;
  double gradient = 0;
};

// The conical flank of a tapered cutter swept along a move: it starts at radius
// r0, height hz above the tip, and reaches the shaft radius r1 a height L higher.
class taper_segment : public cut_tool_pixel {
public:
  taper_segment(const Point& from, const Point& to, double r0, double r1, double hz, double L);
  bool Cut(Point& p) const override;
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override;

private:
  Point A, B;  // the flank's start on the axis at both ends, A the lower
  double r0, r1, L;
  bool vertical, level;
  double gradient = 0;
};

// The simulation state: the stock grid, the current cutter and whether the
// grid changed since its mesh was last handed out. Used from one thread at a
// time; without a grid or a cutter every cut changes nothing and answers false.
class CCutsim {
public:
  // The cutter record: kind 0 flat, 2 ball, 3 bull-nose (anything else is flat).
  struct tool_t {
    int32_t kind = 0;
    double radius = 1.0;
    double cornerRadius = 0;
    double fluteLength = 0;  // kept with the record; no shape uses it
    double taperAngle = 0;   // degrees, 0..89; 0 = no taper
    double taperStartRadius = 0;
    double shaftRadius = 0;
    double taperLength = 0;
    double taperStartHeight = 0;

    // Fills the taper fields from the flank angle in degrees (held to 0..89)
    // and the shaft radius. Called for angles above 0.
    void SetTaper(double angleDegrees, double shaftRadius);
  };

  CCutsim();
  ~CCutsim();
  CCutsim(const CCutsim&) = delete;
  CCutsim& operator=(const CCutsim&) = delete;

  // Replaces the grid by a new one whose cells all stand at topZ, and forgets
  // the cutter. Always true (exhausted memory throws).
  bool Init(int32_t width, int32_t height, double cellSize, double topZ, double bottomZ,
            const Point& origin);
  void SetTool(const tool_t& tool);
  const tool_t& GetTool() const { return m_tool; }
  bool HasTool() const { return !m_noTool; }
  bool HasGrid() const { return m_grid != nullptr; }

  // Cuts one cell through to the bottom; does not mark the mesh as changed.
  void CutCell(int32_t column, int32_t row, int32_t index);
  // Applies the shape to the grid; true when a cell was lowered.
  bool ApplyTool(const cut_tool_pixel& shape, int32_t index);
  // The cutter standing at p (its tip), without the taper.
  bool CutPoint(const Point& p, int32_t index);
  // The cutter swept from one tip position to another, taper included.
  bool CutSegment(const Point& from, const Point& to, int32_t index);
  const Point& GetLastPosition() const { return m_lastPosition; }
  bool IsDirty() const { return m_dirty; }

  // Mesh requests: false without a grid, when nothing changed and not forced,
  // or when building the mesh failed (dirty then stays set).
  // Appends the reduced mesh of the stock.
  bool Render(std::vector<tri>& out, bool force);
  // Clear out first; on failure out is left empty.
  bool GetMergedTileMesh(std::vector<tri>& out, double margin, bool force);
  bool TriangulateAll(std::vector<tri>& out, double margin, bool force);
  // Hands out every tile's mesh whether anything changed or not.
  bool GetTileMeshes(std::vector<tri_mesh_ptr>& out, double margin,
                     int32_t unused);

  double GetMemoryMB() const;
  // These need a grid (tv::Exception without one).
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  double GetCellSize() const;
  double GetTopZ() const { return m_topZ; }
  double GetBottomZ() const { return m_bottomZ; }

  // Every cell, rows in order and columns in order within a row. An empty
  // callback throws std::bad_function_call.
  void ForEachCell(std::function<void(int32_t column, int32_t row, double z)> callback) const;
  void ForEachCellWithIndex(
      std::function<void(int32_t column, int32_t row, double z, int32_t index)> callback) const;
  std::vector<double> GetRemovedVolumes() const;

  CCutsimGrid* GetGrid() { return m_grid.get(); }
  const CCutsimGrid* GetGrid() const { return m_grid.get(); }

private:
  // Throws tv::Exception without a grid.
  const CCutsimGrid& RequireGrid() const;

  bool m_dirty = true;
  std::unique_ptr<CCutsimGrid> m_grid;
  double m_topZ = 0;
  double m_bottomZ = 0;
  bool m_noTool = true;
  tool_t m_tool;
  Point m_lastPosition;
};

CCutsim::tool_t makeEndTool(double radius, double fluteLength);
CCutsim::tool_t makeBallTool(double radius, double fluteLength);
CCutsim::tool_t makeBullTool(double radius, double cornerRadius, double fluteLength);
