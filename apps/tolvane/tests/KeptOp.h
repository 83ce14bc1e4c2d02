/*
 * Supplies an operation whose getters return constants and whose setters discard their argument,
 * so nothing a command does through these overrides alters what it reports.
 */
#pragma once
// Test helper: an operation with nothing to compute, to see whether a command
// keeps, clears or dirties the job's operations.

#include "camlib/MachineOp.h"

class KeptTestOp : public CMachineOp {
public:
  // Reports success without touching the output or the progress object, so both may be null.
  bool Output(COutput*, const std::shared_ptr<tv::progress>&) override { return true; }
  std::wstring GetDisplayName() const override { return L"kept"; }
  // Leaves no trace of the call; a test has to look elsewhere for the effect of an invalidation.
  void Invalidate() override {}
  std::shared_ptr<CTool> GetTool() const override { return nullptr; }
  void SetTool(std::shared_ptr<CTool>) override {}
  int GetRpm() const override { return 0; }
  void SetRpm(int) override {}
  // Copies through the copy constructor, so state held in the base class goes along as that class
  // copies it.
  std::shared_ptr<CMachineOp> Clone() const override { return std::make_shared<KeptTestOp>(*this); }
  Dimension GetFeedrate() const override { return Dimension(1, 0.0); }
  void SetFeedrate(Dimension) override {}
  Dimension GetPlungerate() const override { return Dimension(1, 0.0); }
  void SetPlungerate(Dimension) override {}
  Dimension GetTolerance() const override { return Dimension(1, 0.0); }
  void SetTolerance(Dimension) override {}
  // Stays true even after SetEnabled(false).
  bool IsEnabled() const override { return true; }
  void SetEnabled(bool) override {}
  void SetOutputFlag(bool) override {}
  bool GetOutputFlag() const override { return true; }
  bool GetFlag() const override { return false; }
  std::string GetDefaultsKey() const override { return "tvTestKeptOp"; }
  json_value ToJSON() const override { return json_value::MakeObject(); }
  // Accepts any input and reads nothing from it, which matches the empty object ToJSON writes.
  bool FromJSON(const json_value&) override { return true; }
  std::string GetTypeKey() const override { return "tvtestkept"; }
  bool UsesModelGeometry() const override { return true; }
};
