#pragma once
// The stock: the block of raw material the part is cut from, in millimetres.
//
// Stocks are shared through std::shared_ptr and treated as values: every move,
// scale, refit or re-centre returns a new stock, so a stock held by a setup or
// an undo record never changes under its holder. CRectStock, an axis-aligned
// box, is the only kind.

#include <memory>
#include <string>
#include <vector>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"
#include "tv/json.h"

class CStock {
public:
  virtual ~CStock();

  // Bounds in world coordinates, made of the single-precision surface vertices.
  virtual Box3 GetBounds() const = 0;
  // The box the stock was made from, in double precision; for a block with a
  // side of zero thickness too (its GetBounds is empty). What the job file keeps.
  virtual Box3 GetStoredBox() const = 0;
  // Bounds in the coordinates of the frame.
  virtual Box3 GetBoundsInFrame(RigidTransform frame) const = 0;
  virtual std::shared_ptr<CStock> Translated(const Point& offset) const = 0;
  virtual std::shared_ptr<CStock> ScaledAboutCenter(double sx, double sy, double sz) const = 0;
  // Scaled about the origin.
  virtual std::shared_ptr<CStock> Scaled(double sx, double sy, double sz) const = 0;
  // A new stock of this kind filling the box; this stock is not read.
  virtual std::shared_ptr<CStock> FromBox(Box3 box) const = 0;
  // Same size, centred on the box's centre.
  virtual std::shared_ptr<CStock> CenteredAt(Box3 box) const = 0;
  // Same X and Y; the bottom placed offset below the bottom of the box.
  virtual std::shared_ptr<CStock> TopAt(Box3 box, double offset) const = 0;
  // "STOCK/BLOCK, ..." with '.' as the decimal mark whatever the locale.
  virtual std::string GetAPTString(RigidTransform frame, int fromUnits, int toUnits) const = 0;
  virtual std::wstring Description() const = 0;
  // True when every surface vertex in the frame lies strictly below z.
  virtual bool IsBelowZ(double z, const SetupTransform& frame) const = 0;
  // Unit code 0 gives inches (corners times 25.4), any other value millimetres.
  virtual json_value ToJSON(int unitsFlag) const = 0;
  virtual bool Equals(std::shared_ptr<CStock> other) const = 0;
  // The surface as twelve outward-facing triangles in the frame's coordinates.
  virtual std::vector<CFace2> GetCorners(RigidTransform frame) const = 0;
};

// An axis-aligned block from min to max. Built from a valid box or through
// makeRectStock it has min <= max on every axis. A block with an extent within
// 1e-8 of zero is degenerate: no surface, empty bounds, below every height.
class CRectStock : public CStock {
public:
  Point min;
  Point max;

  // The box's corners; an invalid box gives the zero stock.
  explicit CRectStock(const Box3& box);
  CRectStock(const CRectStock&) = default;
  CRectStock& operator=(const CRectStock&) = default;
  ~CRectStock() override = default;

  Box3 GetBounds() const override;
  Box3 GetStoredBox() const override { return Box3(min, max); }
  Box3 GetBoundsInFrame(RigidTransform frame) const override;
  std::shared_ptr<CStock> Translated(const Point& offset) const override;
  std::shared_ptr<CStock> ScaledAboutCenter(double sx, double sy, double sz) const override;
  std::shared_ptr<CStock> Scaled(double sx, double sy, double sz) const override;
  std::shared_ptr<CStock> FromBox(Box3 box) const override;
  std::shared_ptr<CStock> CenteredAt(Box3 box) const override;
  std::shared_ptr<CStock> TopAt(Box3 box, double offset) const override;
  std::string GetAPTString(RigidTransform frame, int fromUnits, int toUnits) const override;
  // No stock kind has a description: always throws tv::Exception.
  std::wstring Description() const override;
  bool IsBelowZ(double z, const SetupTransform& frame) const override;
  json_value ToJSON(int unitsFlag) const override;
  // Another CRectStock with both corners equal within 1e-5.
  bool Equals(std::shared_ptr<CStock> other) const override;
  std::vector<CFace2> GetCorners(RigidTransform frame) const override;

  Point GetCenter() const { return (min + max) / 2; }
  double SizeX() const { return max.x - min.x; }
  double SizeY() const { return max.y - min.y; }
  double SizeZ() const { return max.z - min.z; }
  // In place: moves the block so that its centre is p, keeping its size.
  void SetCenter(const Point& p);
  // Top height inside the XY rectangle (edges included), bottom height outside.
  double HeightAt(double x, double y) const;
  // In place: swaps the coordinates of any axis whose min exceeds its max.
  void Normalize();
};

// A block spanned by two corners given in any order.
std::shared_ptr<CStock> makeRectStock(const Point& a, const Point& b);
