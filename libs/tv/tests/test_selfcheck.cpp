/*
 * Tests the registry of start-up checks: constructing a `tv::CTest` enrols it, destroying it
 * removes it, and `RunAll` runs those enrolled at that moment. The registry and the default length
 * unit are shared by the whole process, so the tests compare counts with a baseline and put the
 * unit back.
 */
#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "tv/Exception.h"
#include "tv/dimension.h"
#include "tv/selfcheck.h"

namespace {

// A check that records its turn in a shared journal and answers as told.
class RecordingCheck : public tv::CTest {
public:
  RecordingCheck(const char* name, std::vector<std::string>& journal, bool answer, bool throws = false)
      : tv::CTest(name), journal_(journal), answer_(answer), throws_(throws) {}
  bool Run() override {
    journal_.push_back(GetName());
    // The name is journalled before this, so a check that throws still shows that its turn came.
    if (throws_) TV_ASSERT(1 + 1 == 3);
    return answer_;
  }

private:
  // Held by reference, so the journal must be declared before the checks that write to it.
  std::vector<std::string>& journal_;
  bool answer_;
  bool throws_;
};

}  // namespace

TEST_CASE("the library's start-up checks pass and leave millimetres as the default unit") {
  const bool wasInch = Dimension().IsInch();
  // Starts from inches; otherwise the millimetre checks below could pass without `RunAll` having
  // changed anything.
  Dimension::SetDefaultUnits(true);
  CHECK(tv::CTest::RunAll());
  CHECK(Dimension().IsMM());
  CHECK(Dimension(5.0).IsMM());
  Dimension::SetDefaultUnits(wasInch);  // keep other tests independent of order
}

TEST_CASE("CTest registry") {
  const bool wasInch = Dimension().IsInch();
  const int before = tv::CTest::Count();
  CHECK(before >= 2);  // the two length checks
  std::vector<std::string> journal;

  SUBCASE("checks run in construction order and a failure does not stop the walk") {
    RecordingCheck first("first", journal, true);
    RecordingCheck failing("failing", journal, false);
    RecordingCheck throwing("throwing", journal, true, true);
    RecordingCheck last("last", journal, true);
    CHECK(tv::CTest::Count() == before + 4);
    CHECK_FALSE(tv::CTest::RunAll());
    CHECK(journal == std::vector<std::string>{"first", "failing", "throwing", "last"});
  }
  SUBCASE("passing checks only give true") {
    RecordingCheck a("a", journal, true);
    RecordingCheck b("b", journal, true);
    CHECK(tv::CTest::RunAll());
    CHECK(journal == std::vector<std::string>{"a", "b"});
  }
  SUBCASE("destroying a check removes it") {
    // Answers false, so `RunAll` below can give true only once this check has left the registry.
    auto temporary = std::make_unique<RecordingCheck>("gone", journal, false);
    RecordingCheck kept("kept", journal, true);
    CHECK(tv::CTest::Count() == before + 2);
    temporary.reset();
    CHECK(tv::CTest::Count() == before + 1);
    CHECK(tv::CTest::RunAll());
    CHECK(journal == std::vector<std::string>{"kept"});
    CHECK(std::string(kept.GetName()) == "kept");
  }
  // The subcase's checks have gone out of scope here, so the count is back at its baseline.
  CHECK(tv::CTest::Count() == before);
  Dimension::SetDefaultUnits(wasInch);
}
