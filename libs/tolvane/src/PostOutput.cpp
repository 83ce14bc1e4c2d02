/*
 * Turns toolpath moves, tool changes and settings given in the job unit into G-code blocks,
 * gathered in m_text and also in a file when one is open. Lengths pass through Conv into the unit
 * of m_post, which formats the blocks, and Write sends the text out. A definition has to load
 * before OpenFile can create a file, and Close adds the end block and reports write failures.
 * Moves are dropped while m_open is false. A tool change leaves a retract pending, which the next
 * move or comment writes first.
 */
#include "tolvane/PostOutput.h"

#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "tv/str.h"

CPostOutput::CPostOutput(const Dimension& arcTolerance) : m_arcTolerance(arcTolerance) {}

CPostOutput::~CPostOutput() {
  // The caller closes the output (which writes the end block); a file left
  // open is still released.
  if (m_file != nullptr) std::fclose(m_file);
}

bool CPostOutput::LoadFromFile(const std::wstring& path) {
  m_definitionOk = m_post.Read(path);
  // m_loaded stays set once a definition has been read, while m_definitionOk follows the latest
  // attempt, so a failed reload makes OpenFile refuse to create a file.
  if (m_definitionOk) m_loaded = true;
  return m_definitionOk;
}

bool CPostOutput::LoadFromString(const std::string& text) {
  m_definitionOk = m_post.ReadText(text);
  if (m_definitionOk) m_loaded = true;
  return m_definitionOk;
}

double CPostOutput::Conv(double v) const { return Dimension::ConvertValue(v, m_jobUnit, m_post.GetUnits()); }

void CPostOutput::SetHomePosition(const Point& p) { m_post.SetHome(Conv(p.x), Conv(p.y), Conv(p.z)); }

void CPostOutput::Write(const std::string& block) {
  // Blocks that are empty or a bare line break are dropped, so a template without output leaves no
  // blank line.
  if (block.empty() || block == "\n") return;
  m_text += block;
  // A short write is only remembered here; Close turns it into an error, so the move methods
  // themselves report nothing.
  if (m_file != nullptr && std::fwrite(block.data(), 1, block.size(), m_file) != block.size())
    m_writeFailed = true;
}

void CPostOutput::OpenString() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_open = true;
  m_writeFailed = false;
  m_retractDue = false;
  m_post.SetFileName(L"");
  m_post.SetPathName(L"");
  m_outputPath.clear();
  m_text.clear();
}

bool CPostOutput::OpenFile(const std::wstring& path) {
  // With output already open, for instance after OpenString, only the path is recorded; no file is
  // created.
  if (m_open) {
    m_outputPath = path;
    return true;
  }
  // A definition that failed to read never produces a file.
  if (!m_definitionOk) return false;
  m_text.clear();
  m_file = std::fopen(toUtf8(path).c_str(), "wb");
  if (m_file == nullptr) {
    m_open = false;
    return false;
  }
  m_open = true;
  m_writeFailed = false;
  m_retractDue = false;
  // The path part keeps its separator: "out/part.nc" gives the file name "part.nc" and the path
  // "out/". Without a separator both get the whole string.
  const size_t cut = path.find_last_of(L"/\\");
  if (cut == std::wstring::npos) {
    m_post.SetFileName(path);
    m_post.SetPathName(path);
  } else {
    m_post.SetFileName(path.substr(cut + 1));
    m_post.SetPathName(path.substr(0, cut + 1));
  }
  m_outputPath = path;
  return true;
}

bool CPostOutput::Close() {
  if (m_open) Write(m_post.EndText());
  if (m_file != nullptr) {
    // Buffered data may reach the disk only now, so these calls can fail although every fwrite
    // succeeded.
    if (std::fflush(m_file) != 0) m_writeFailed = true;
    if (std::fclose(m_file) != 0) m_writeFailed = true;
    m_file = nullptr;
  }
  m_open = false;
  if (m_writeFailed) {
    m_post.SetError(L"Post Processor Error: Couldn't write the G-code file \"" + m_outputPath + L"\".");
    m_writeFailed = false;
    return false;
  }
  return true;
}

void CPostOutput::Retract() {
  // Cleared first, so an explicit Retract also settles the one left pending by a tool change.
  m_retractDue = false;
  if (m_open) Write(m_post.RetractText());
}

void CPostOutput::RetractAfterToolChange() {
  if (m_retractDue) Retract();
}

void CPostOutput::Plunge(double z) {
  if (!m_open) return;
  RetractAfterToolChange();
  Write(m_post.PlungeText(Conv(z)));
}

void CPostOutput::Rapid(const Point& p) {
  if (!m_open) return;
  RetractAfterToolChange();
  Write(m_post.RapidMoveText(Conv(p.x), Conv(p.y), Conv(p.z)));
}

void CPostOutput::XYRapid(const Point& p) {
  if (!m_open) return;
  RetractAfterToolChange();
  // The last Z comes from m_post already in its own unit, so unlike p it must not go through Conv
  // again. RapidZ treats X and Y the same way.
  double z = 0;
  m_post.GetVariable("Z", z);
  Write(m_post.RapidMoveText(Conv(p.x), Conv(p.y), z));
}

void CPostOutput::RapidZ(double z) {
  if (!m_open) return;
  RetractAfterToolChange();
  double x = 0, y = 0;
  m_post.GetVariable("X", x);
  m_post.GetVariable("Y", y);
  Write(m_post.RapidMoveText(x, y, Conv(z)));
}

void CPostOutput::LinearTo(const Point& p) {
  if (!m_open) return;
  RetractAfterToolChange();
  Write(m_post.FeedMoveText(Conv(p.x), Conv(p.y), Conv(p.z)));
}

void CPostOutput::ArcXY(const Point& centre, const Point& start, const Point& end, bool counterClockwise) {
  if (!m_open) return;
  RetractAfterToolChange();
  if (m_post.HasArcTemplates()) {
    // I and J are the centre relative to the arc's start; the arc runs at the
    // current Z.
    Write(m_post.ArcMoveText(Conv(end.x), Conv(end.y), Conv(centre.x - start.x), Conv(centre.y - start.y),
                             counterClockwise));
  } else {
    // The tolerance bounds the chords of the geometry as given, in the job unit.
    ArcToLines(centre, start, end, counterClockwise, m_arcTolerance.ValueIn(m_jobUnit == 1));
  }
}

void CPostOutput::RotaryMove(double angle) {
  if (!m_open) return;
  RetractAfterToolChange();
  // An angle is not a length, so it is passed on unconverted.
  Write(m_post.RotaryMoveText(angle));
}

void CPostOutput::SetSpindleSpeed(int rpm) { Write(m_post.SpindleSpeedText(rpm)); }

bool CPostOutput::IsRotaryAxisSigned() const { return m_open && m_post.SupportsRotaryAxis(); }

void CPostOutput::SetPlungeRate(double rate) { m_post.SetPlungeRate(Conv(rate)); }

void CPostOutput::SetRapidRate(double rate) { m_post.SetRapidRate(Conv(rate)); }

void CPostOutput::SetFeedrate(double rate) { m_post.SetFeedrate(Conv(rate)); }

void CPostOutput::SetRetractHeight(double z) {
  m_retractHeight = Conv(z);
  m_post.SetRetractHeight(m_retractHeight);
}

bool CPostOutput::SetTool(std::shared_ptr<CTool> tool) {
  if (!m_open || !tool) return false;
  if (tool == m_tool) return true;
  // A different object with equal geometry and speed needs no tool change block; m_tool then keeps
  // pointing to the earlier object. A changed rpm alone does cause a new block.
  if (m_tool && tool->IsSameGeometry(*m_tool) && tool->GetRpm() == m_tool->GetRpm()) return true;
  Write(m_post.ToolChangeText(*tool));
  m_tool = std::move(tool);
  m_retractDue = true;
  return true;
}

bool CPostOutput::Comment(const char* text) {
  if (!m_open) return false;
  RetractAfterToolChange();
  Write(m_post.CommentText(text != nullptr ? text : ""));
  return true;
}

std::string CPostOutput::LengthText(double length) const { return formatLength(Conv(length), m_post.GetUnits()); }

void CPostOutput::SetBounds(const Point& min, const Point& max) {
  m_post.SetBounds(Conv(min.x), Conv(min.y), Conv(min.z), Conv(max.x), Conv(max.y), Conv(max.z));
}

bool CPostOutput::SetStock(RigidTransform frame, std::shared_ptr<CStock> stock) {
  if (!stock) return true;
  const int postUnit = m_post.GetUnits();
  if (frame.IsRotationIdentity()) {
    m_post.SetStockText(stock->GetAPTString(frame, m_jobUnit, postUnit));
  } else {
    // A box aligned with the stock's own axes would be wrong in a rotated frame, so its bounds
    // within that frame are used. They are already frame coordinates, hence the identity transform
    // below.
    const CRectStock box(stock->GetBoundsInFrame(frame));
    RigidTransform identity;
    identity.SetIdentity();
    m_post.SetStockText(box.GetAPTString(identity, m_jobUnit, postUnit));
  }
  return true;
}

bool CPostOutput::Begin() {
  if (!m_open) return false;
  Write(m_post.StartText());
  return true;
}
