/*
 * Checks that stored moves replay themselves as calls on an output. Each test builds moves, emits
 * them into a recording output that notes every call as text, and compares the text, so argument
 * order and number precision are checked along with the kind of call. Emitting must leave a move
 * unchanged, because one list may be replayed into several outputs.
 */
#include <doctest/doctest.h>

#include "RecordingOutput.h"
#include "camlib/Move.h"

TEST_CASE("each move kind emits the one output call of its kind") {
  struct Case {
    std::shared_ptr<CMove> move;
    std::vector<std::string> expected;
  };
  CPolyline three;
  three.Add(1, 2, 3);
  three.Add(4, 5, 6);
  three.Add(7, 8, 9);
  // The number of calls need not match the number of moves: a chain gives one LinearTo per point,
  // so three points give three calls and an empty chain gives none.
  const Case cases[] = {
      {std::make_shared<CRetractMove>(), {"Retract"}},
      {std::make_shared<CPlungeMove>(-2.5), {"Plunge -2.5"}},
      {std::make_shared<CRapidMove>(Pointf(1, 2, 3)), {"Rapid (1,2,3)"}},
      {std::make_shared<CXYRapidMove>(Pointf(1, 2, -3)), {"XYRapid (1,2,-3)"}},
      {std::make_shared<CMultiLinearMove>(three),
       {"LinearTo (1,2,3)", "LinearTo (4,5,6)", "LinearTo (7,8,9)"}},
      {makeMultiLinearMove(CPolyline()), {}},
      {makeMultiLinearMove(Pointf(1, 0, 0)), {"LinearTo (1,0,0)"}},
      // Taken as start, end, centre; emitted as centre, start, end.
      {std::make_shared<CArcMoveXY>(Pointf(1, 0, -1), Pointf(0, 1, -1), Pointf(0, 0, -1), true),
       {"ArcXY (0,0,-1) (1,0,-1) (0,1,-1) ccw"}},
      {std::make_shared<CArcMoveXY>(Pointf(0, 1, 0), Pointf(1, 0, 0), Pointf(0, 0, 0), false),
       {"ArcXY (0,0,0) (0,1,0) (1,0,0) cw"}},
      {std::make_shared<CDrillMove>(-4), {"Plunge -4"}},  // base Drill is a plunge
      {std::make_shared<CSetFeedrate>(1234.5), {"SetFeedrate 1234.5"}},
      {std::make_shared<CCommentMove>("Roughing"), {"Comment Roughing"}},
      {std::make_shared<CCommentMove>(""), {"Comment "}},
      // A length in a comment is written as the output writes lengths.
      {std::make_shared<CCommentMove>("Level: ", -2.5), {"Comment Level: -2.500"}},
  };
  // Each move is recorded in a list of its own, so a failure points at that move alone.
  for (const auto& c : cases) CHECK(recordedCalls({c.move}) == c.expected);
}

TEST_CASE("points pass through single precision; heights and rates stay double") {
  RecordingOutput out;
  // 0.1 has no exact single-precision form; the nearest is 0.10000000149011612, and that is what
  // the output sees once the point has been a Pointf.
  CRapidMove(Pointf(Point(0.1, 0.2, 0.3))).Emit(out);
  CPlungeMove(0.1).Emit(out);
  CSetFeedrate(0.1).Emit(out);
  REQUIRE(out.calls.size() == 3);
  CHECK(out.calls[0] == "Rapid (0.10000000149011612,0.20000000298023224,0.30000001192092896)");
  CHECK(out.calls[1] == "Plunge 0.1");
  CHECK(out.calls[2] == "SetFeedrate 0.1");

  CPolyline line;
  line.Add(0.1, 0.2, 0.3);
  RecordingOutput out2;
  // The rounding also happens when a chain is built from a polyline, not just when the caller
  // passes a Pointf.
  makeMultiLinearMove(line)->Emit(out2);
  CHECK(out2.calls == std::vector<std::string>{
                          "LinearTo (0.10000000149011612,0.20000000298023224,0.30000001192092896)"});
}

TEST_CASE("AddPoint extends a chain and addPlungeMove appends to a list") {
  // The constructor's point is the first of the chain, so two added points make three calls.
  CMultiLinearMove chain(Pointf(0, 0, 0));
  chain.AddPoint(Pointf(1, 0, 0));
  chain.AddPoint(Pointf(1, 1, 0));
  RecordingOutput out;
  chain.Emit(out);
  CHECK(out.calls ==
        std::vector<std::string>{"LinearTo (0,0,0)", "LinearTo (1,0,0)", "LinearTo (1,1,0)"});

  MoveList moves;
  addPlungeMove(moves, -1.25);
  REQUIRE(moves.size() == 1);
  CHECK(recordedCalls(moves) == std::vector<std::string>{"Plunge -1.25"});
}

TEST_CASE("a move list replays identically any number of times into any number of outputs") {
  CPolyline cut;
  cut.Add(0, 0, -1);
  cut.Add(10, 0, -1);
  MoveList moves{std::make_shared<CCommentMove>("Pocket"),
                 std::make_shared<CSetFeedrate>(800),
                 std::make_shared<CXYRapidMove>(Pointf(0, 0, -1)),
                 std::make_shared<CPlungeMove>(-1),
                 makeMultiLinearMove(cut),
                 std::make_shared<CArcMoveXY>(Pointf(10, 0, -1), Pointf(10, 10, -1),
                                              Pointf(10, 5, -1), true),
                 std::make_shared<CRetractMove>(),
                 std::make_shared<CRapidMove>(Pointf(5, 5, 10)),
                 std::make_shared<CXYRapidMove>(Pointf(3, 3, -4)),
                 std::make_shared<CDrillMove>(-4),
                 std::make_shared<CRetractMove>()};
  const auto first = recordedCalls(moves);
  // Eleven moves give 10 * 1 + 2 = 12 calls.
  CHECK(first.size() == 12);  // the chain gives two calls
  CHECK(recordedCalls(moves) == first);
  RecordingOutput a, b;
  // The same move objects feed a and then b, so state kept from an earlier replay would show up as
  // a difference from the first recording.
  for (const auto& m : moves) m->Emit(a);
  for (const auto& m : moves) m->Emit(b);
  CHECK(a.calls == first);
  CHECK(b.calls == first);
}
