/*
 * Builds the text of a failed assertion from condition, file and line.
 */
#include "tv/Exception.h"

namespace tv {

std::string assertionMessage(const char* condition, const char* file, int line) {
  return std::string("Assertion failed: ") + condition + " (" + file + ":" + std::to_string(line) + ")";
}

}  // namespace tv
