#pragma once
// CPostOutput: the output that turns a toolpath into a G-code program through
// a post-processor definition (Post). Every call becomes a block composed from
// the definition's templates; blocks go to the in-memory text and, when a file
// is open, to the file with "\n" line ends.
//
// Lengths and rates arrive in the job unit (SetUnits) and are converted to the
// post's unit before they reach the Post; spindle speeds, tool numbers and
// rotary angles are not converted. Arcs without arc templates become feed
// moves within the arc tolerance, measured in the job unit.
//
// A tool change written by SetTool is followed by a retract before the next
// move or comment, even where Z has not changed in program terms: the new
// tool's length offset can put its tip below where the last tool stood.
//
// Lifecycle: construct, load a definition, open (file or string), send moves,
// Close. Move calls do nothing while closed. One output serves one program and
// is used by one thread at a time.

#include <cstdio>
#include <memory>
#include <string>

#include "camlib/Output.h"
#include "tolvane/Post.h"
#include "tv/dimension.h"

class CPostOutput : public COutput {
public:
  explicit CPostOutput(const Dimension& arcTolerance);
  ~CPostOutput() override;
  CPostOutput(const CPostOutput&) = delete;
  CPostOutput& operator=(const CPostOutput&) = delete;

  // Reads the definition; true on success (a failure never clears an earlier
  // successful load). GetError gives the message.
  bool LoadFromFile(const std::wstring& path);
  bool LoadFromString(const std::string& text);
  bool IsLoaded() const { return m_loaded; }
  const std::string& GetDescription() const { return m_post.GetDescription(); }
  const std::string& GetFileExtension() const { return m_post.GetFileExtension(); }
  const std::wstring& GetError() const { return m_post.GetError(); }

  // The unit (1 millimetre, 0 inch) of every length and rate handed in;
  // millimetres until set.
  void SetUnits(int unit) { m_jobUnit = unit; }
  void SetHomePosition(const Point& p);
  // The post's output unit.
  int GetUnits() const { return m_post.GetUnits(); }
  const std::wstring& GetOutputPath() const { return m_outputPath; }

  // Opens without a file: blocks reach only the in-memory text.
  void OpenString();
  // Creates or truncates the G-code file. False (and closed, no file made)
  // when the last load failed or nothing was loaded, or the file cannot be
  // created. FILENAME and PATHNAME come from the path, split at its last '/'
  // or '\\'.
  bool OpenFile(const std::wstring& path);
  // Writes the end block and closes the file. False when a block could not be
  // written to the file or the file could not be completed; GetError then
  // says so.
  bool Close();
  bool IsOpen() const { return m_open; }
  // Everything written since the last open.
  const std::string& GetText() const { return m_text; }

  void Retract() override;
  void Plunge(double z) override;
  void Rapid(const Point& p) override;
  void XYRapid(const Point& p) override;
  void RapidZ(double z) override;
  void LinearTo(const Point& p) override;
  void ArcXY(const Point& centre, const Point& start, const Point& end, bool counterClockwise) override;
  void RotaryMove(double angle) override;
  void SetSpindleSpeed(int rpm) override;
  bool IsRotaryAxisSigned() const override;
  void SetPlungeRate(double rate) override;
  void SetRapidRate(double rate) override;
  void SetFeedrate(double rate) override;
  void SetRetractHeight(double z) override;
  double GetRetractHeight() const override { return m_retractHeight; }
  bool SetTool(std::shared_ptr<CTool> tool) override;
  using COutput::Comment;
  bool Comment(const char* text) override;
  // In the post's unit: three decimals for millimetres, four for inches.
  std::string LengthText(double length) const override;
  void SetBounds(const Point& min, const Point& max) override;
  bool SetStock(RigidTransform frame, std::shared_ptr<CStock> stock) override;
  bool Begin() override;
  bool WantsHeader() const override { return true; }

private:
  double Conv(double v) const;
  void Write(const std::string& block);
  // Writes the retract that a tool change still owes.
  void RetractAfterToolChange();

  Post m_post;
  bool m_open = false;
  std::FILE* m_file = nullptr;
  bool m_writeFailed = false;
  double m_retractHeight = 0;
  bool m_loaded = false;
  bool m_definitionOk = false;  // the last load succeeded
  int m_jobUnit = 1;
  std::shared_ptr<CTool> m_tool;
  bool m_retractDue = false;  // a tool change was written and no retract since
  std::wstring m_outputPath;
  Dimension m_arcTolerance;
  std::string m_text;
};
