#include <doctest/doctest.h>

#include <ostream>

#include "TestOperation.h"
#include "RecordingOutput.h"
#include "camlib/MachineOp.h"
#include "camlib/clNet.h"

TEST_CASE("operation registry creates registered operations by type name") {
  auto op = CMachineOp::CreateByType("testop");
  REQUIRE(op != nullptr);
  CHECK(op->GetTypeKey() == "testop");
  CHECK(dynamic_cast<TestOperation*>(op.get()) != nullptr);
}
