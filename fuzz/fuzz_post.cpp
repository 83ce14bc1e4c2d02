// Post processor definitions read from memory, then each line expanded as a
// template with the variables the definition made.

#include <sstream>
#include <string>

#include "FuzzCommon.h"
#include "tolvane/Post.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Post post;
  if (!post.ReadText(text)) {
    fuzz::check(!post.GetError().empty(), "a refused definition gives no reason");
    return 0;
  }
  std::istringstream lines(text);
  std::string line;
  for (int n = 0; n < 64 && std::getline(lines, line); ++n) post.ExpandTextVariables(line);
  return 0;
}
