#pragma once
// One warning of a toolpath calculation, shown in the user's length unit.
//
// A warning is made while the operation calculates, but read later, in
// whatever unit the user then shows lengths in. So it keeps its lengths in
// millimetres beside its text and writes them out only when asked: the text
// holds a "{}" for each value, in order. A stand-alone length names its unit
// ("1.588 mm", "0.0625 in"); coordinates and places are bare numbers in the
// same unit, which the window listing the warnings names once. Millimetres get
// three decimals, inches four.

#include <string>
#include <vector>

#include "tv/Primitives.h"

class OpWarning {
public:
  // What goes in place of one "{}".
  struct Value {
    enum class Kind { Length, Coordinate, Places };
    Kind kind = Kind::Length;
    double mm = 0;                // Length, Coordinate
    std::vector<Point2d> places;  // Places, in millimetres
  };

  OpWarning() = default;
  // A warning without lengths: the text as it stands (braces and all).
  explicit OpWarning(std::string text) : text_(std::move(text)) {}
  // A text with one "{}" per value; a "{}" without a value stays as it is.
  OpWarning(std::string pattern, std::vector<Value> values)
      : text_(std::move(pattern)), values_(std::move(values)), patterned_(true) {}

  // A length with its unit.
  static Value Length(double mm);
  // A coordinate (a height, one axis) without a unit.
  static Value Coordinate(double mm);
  // "(x, y)" pairs without a unit: the first five, then how many more.
  static Value Places(std::vector<Point2d> mm);

  // The text with its lengths in millimetres (mm true) or inches.
  std::string Text(bool mm) const;
  const std::vector<Value>& Values() const { return values_; }

private:
  std::string text_;
  std::vector<Value> values_;
  bool patterned_ = false;
};
