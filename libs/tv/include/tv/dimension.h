#pragma once
// Dimension: a length with its unit (0 inch, 1 millimetre), or unset.
//
// Invariants: units_ is always 0 or 1 (any other code given to a constructor
// becomes the process-wide default unit); val_ is the value in its own unit,
// or TV_UNSET_VALUE when the length is not set. Conversions multiply by 25.4
// or by 0.03937007874015748 and never divide, so there-and-back need not give
// the same bits. Comparisons are exact, on inch values.

#include <cstdint>
#include <iosfwd>
#include <string>

// Marks a length that is not set; orders below every other finite length.
#define TV_UNSET_VALUE (-1.23432101234321e+308)

class Dimension {
public:
  Dimension();
  Dimension(int units, double value);
  Dimension(double value);  // NOLINT: a bare value takes the default unit
  Dimension(const Dimension&) = default;
  Dimension& operator=(const Dimension&) = default;
  ~Dimension() = default;

  static Dimension FromMM(double x);
  static Dimension FromInch(double x);
  static Dimension Zero();

  bool IsSet() const { return val_ != TV_UNSET_VALUE; }
  bool IsInch() const { return units_ == 0; }
  bool IsMM() const { return units_ == 1; }
  int32_t GetUnits() const { return units_; }
  double Value() const { return val_; }
  double ToMM() const;
  double ToInch() const;
  double ValueIn(bool mm) const;
  double ValueInUnitsOf(const Dimension& target) const;

  void SetValue(double x) { val_ = x; }
  Dimension& SetMM(double x);
  Dimension& SetInch(double x);
  void ConvertToMM();
  void ConvertToInch();
  void ConvertUnits(bool mm);
  void ConvertUnits(const Dimension& other);
  Dimension& ConvertToMMIf(bool flag);
  Dimension& ConvertToInchIf(bool flag);

  // The unit of every Dimension made without one: inch when inch is true,
  // millimetres otherwise.
  static void SetDefaultUnits(bool inch);

  // Arithmetic: this length must be set; the right-hand length is taken in
  // this length's unit and the result keeps it.
  Dimension operator+(const Dimension& other) const;
  Dimension operator-(const Dimension& other) const;
  Dimension operator*(const Dimension& other) const;
  Dimension& operator+=(const Dimension& other);
  double Ratio(const Dimension& other) const;
  Dimension operator*(double f) const;
  Dimension operator/(double f) const;

  bool operator==(const Dimension& other) const { return ToInch() == other.ToInch(); }
  bool operator!=(const Dimension& other) const { return ToInch() != other.ToInch(); }
  bool operator<(const Dimension& other) const { return ToInch() < other.ToInch(); }
  bool operator>(const Dimension& other) const { return ToInch() > other.ToInch(); }
  bool operator<=(const Dimension& other) const { return ToInch() <= other.ToInch(); }
  bool operator>=(const Dimension& other) const { return ToInch() >= other.ToInch(); }
  // Both must be set; true when the difference is strictly below tol (in this
  // length's unit).
  bool ApproxEqual(const Dimension& other, double tol) const;

  static double InchToMM(double x) { return x * 25.4; }
  static double MMToInch(double x) { return x * 0.03937007874015748; }
  static double ConvertValue(double x, int fromUnits, int toUnits);

  // Text such as "25.400 mm" or "1 in"; decimals < 0 prints four decimals
  // without rounding first. Never prints a negative zero. Must be set.
  std::string ToString(int decimals, bool withUnit) const;
  std::wstring ToWString(int decimals, bool withUnit) const;

  // Parses "<number>[ ][in|inch|mm]" with '.' or ',' as the decimal point and
  // white space around it. A missing unit is accepted only when
  // allowDefaultUnits is true and keeps this length's unit. Returns false and
  // leaves the object unchanged on any other text.
  bool FromString(const std::string& text, bool allowDefaultUnits);
  bool FromString(const std::wstring& text, bool allowDefaultUnits);

private:
  int32_t units_;
  double val_;
};

// Writes ToString(2, true).
std::ostream& operator<<(std::ostream& os, const Dimension& d);

// True for a number with '.' and a unit (in, inch or mm in the listed cases),
// nothing around it, such as "2.5mm" or "1 in".
bool isDimensionText(const std::string& text);
