#pragma once
// Commands that exist only in the test program, to drive the command
// framework: each runs a replaceable action inside a CommandRunGuard and
// counts its runs. Names start with "tv_test_", which the command-table test
// leaves out.

#include <functional>
#include <string>
#include <vector>

#include "CCAMCommand.h"
#include "CommandRunGuard.h"

class TestCommand : public CCAMCommand {
public:
  using Action = std::function<bool(CTolvane*, CTolvaneDoc*, const json_value&)>;

  TestCommand(const char* name, bool allowWhileBusy) : CCAMCommand(allowWhileBusy), name(name) {
    Register(this);
  }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    ++runs;
    lastArgs = args;
    return action ? action(platform, doc, args) : true;
  }
  const char* GetName() override { return name; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
  bool BlocksClose() override { return blocksClose; }
  void Reset() override { ++resets; }

  // Back to a fresh state between cases.
  void Clear() {
    action = nullptr;
    runs = 0;
    resets = 0;
    blocksClose = false;
    lastArgs = json_value();
    if (IsRunning()) EndCommand();
    Enable();
  }

  const char* name;
  Action action;
  int runs = 0;
  int resets = 0;
  bool blocksClose = false;
  json_value lastArgs;
};

// The global test commands (defined in test_commands.cpp).
TestCommand& testCommandA();       // "tv_test_alpha", blocking
TestCommand& testCommandB();       // "tv_test_beta", blocking
TestCommand& testCommandBusyOk();  // "tv_test_busy_ok", may start while busy
