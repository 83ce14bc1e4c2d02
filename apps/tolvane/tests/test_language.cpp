// Interface languages: the first installed catalogue is loaded, the chooser's
// choice is remembered in its own store.
#include <doctest/doctest.h>

#include <wx/intl.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "AppFolders.h"
#include "TestFolders.h"
#include "TolvaneApp.h"
#include "TranslationHelper.h"

namespace {

// A catalogue (.mo) with one message.
void writeCatalogue(const std::string& path, const std::string& original, const std::string& translated) {
  // The strings go into the file with their closing NUL, but the table entries below give the
  // lengths without it, as the .mo format wants.
  std::string orig = original + '\0', trans = translated + '\0';
  // The offsets follow from the sizes: seven 4-byte words end at 28, the one 8-byte entry for
  // originals ends at 36, the one for translations at 44, where the text starts. "Select Units"
  // has 12 characters and takes 13 bytes, so its translation begins at 57.
  const uint32_t header[7] = {0x950412de, 0, 1, 28, 36, 0, 44};
  const uint32_t origEntry[2] = {static_cast<uint32_t>(original.size()), 44};
  const uint32_t transEntry[2] = {static_cast<uint32_t>(translated.size()),
                                  static_cast<uint32_t>(44 + orig.size())};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(origEntry), sizeof origEntry);
  out.write(reinterpret_cast<const char*>(transEntry), sizeof transEntry);
  out << orig << trans;
}

}  // namespace

TEST_CASE("Languages: only the first installed catalogue is used") {
  const std::string root = freshTestFolder("locale");
  SUBCASE("no catalogue: English") { CHECK(loadFirstCatalogue(root) == nullptr); }
  SUBCASE("de and fr: de") {
    // The language is appended to root without a separator, so root has to end in one.
    for (const char* lang : {"de", "fr"}) {
      makeFolder(root + lang);
      writeCatalogue(root + lang + "/tolvane.mo", "Select Units",
                     std::string(lang) == "de" ? "Einheiten w\xC3\xA4hlen" : "Choisir les unit\xC3\xA9s");
    }
    std::unique_ptr<wxLocale> locale(loadFirstCatalogue(root));
    REQUIRE(locale != nullptr);
    CHECK(wxGetTranslation("Select Units") == wxString::FromUTF8("Einheiten w\xC3\xA4hlen"));
    // File formats keep their decimal point.
    CHECK(std::strtod("0.5", nullptr) == 0.5);
    // The locale goes first: its destructor puts back the C locale it found, which would otherwise
    // override the explicit "C" set on the next line.
    locale.reset();
    std::setlocale(LC_ALL, "C");
  }
}

TEST_CASE("Languages: the chooser's store") {
  const std::string root = freshTestFolder("locale-choice");
  // The helper is given the running application object, so the test program must have created one.
  wxTranslationHelper helper(*wxTheApp, wxString::FromUTF8(root), "tolvane");
  CHECK_FALSE(helper.Load());  // nothing stored, nothing installed
  wxArrayString names;
  wxArrayLong ids;
  helper.GetInstalledLanguages(names, ids);
  CHECK(names.empty());
  helper.Save(true);
  CHECK_FALSE(helper.Load());  // 1: the system language
}
