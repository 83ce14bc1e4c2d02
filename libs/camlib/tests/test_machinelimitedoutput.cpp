/*
 * Checks the wrapper that stands between a program writer and its real output and keeps feed
 * rates, spindle speeds and tools within a machine's limits. Each test puts a recording output
 * behind the wrapper, calls the wrapper, and compares the text of the calls that arrive. The
 * wrapper works on the target it is given, not on a copy, so the target has to outlive it. Limits
 * come either as plain numbers or from a CMachineDefinition.
 */
#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingOutput.h"
#include "camlib/MachineDefinition.h"
#include "camlib/MachineLimitedOutput.h"
#include "camlib/Tool.h"

namespace {

// Also records the tools it is given.
class ToolRecordingOutput : public RecordingOutput {
public:
  // Keeps the pointers themselves, so a test can tell a forwarded tool from a copy with equal
  // values.
  std::vector<std::shared_ptr<CTool>> tools;
  // A null tool is recorded as "none" instead of being dereferenced, because the wrapper passes
  // null on.
  bool SetTool(std::shared_ptr<CTool> tool) override {
    tools.push_back(tool);
    calls.push_back(tool ? "SetTool rpm " + std::to_string(tool->GetRpm()) : "SetTool none");
    return true;
  }
};

}  // namespace

TEST_CASE("machine-limited output: rates above the maximum and speeds outside the range are sent at the limits") {
  struct Case {
    const char* name;
    double maxFeed;
    int maxRpm;
    int minRpm;
    double feedIn;
    double feedOut;
    int rpmIn;
    int rpmOut;
  };
  // The last rows fix the special cases. A speed of 0 means stop and is not raised to the minimum
  // of 12000. With a maximum of 10000 and a minimum of 12000, 20000 ends at 12000, not 10000. A
  // limit of 0 switches that limit off, so 9000 and 18000 go through.
  const Case cases[] = {
      {"above both limits", 1000, 15000, 0, 9000, 1000, 18000, 15000},
      {"at the limits", 1000, 15000, 0, 1000, 1000, 15000, 15000},
      {"below the limits", 1000, 15000, 0, 400, 400, 8000, 8000},
      {"a speed below the minimum is raised to it", 1000, 24000, 12000, 400, 400, 5000, 12000},
      {"a speed at the minimum stays", 1000, 24000, 12000, 400, 400, 12000, 12000},
      {"a spindle stop stays a stop", 1000, 15000, 12000, 0, 0, 0, 0},
      {"crossed limits: the minimum wins", 1000, 10000, 12000, 400, 400, 20000, 12000},
      {"limits that are not positive limit nothing", 0, 0, 0, 9000, 9000, 18000, 18000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    ToolRecordingOutput target;
    CMachineLimitedOutput out(target, c.maxFeed, c.maxRpm, c.minRpm);
    out.SetFeedrate(c.feedIn);
    // The plunge rate has no limit of its own and is held to the maximum feed rate.
    out.SetPlungeRate(c.feedIn);
    out.SetSpindleSpeed(c.rpmIn);
    const std::vector<std::string> expected = {
        "SetFeedrate " + RecordingOutput::Num(c.feedOut),
        "SetPlungeRate " + RecordingOutput::Num(c.feedOut),
        "SetSpindleSpeed " + std::to_string(c.rpmOut),
    };
    // Comparing the whole list also proves that nothing extra was sent and that the order was
    // kept.
    CHECK(target.calls == expected);
  }
}

TEST_CASE("machine-limited output: a tool faster than the machine goes on as a copy") {
  CMachineDefinition machine = newMachineDefinition("limited-output");
  machine.maxFeedrate = 1000;
  machine.maxRPM = 15000;
  ToolRecordingOutput target;
  // Takes the limits from the definition. Its minRPM is left at the default here, and the second
  // tool's 12000 passes because it lies between that minimum and 15000.
  CMachineLimitedOutput out(target, machine);

  auto fast = makeEndMillMM(201, 6, 20, 6, 50, 2);
  fast->SetRpm(18000);
  CHECK(out.SetTool(fast));
  REQUIRE(target.tools.size() == 1u);
  // The extra parentheses turn the comparison into a plain bool, so doctest does not try to take
  // apart and print the two pointers.
  CHECK((target.tools[0] != fast));
  CHECK(target.tools[0]->GetRpm() == 15000);
  CHECK(target.tools[0]->IsSameGeometry(*fast));
  // The slowed copy keeps the tool's id, so code behind the wrapper still sees it as the same
  // tool.
  CHECK(target.tools[0]->GetUuid() == fast->GetUuid());
  CHECK(fast->GetRpm() == 18000);  // the caller's tool is left alone

  auto slow = makeEndMillMM(202, 3, 20, 3, 50, 2);
  slow->SetRpm(12000);
  CHECK(out.SetTool(slow));
  // A tool already within the range is forwarded as the same object, without a copy.
  CHECK((target.tools.back() == slow));
  CHECK(out.SetTool(nullptr));
  CHECK(target.calls.back() == "SetTool none");
}

TEST_CASE("machine-limited output: a tool slower than the machine's range goes on at its minimum, and says so") {
  // The default tools' 5000 rpm on a machine whose spindle starts at 12000.
  CMachineDefinition machine = newMachineDefinition("limited-output-slow");
  machine.minRPM = 12000;
  machine.maxRPM = 24000;
  ToolRecordingOutput target;
  CMachineLimitedOutput out(target, machine);
  auto slow = makeEndMillMM(203, 6, 20, 6, 50, 2);
  slow->SetRpm(5000);
  CHECK(out.SetTool(slow));
  REQUIRE(target.tools.size() == 1u);
  CHECK(target.tools[0]->GetRpm() == 12000);
  CHECK(slow->GetRpm() == 5000);
  out.SetSpindleSpeed(0);  // the end of a program still stops the spindle
  CHECK(target.calls.back() == "SetSpindleSpeed 0");

  // The text names the speed that will really be used: 5000 becomes 12000 and 30000 becomes 24000.
  // It is empty when nothing changes, as for 18000, and for 0, which is a stop and not a speed out
  // of range.
  CHECK(spindleSpeedChangeText(machine, 5000) ==
        "The spindle speed 5000 rpm is below the machine's range (12000 to 24000 rpm); the program "
        "runs the tool at 12000 rpm.");
  CHECK(spindleSpeedChangeText(machine, 30000) ==
        "The spindle speed 30000 rpm is above the machine's range (12000 to 24000 rpm); the program "
        "runs the tool at 24000 rpm.");
  CHECK(spindleSpeedChangeText(machine, 18000).empty());
  CHECK(spindleSpeedChangeText(machine, 0).empty());
}

TEST_CASE("machine-limited output: everything else passes through unchanged") {
  RecordingOutput target;
  target.wantsHeader = true;
  target.rotaryAxis = false;
  // Without a fourth argument no minimum speed is given. The feed limit of 1000 matters here,
  // because the rapid rate of 5000 has to get past it.
  CMachineLimitedOutput out(target, 1000, 15000);
  out.SetRetractHeight(25);
  out.SetRapidRate(5000);  // rapids are the machine's own business
  out.Retract();
  out.Rapid(Point(1, 2, 3));
  out.XYRapid(Point(4, 5, 6));
  out.RapidZ(7);
  out.Plunge(-1);
  // A drill move is recorded as a plunge, hence "Plunge -2" in the expected list.
  out.Drill(-2);
  out.LinearTo(Point(8, 9, -1));
  out.ArcXY(Point(0, 0, -1), Point(1, 0, -1), Point(0, 1, -1), true);
  out.RotaryMove(90);
  out.Comment(std::string("hello"));
  const std::vector<std::string> expected = {
      "SetRetractHeight 25",
      "SetRapidRate 5000",
      "Retract",
      "Rapid (1,2,3)",
      "XYRapid (4,5,6)",
      "RapidZ 7",
      "Plunge -1",
      "Plunge -2",
      "LinearTo (8,9,-1)",
      "ArcXY (0,0,-1) (1,0,-1) (0,1,-1) ccw",
      "RotaryMove 90",
      "Comment hello",
  };
  CHECK(target.calls == expected);
  CHECK(out.GetRetractHeight() == 25);
  CHECK(out.WantsHeader());
  CHECK_FALSE(out.IsRotaryAxisSigned());
  // Changed after the wrapper was built, so the check passes only if the wrapper asks the target
  // at each call and returns its answer.
  target.commentAnswer = false;
  CHECK_FALSE(out.Comment("no"));
}
