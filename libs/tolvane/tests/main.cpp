/*
 * Builds a doctest context from the command line and returns its result as the exit code.
 */
#include <doctest/doctest.h>

int main(int argc, char** argv) {
  doctest::Context context(argc, argv);
  return context.run();
}
