// Replacing the model keeps the job's operations (marked for recalculation);
// opening a new model clears them.
#include <doctest/doctest.h>

#include "CTolvane.h"
#include "KeptOp.h"
#include "StlFixture.h"
#include "camlib/MachineOp.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"

using namespace stlfixture;

namespace {

json_value boxArgs(double x, double y, double z, bool replace) {
  json_value a = json_value::MakeObject();
  a["data"].SetString(boxStl(x, y, z));
  a["units"].SetString("mm");
  a["no_orient"].SetBool(true);
  if (replace) a["replace"].SetBool(true);
  return a;
}

size_t operationCount() { return document()->GetJob()->GetSetup(0)->GetOperations().size(); }

}  // namespace

TEST_CASE("Open: replacing the model keeps the operations, a new model clears them") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  REQUIRE(platform->RunCommand("open_stl_file", boxArgs(30, 20, 10, false)));
  auto op = std::make_shared<KeptTestOp>();
  REQUIRE(document()->GetJob()->AddOperation(op));
  op->ClearDirty();

  REQUIRE(platform->RunCommand("open_stl_file", boxArgs(40, 30, 5, true)));
  CHECK(operationCount() == 1);
  CHECK(op->IsDirty());  // made for the old model
  CHECK(modelSize() == Point(40, 30, 5));
  const Box3 stock = document()->GetJob()->GetStock()->GetBounds();
  CHECK(stock.max.x - stock.min.x == doctest::Approx(40));
  CHECK(document()->GetUndoCount() == 0);

  // "replace" must be a JSON true; any other kind counts as false.
  json_value notBool = boxArgs(10, 10, 10, false);
  notBool["replace"].SetString("true");
  REQUIRE(platform->RunCommand("open_stl_file", notBool));
  CHECK(operationCount() == 0);
  runQueue();
}
