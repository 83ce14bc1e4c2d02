#pragma once
// Post: a post-processor definition in memory and the composition state of
// the G-code program written through it.
//
// A definition is ".con" text, one KEY = value entry per line; lines whose
// first non-blank character is ';' are comments. Its templates hold literal
// G-code with tokens such as "[X]" (the variable's text, once per change for a
// modal variable) or "[X|@]" (the variable's current value, always). The block
// builders pick a template, set variables and expand the tokens; the caller
// writes the returned block. Numbers are read and written with '.' whatever
// the process locale.
//
// Expansion inserts values in one pass: text that a token inserted (a file
// name, a tool description) is never scanned for tokens again, and bytes below
// 32 or above 127 in inserted texts become '_'.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "tolvane/PostVar.h"

class CTool;

class Post {
public:
  // The kind of the last move block; a block of another kind starts a run.
  enum BlockKind { kNone = 0, kRapid = 1, kFeed = 2, kRetract = 3, kPlunge = 4, kCwArc = 5, kCcwArc = 6 };

  Post();

  // Reads a definition file (UTF-8 path; '/' or '\\' separators as the system
  // takes them). True when it was read without an error; else GetError says why.
  bool Read(const std::wstring& path);
  // The same from a definition held in memory.
  bool ReadText(const std::string& text);
  // The message of the last failed read; empty after a successful one.
  const std::wstring& GetError() const { return m_error; }
  // Sets the error text (the output reports write failures through it).
  void SetError(const std::wstring& text) { m_error = text; }

  const std::string& GetDescription() const { return m_description; }
  const std::string& GetFileExtension() const { return m_fileExtension; }
  // Output unit: 1 millimetre, 0 inch. Only the UNITS key sets it; a definition
  // without UNITS writes millimetres.
  int GetUnits() const { return m_units; }
  bool SupportsRotaryAxis() const { return m_rotarySupported; }

  // Rebuilds the variable table and resets the settings of a definition.
  void SetDefaultVariables();
  // Replaces a table entry by a variable definition (the FORMAT key).
  bool DefineVariable(const std::string& definition);
  bool HasVariable(const std::string& name) const;
  // out := the variable's current value (0 for an unknown name); always true.
  bool GetVariable(const std::string& name, double& out) const;
  // The text of one "[N]" token; steps the line number.
  std::string LineNumberText();
  // Replaces the tokens of text in place. False when the text named variables
  // and every one came out empty, or a token named no variable.
  bool ExpandTextVariables(std::string& text);

  // Block builders; each returns the composed block and keeps it as the result.
  std::string RapidMoveText(double x, double y, double z);
  std::string FeedMoveText(double x, double y, double z);
  std::string RotaryMoveText(double angle);
  std::string PlungeText(double z);
  std::string RetractText();
  std::string ArcMoveText(double x, double y, double i, double j, bool counterClockwise);
  // Both CW_ARC_MOVE and CCW_ARC_MOVE are defined.
  bool HasArcTemplates() const;
  std::string StartText();
  std::string EndText();
  std::string SpindleSpeedText(int rpm);
  std::string ToolChangeText(const CTool& tool);
  std::string CommentText(const std::string& text);
  const std::string& GetResult() const { return m_result; }

  // Rates and positions, already in the post's unit.
  void SetFeedrate(double f);
  void SetPlungeRate(double f);
  void SetRapidRate(double f);
  void SetRetractHeight(double h);
  void SetHome(double x, double y, double z);
  void SetBounds(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax);
  void SetStockText(const std::string& text);
  void SetFileName(const std::wstring& name) { m_fileName = name; }
  void SetPathName(const std::wstring& folder) { m_pathName = folder; }

private:
  // One definition line; false (with the error text set) on an error.
  bool ReadLine(std::string line);
  bool ReadEntries(const std::string& text);
  void SetVar(const std::string& name, double value, bool force);
  PostVar& Var(const std::string& name);
  const std::string& FirstNonEmpty(std::initializer_list<const std::string*> templates) const;
  std::string Compose(const std::string& templ, bool dropWhenUnchanged);
  std::string LineError(const char* format) const;

  int m_blockKind = kNone;
  std::wstring m_error;
  std::string m_start, m_end;
  std::string m_result;
  bool m_rotarySupported = false;
  bool m_toolWritten = false;
  std::string m_toolApt, m_toolDescription;
  int32_t m_lineNumStart = 10, m_lineNumIncrement = 2, m_lineNumMaximum = 999999;
  int32_t m_lineCounter = -1;
  std::map<std::string, PostVar> m_vars;
  std::string m_toolChange, m_firstFeedMove, m_feedMove, m_rapidMove, m_firstRapidMove, m_retractMove,
      m_changeRpm;
  std::string m_firstCwArc, m_cwArc, m_firstCcwArc, m_ccwArc;
  std::string m_commentStart, m_commentEnd;
  bool m_commentsOn = false;
  std::string m_stockApt;
  std::string m_description, m_fileExtension;
  std::wstring m_fileName, m_pathName;
  double m_feedrate = 0, m_plungeRate = 0, m_rapidRate = 0;
  int32_t m_units = 1;
};

// Header scans of a definition file, used to list posts without reading them.
// Each needs the value in double quotes: KEY = "value" (text after the closing
// quote is allowed).
// DESCRIPTION; false when the file cannot be read or has none.
bool readPostDescription(const std::wstring& path, std::string& out);
// FILE_EXTENSION (letters, digits and underscores only); false when missing.
bool readPostExtension(const std::wstring& path, std::string& out);
// Every WARNING text followed by a line feed, in file order; empty when none.
std::string readPostWarnings(const std::wstring& path);
