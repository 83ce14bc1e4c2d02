// Job file: any input loadJobFile refuses leaves the document's saved form as
// it was; any input it accepts saves without a null or non-finite number (a
// file saved of it holding the same text), reopens, and saves again to the
// same text.

#include <fstream>
#include <iterator>
#include <string>

#include "FuzzCommon.h"
#include "SampleJob.h"
#include "tolvane/JobFile.h"
#include "tv/checksum.h"

namespace {

std::string savedText(CTolvaneDoc& doc) {
  json_value root;
  std::wstring message;
  fuzz::check(serializeJobFile(root, 0, &doc, &message), "the document could not be saved");
  fuzz::check(!holdsNullOrNonFinite(root), "the saved job holds a null or non-finite number");
  std::string text;
  root.Write(text, 0);
  return text;
}

bool openText(CTolvaneDoc& doc, const std::string& text) {
  json_value root;
  std::wstring message;
  return root.Parse(text) && serializeJobFile(root, 1, &doc, &message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<CTolvaneDoc> doc = samplejob::makeDoc();
  // The reference is the sample after one save and reopen, so restoring it
  // below gives the same text again.
  static const std::string reference = [] {
    fuzz::check(openText(*doc, savedText(*doc)), "the sample job does not reopen");
    return savedText(*doc);
  }();

  std::wstring message;
  const bool accepted = loadJobFile(doc.get(), fuzz::writeScratch(data, size, ".tvf"), &message);
  if (!accepted) {
    fuzz::check(savedText(*doc) == reference, "a refused job changed the document");
    return 0;
  }
  const std::string first = savedText(*doc);
  // A save to a file writes the same text, without the model's tree. (The
  // file is named after the scratch input, which has been read by now.)
  static const fuzz::ScratchFile saved{fuzz::writeScratch(nullptr, 0, ".tvf") + ".saved"};
  const std::string& savedPath = saved.path;
  std::string packed, unpacked;
  fuzz::check(saveJobFile(doc.get(), savedPath, &message), "the accepted job could not be saved to a file");
  {
    std::ifstream in(savedPath, std::ios::binary);
    packed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fuzz::check(decompressString(packed, unpacked) && unpacked == first, "the saved file holds other text");
  auto reopened = std::make_shared<CTolvaneDoc>();
  fuzz::check(openText(*reopened, first), "an accepted job does not reopen after saving");
  fuzz::check(savedText(*reopened) == first, "a reopened job saves to other text");

  fuzz::check(openText(*doc, reference), "the reference job does not reopen");
  fuzz::check(savedText(*doc) == reference, "the reference job did not restore");
  return 0;
}
