#pragma once
// How many moves an operation of any kind holds (a composite finishing's
// three parts together).

#include <cstddef>

#include "camlib/ContourOp2D.h"
#include "camlib/OpDrilling.h"
#include "camlib/StockOp2D.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"

namespace optest {

// False in `known` for a kind this does not know.
inline std::size_t operationMoveCount(CMachineOp& op, bool& known) {
  known = true;
  if (auto o = dynamic_cast<tvOpRough*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<tvOpWaterline*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<tvOpParallelFinish*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<tvOpPencil*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<tvOp2D*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<tvOpDrilling*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<CContourOp2D*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<CStockOp2D*>(&op)) return o->GetMoves().size();
  if (auto o = dynamic_cast<tvOpFinish*>(&op))
    return o->GetWaterline().GetMoves().size() + o->GetParallel().GetMoves().size() +
           o->GetPencil().GetMoves().size();
  known = false;
  return 0;
}

}  // namespace optest
