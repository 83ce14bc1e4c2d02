#pragma once
// PostVar: one number of a post processor (a coordinate, a feed, the spindle
// speed, the line number, a stock bound) with the text its value formats to.
//
// A variable is defined by text such as "[X|#|X|1.3]" or "[X|@| X|+1.2|-10]":
// "[" NAME "|" MODE "|" PREFIX "|" FORMAT ["|" SCALE] "]". MODE "@" (or empty)
// writes the value every time; "#" is modal and writes it only after a change.
// FORMAT is the flags, width and precision of a printf "%f" ("+01.3" and the
// like: an optional '+', leading zeros, one width digit, optionally '.' and one
// digit of decimals). SCALE multiplies the written number, never the stored
// value.
//
// Invariants: text is empty or the formatting of value * scale with the prefix
// and format of the moment it was made; modal comparisons use the unscaled
// value. The written number always uses '.' whatever the process locale.

#include <string>

class PostVar {
public:
  // No definition: formats like printf "%f", always written, nothing taken yet.
  PostVar();
  // From a definition text; throws the string "PostVar::PostVar() Error reading
  // format" (a const char*) when the text is not a valid definition.
  explicit PostVar(const std::string& definition);

  // Takes name, mode, prefix, format and scale from a definition and reformats
  // the kept value. On failure nothing changes and false is returned.
  bool ReadFormat(const std::string& definition);

  // Stores x and formats its text. A modal variable whose value did not change
  // gets an empty text unless force is true (or no value was ever set since
  // SetUnset).
  void SetValue(double x, bool force);
  // The text for one use in a block: a modal variable hands its text out once
  // after each change, an always variable every time.
  std::string Take();
  std::string Format(double x);        // SetValue(x, false), then Take
  std::string FormatAlways(double x);  // SetValue(x, true), then Take
  std::string Refresh();               // FormatAlways of the current value

  // Forgets that a value was set, so the next SetValue writes its text even
  // when the value equals the stored one.
  void SetUnset() { m_unset = true; }

  const std::string& GetName() const { return m_name; }
  double GetValue() const { return m_value; }
  const std::string& GetText() const { return m_text; }
  bool IsModal() const { return !m_always; }

  // "+"? "0"* digit ("." digit)?
  static bool ValidateNumFormat(const std::string& format);
  // [+-]? digits ("." digits)?
  static bool ValidateScale(const std::string& scale);

private:
  std::string m_text;
  std::string m_name;
  std::string m_prefix;
  std::string m_format;
  bool m_always = true;
  double m_scale = 1.0;
  double m_value = 0.0;
  bool m_taken = true;
  bool m_unset = false;
};

// Start-up check of PostVar formatting: definitions, modal rule, scaling and
// the '.' decimal mark. True when every expectation holds.
bool PostVarSelfTest();
