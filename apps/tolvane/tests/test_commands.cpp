// The command framework and the platform's dispatch: registry, lookup, run
// state, refusals, the queue and the error boxes of failed commands.
#include <doctest/doctest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CTolvane.h"
#include "DialogHook.h"
#include "TestCommands.h"
#include "tv/Exception.h"

namespace {

// Drives the command registry and the platform's dispatch with four recording commands that live
// as long as the program. The tests give a command an action, start it by name through RunCommand
// or the queue, or mark it running with BeginCommand and EndCommand, and then read its counters
// and last arguments. Registry, platform and commands are shared by all the tests, so each begins
// with clearAll, and whatever is disabled or begun has to be enabled or ended again before other
// runs are expected to succeed. Error boxes are answered by a DialogScript set up before the run
// that raises them.
TestCommand alpha("tv_test_alpha", false);
TestCommand beta("tv_test_beta", false);
TestCommand busyOk("tv_test_busy_ok", true);
// Differs from alpha only in case: never registered.
TestCommand alphaTwin("TV_TEST_ALPHA", false);

// Besides the counters this has to drop the actions: several tests install lambdas that capture
// their local variables by reference, and these would dangle if a later test ran the command with
// the old action still in place.
void clearAll() {
  alpha.Clear();
  beta.Clear();
  busyOk.Clear();
  alphaTwin.Clear();
}

}  // namespace

// These accessors stand outside the unnamed namespace, so code in other files can reach the same
// objects although their names are local to this one.
TestCommand& testCommandA() { return alpha; }
TestCommand& testCommandB() { return beta; }
TestCommand& testCommandBusyOk() { return busyOk; }

TEST_CASE("Commands are found by name without regard to ASCII case, never by a prefix") {
  clearAll();
  CHECK(findCommand("tv_test_alpha") == &alpha);
  CHECK(findCommand("TV_TEST_ALPHA") == &alpha);
  CHECK(findCommand("Tv_Test_Beta") == &beta);
  // One character short and, below, one character long: a comparison limited to the length of
  // either string would wrongly accept one of them.
  CHECK(findCommand("tv_test_alph") == nullptr);
  CHECK(findCommand("tv_test_alpha_") == nullptr);
  CHECK(findCommand("") == nullptr);

  // The case-only twin stayed out; registering it again changes nothing.
  int twins = 0;
  for (int i = 0; i < getCommandCount(); ++i) twins += getCommandAt(i) == &alphaTwin;
  CHECK(twins == 0);
  const int count = getCommandCount();
  // Register answers with the command that already holds the name, not with the one passed in, so
  // a caller can tell a refused registration by comparing the pointers.
  CHECK(CCAMCommand::Register(&alphaTwin) == &alpha);
  CHECK(getCommandCount() == count);
  // Valid indexes run from 0 to count - 1; the first one past the end gives null.
  CHECK(getCommandAt(count) == nullptr);
}

TEST_CASE("Run state: counting busy commands and the hide-model flag") {
  clearAll();
  // With true the count covers just the commands that block others, with false it covers all
  // running ones. That is why busyOk below counts 0 and then 1, while alpha counts 1 with true.
  CHECK(countRunningCommands(false) == 0);
  busyOk.BeginCommand();
  CHECK(countRunningCommands(true) == 0);
  CHECK(countRunningCommands(false) == 1);
  busyOk.EndCommand();

  alpha.BeginCommand();
  CHECK(countRunningCommands(true) == 1);
  alpha.SetHidesModel(true);
  CHECK(alpha.HidesModel());
  alpha.EndCommand();
  CHECK_FALSE(alpha.HidesModel());
  alpha.SetHidesModel(true);
  CHECK_FALSE(alpha.HidesModel());  // only while running
  alpha.BeginCommand();
  CHECK_FALSE(alpha.HidesModel());  // BeginCommand clears it
  alpha.EndCommand();
}

TEST_CASE("RunCommand refuses unknown, disabled and busy runs silently") {
  clearAll();
  CTolvane* platform = CTolvane::Get();
  CHECK(platform->RunCommand("TV_TEST_ALPHA"));
  CHECK(alpha.runs == 1);
  CHECK_FALSE(alpha.IsRunning());
  CHECK_FALSE(platform->RunCommand("tv_test_no_such_command"));

  alpha.action = [](CTolvane*, CTolvaneDoc*, const json_value&) { return false; };
  CHECK_FALSE(platform->RunCommand("tv_test_alpha"));  // the command's own answer
  alpha.action = nullptr;

  CHECK(platform->DisableCommand("tv_test_alpha"));
  CHECK_FALSE(platform->RunCommand("tv_test_alpha"));
  // The disabled attempt left the counter at 2: one normal run and one whose action answered
  // false. The return value alone could not tell a refusal from a command that ran and said no.
  CHECK(alpha.runs == 2);
  CHECK_FALSE(platform->DisableCommand("tv_test_nothing"));
  // The disabled state is kept by the shared platform, so without this the later runs of alpha
  // would be refused too.
  platform->EnableAllCommands();

  // While a blocking command runs only commands that may start while busy run.
  beta.BeginCommand();
  CHECK(platform->IsCommandRunning(true));
  CHECK_FALSE(platform->RunCommand("tv_test_alpha"));
  CHECK(platform->RunCommand("tv_test_busy_ok"));
  CHECK(alpha.runs == 2);
  CHECK(busyOk.runs == 1);
  beta.EndCommand();

  // A command that may start while busy does not block others.
  busyOk.BeginCommand();
  CHECK_FALSE(platform->IsCommandRunning(true));
  CHECK(platform->IsCommandRunning(false));
  CHECK(platform->RunCommand("tv_test_alpha"));
  busyOk.EndCommand();

  json_value args;
  args["UUID"].SetString("abc");
  CHECK(platform->RunCommand("tv_test_alpha", args));
  std::string uuid;
  CHECK(alpha.lastArgs.Find("UUID").GetString(uuid));
  CHECK(uuid == "abc");
}

TEST_CASE("The queue runs first in, first out, and only while nothing runs") {
  clearAll();
  CTolvane* platform = CTolvane::Get();
  std::vector<std::string> order;
  alpha.action = [&](CTolvane* p, CTolvaneDoc*, const json_value&) {
    order.push_back("alpha");
    // Queued from inside a run: starts after this command has ended.
    p->QueueCommand("tv_test_busy_ok");
    // Beta, queued before processing began, may still be waiting as well, hence at least one and
    // not exactly one.
    CHECK(p->GetQueuedCommandCount() >= 1);
    return true;
  };
  beta.action = [&](CTolvane*, CTolvaneDoc*, const json_value&) {
    order.push_back("beta");
    return true;
  };
  busyOk.action = [&](CTolvane*, CTolvaneDoc*, const json_value& args) {
    CHECK_FALSE(alpha.IsRunning());
    // The name recorded shows whether arguments arrived. The expected plain busy_ok proves that
    // the arguments queued for beta do not reach the command run after it.
    order.push_back(args.IsSet() ? "busy_ok+args" : "busy_ok");
    return true;
  };

  platform->QueueCommand("tv_test_alpha");
  json_value args;
  args["n"].SetInt(1);
  platform->QueueCommand("tv_test_beta", args);
  platform->QueueCommand("tv_test_unknown");  // dropped without a message
  CHECK(order.empty());  // queuing runs nothing
  platform->ProcessCommandQueue();
  // The queue starts as alpha, beta, unknown. Alpha appends busy_ok behind them while it runs,
  // beta follows, the unknown name is dropped, and busy_ok comes last in the same
  // ProcessCommandQueue call.
  CHECK(order == std::vector<std::string>{"alpha", "beta", "busy_ok"});
  CHECK(platform->GetQueuedCommandCount() == 0);
  CHECK(beta.lastArgs.Find("n").IsInt());

  // A running command that may start while busy still holds the queue.
  order.clear();
  busyOk.BeginCommand();
  // RunCommand would start beta at this point, as the run state test shows with alpha; the queue
  // is stricter and waits for every command to end.
  platform->QueueCommand("tv_test_beta");
  platform->ProcessCommandQueue();
  CHECK(order.empty());
  CHECK(platform->GetQueuedCommandCount() == 1);
  busyOk.EndCommand();
  platform->ProcessCommandQueue();
  CHECK(order == std::vector<std::string>{"beta"});
}

TEST_CASE("A command's exception becomes an Error box, false, and the command is ended") {
  clearAll();
  CTolvane* platform = CTolvane::Get();
  const std::string tail = "\nProgram may be in an unstable state.\nPlease exit and restart.\n";
  struct Row {
    const char* what;
    std::function<void()> raise;
    std::string message;
  };
  // length_error and runtime_error are both standard exceptions but get different prefixes, so the
  // more specific type must be handled before the general one. The int stands for types that carry
  // no text at all.
  const std::vector<Row> rows = {
      {"tv::Exception", [] { throw tv::Exception("boom"); }, "Error: boom" + tail},
      {"length_error", [] { throw std::length_error("vector too long"); },
       "Memory Allocation Error: vector too long" + tail},
      {"runtime_error", [] { throw std::runtime_error("bad thing"); }, "Error: bad thing" + tail},
      {"C string", [] { throw "Invalid Map Data"; }, "Error: Invalid Map Data" + tail},
      {"int", [] { throw 42; }, "Error: unknown exception" + tail},
  };
  for (const Row& row : rows) {
    CAPTURE(row.what);
    alpha.action = [&](CTolvane*, CTolvaneDoc*, const json_value&) {
      row.raise();
      return true;
    };
    DialogScript dialogs;
    // The answer has to be scripted first, because the box is modal and RunCommand does not return
    // until it is closed.
    dialogs.Ok();
    CHECK_FALSE(platform->RunCommand("tv_test_alpha"));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message.utf8_string() == row.message);
    CHECK_FALSE(alpha.IsRunning());
    CHECK(countRunningCommands(false) == 0);
  }

  // A command that began without a guard is ended too.
  beta.action = [](CTolvane*, CTolvaneDoc*, const json_value&) -> bool {
    testCommandB().BeginCommand();
    throw tv::Exception("half way");
  };
  DialogScript dialogs;
  dialogs.Ok();
  CHECK_FALSE(platform->RunCommand("tv_test_beta"));
  CHECK_FALSE(beta.IsRunning());
}

TEST_CASE("ValidateCommandName, the close check and resetting every command") {
  clearAll();
  CTolvane* platform = CTolvane::Get();
  CHECK(platform->ValidateCommandName("TV_TEST_alpha") == "TV_TEST_alpha");
  try {
    platform->ValidateCommandName("xyz");
    // FAIL leaves by an exception of doctest's own type, so the handler for tv::Exception below
    // does not swallow it.
    FAIL("no exception");
  } catch (const tv::Exception& e) {
    CHECK(e.GetMessage() == "Command xyz cannot be validated.");
  }

  beta.blocksClose = true;
  CHECK_FALSE(platform->IsCloseBlocked());  // not running
  beta.BeginCommand();
  CHECK(platform->IsCloseBlocked());
  beta.EndCommand();

  platform->ResetAllCommands();
  CHECK(alpha.resets == 1);
  CHECK(beta.resets == 1);
  // The reset goes through the registry, so the twin that was refused there is not reached
  // although the object exists.
  CHECK(alphaTwin.resets == 0);  // not registered
}

TEST_CASE("Arguments are offered to commands only while none runs") {
  clearAll();
  CTolvane* platform = CTolvane::Get();
  auto args = std::make_shared<CommandArguments>(CommandArguments{"part.stl"});
  CHECK_FALSE(platform->OfferArguments(args));  // no command takes them
  busyOk.BeginCommand();
  CHECK_FALSE(offerArgumentsToCommands(platform, platform->GetDocument(), args));
  busyOk.EndCommand();
}
