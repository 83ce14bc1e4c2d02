/*
 * Checks that TV_ASSERT lets a true condition pass and otherwise throws a tv::Exception whose text
 * holds the condition and the source file name.
 */
#include <doctest/doctest.h>

#include <string>

#include "tv/Exception.h"

TEST_CASE("TV_ASSERT throws naming the condition and the file") {
  int x = 1;
  CHECK_NOTHROW(TV_ASSERT(x == 1));
  try {
    TV_ASSERT(x == 2);
    FAIL("no exception");
  } catch (const tv::Exception& e) {
    const std::string text = e.what();
    CHECK(text.find("x == 2") != std::string::npos);
    CHECK(text.find("test_exception.cpp") != std::string::npos);
    CHECK(e.GetMessage() == text);
  }
}
