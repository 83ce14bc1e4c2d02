// Post processor definitions read from a file: any bytes either read, or are
// refused with a reason; a definition that reads expands its own lines.

#include <sstream>
#include <string>

#include "FuzzCommon.h"
#include "tolvane/Post.h"
#include "tv/str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::writeScratch(data, size, ".con");
  Post post;
  if (!post.Read(toWide(path))) {
    fuzz::check(!post.GetError().empty(), "a refused definition gives no reason");
    return 0;
  }
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  for (int n = 0; n < 64 && std::getline(lines, line); ++n) post.ExpandTextVariables(line);
  return 0;
}
