#pragma once
// Test output that records every call it receives as one line of text, numbers
// written in full precision (shortest round-trip form, '.' whatever the locale).
// Two outputs that received the same calls hold the same lines.

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "camlib/Move.h"
#include "camlib/Output.h"

class RecordingOutput : public COutput {
public:
  std::vector<std::string> calls;
  // Points passed to LinearTo, in order (handy for arc subdivision checks).
  std::vector<Point> linearPoints;
  double retractHeight = 0;
  bool commentAnswer = true;
  bool wantsHeader = false;
  bool rotaryAxis = true;

  static std::string Num(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
  }
  static std::string Pt(const Point& p) {
    return "(" + Num(p.x) + "," + Num(p.y) + "," + Num(p.z) + ")";
  }

  void Retract() override { calls.push_back("Retract"); }
  void Plunge(double z) override { calls.push_back("Plunge " + Num(z)); }
  void Rapid(const Point& p) override { calls.push_back("Rapid " + Pt(p)); }
  void XYRapid(const Point& p) override { calls.push_back("XYRapid " + Pt(p)); }
  void RapidZ(double z) override { calls.push_back("RapidZ " + Num(z)); }
  void LinearTo(const Point& p) override {
    calls.push_back("LinearTo " + Pt(p));
    linearPoints.push_back(p);
  }
  void ArcXY(const Point& c, const Point& s, const Point& e, bool ccw) override {
    calls.push_back("ArcXY " + Pt(c) + " " + Pt(s) + " " + Pt(e) + (ccw ? " ccw" : " cw"));
  }
  void RotaryMove(double angle) override { calls.push_back("RotaryMove " + Num(angle)); }
  void SetSpindleSpeed(int rpm) override { calls.push_back("SetSpindleSpeed " + std::to_string(rpm)); }
  bool IsRotaryAxisSigned() const override { return rotaryAxis; }
  void SetPlungeRate(double r) override { calls.push_back("SetPlungeRate " + Num(r)); }
  void SetRapidRate(double r) override { calls.push_back("SetRapidRate " + Num(r)); }
  void SetFeedrate(double r) override { calls.push_back("SetFeedrate " + Num(r)); }
  void SetRetractHeight(double z) override {
    retractHeight = z;
    calls.push_back("SetRetractHeight " + Num(z));
  }
  double GetRetractHeight() const override { return retractHeight; }
  using COutput::Comment;
  bool Comment(const char* text) override {
    calls.push_back(std::string("Comment ") + text);
    return commentAnswer;
  }
  bool WantsHeader() const override { return wantsHeader; }
};

// Every call the moves make of an output, as RecordingOutput writes them.
inline std::vector<std::string> recordedCalls(const MoveList& moves) {
  RecordingOutput out;
  for (const auto& move : moves) move->Emit(out);
  return out.calls;
}
