/*
 * Holds a warning as text with "{}" holes and values in millimetres, and formats the values only
 * when Text is called, so one warning can be read in either unit.
 */
#include "camlib/OpWarning.h"

#include <cmath>

#include <fmt/format.h>

#include "tv/dimension.h"

namespace {

// A length in the unit asked for, without a "-0.000".
std::string number(double lengthMM, bool mm) {
  const double v = mm ? lengthMM : Dimension::MMToInch(lengthMM);
  const int decimals = mm ? 3 : 4;
  std::string text = fmt::format("{:.{}f}", v, decimals);
  // In mm the limit is 0.0005: -0.0003 would print as "-0.000" and loses its sign, while -0.0007
  // stays "-0.001".
  if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals) && text[0] == '-') text.erase(0, 1);
  return text;
}

std::string valueText(const OpWarning::Value& value, bool mm) {
  switch (value.kind) {
    case OpWarning::Value::Kind::Length:
      return number(value.mm, mm) + (mm ? " mm" : " in");
    case OpWarning::Value::Kind::Coordinate:
      return number(value.mm, mm);
    case OpWarning::Value::Kind::Places: {
      // Seven places print as the first five followed by " and 2 more".
      constexpr size_t kNamed = 5;
      std::string text;
      for (size_t i = 0; i < value.places.size() && i < kNamed; ++i)
        text += fmt::format("{}({}, {})", i ? ", " : "", number(value.places[i].x, mm), number(value.places[i].y, mm));
      if (value.places.size() > kNamed) text += fmt::format(" and {} more", value.places.size() - kNamed);
      return text;
    }
  }
  return std::string();
}

}  // namespace

OpWarning::Value OpWarning::Length(double mm) {
  Value v;
  v.kind = Value::Kind::Length;
  v.mm = mm;
  return v;
}

OpWarning::Value OpWarning::Coordinate(double mm) {
  Value v;
  v.kind = Value::Kind::Coordinate;
  v.mm = mm;
  return v;
}

OpWarning::Value OpWarning::Places(std::vector<Point2d> mm) {
  Value v;
  v.kind = Value::Kind::Places;
  v.places = std::move(mm);
  return v;
}

// Fills holes from left to right. With fewer values than holes, the remaining "{}" stay in the
// text; surplus values are ignored. Text that is not patterned is returned as it stands, braces
// included.
std::string OpWarning::Text(bool mm) const {
  if (!patterned_) return text_;
  std::string out;
  size_t next = 0;
  size_t at = 0;
  for (size_t hole = text_.find("{}"); hole != std::string::npos; hole = text_.find("{}", at)) {
    if (next >= values_.size()) break;
    out.append(text_, at, hole - at);
    out += valueText(values_[next++], mm);
    at = hole + 2;
  }
  out.append(text_, at, std::string::npos);
  return out;
}
