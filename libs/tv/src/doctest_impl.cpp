// The self-check harness lives in the library, so that the program and the
// test executables share one registry of checks.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>
