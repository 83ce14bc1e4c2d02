// Folders beside the program and the user data folder, folder listings and
// images loaded from the image folder.
#include <doctest/doctest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include "AppFolders.h"
#include "LogCapture.h"
#include "TestFolders.h"
#include "tv/utils.h"

namespace {

// Sets or unsets an environment variable for one scope.
class EnvVar {
public:
  // The old text is copied into a string because the pointer from getenv may no longer hold once
  // setenv or unsetenv runs. A null value unsets the variable, while "" sets it to empty, which
  // the test below treats as a separate case.
  EnvVar(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) {
      had = true;
      previous = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had)
      setenv(name, previous.c_str(), 1);
    else
      unsetenv(name);
  }

private:
  const char* name;
  // Kept apart from previous, because a variable that was set to an empty string must come back as
  // set, not be removed.
  bool had = false;
  std::string previous;
};

}  // namespace

TEST_CASE("The user data folder: $XDG_CONFIG_HOME when absolute, else ~/.config") {
  const std::string home = std::getenv("HOME");
  // doctest runs the whole case again for each SUBCASE. The EnvVar ends with its subcase, so the
  // two checks after the last one see the environment as it was.
  SUBCASE("set") {
    EnvVar xdg("XDG_CONFIG_HOME", "/tmp/xdg-test");
    CHECK(getUserDataDir() == "/tmp/xdg-test/tolvane/");
    CHECK(getMachinesDir() == "/tmp/xdg-test/tolvane/machines/");
  }
  SUBCASE("set with a trailing separator") {
    EnvVar xdg("XDG_CONFIG_HOME", "/tmp/xdg-test/");
    CHECK(getUserDataDir() == "/tmp/xdg-test/tolvane/");
  }
  SUBCASE("unset") {
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    CHECK(getUserDataDir() == home + "/.config/tolvane/");
  }
  SUBCASE("relative") {
    EnvVar xdg("XDG_CONFIG_HOME", "relative/config");
    CHECK(getUserDataDir() == home + "/.config/tolvane/");
  }
  SUBCASE("empty") {
    EnvVar xdg("XDG_CONFIG_HOME", "");
    CHECK(getUserDataDir() == home + "/.config/tolvane/");
  }
  CHECK(getUserDataDir() == getUserDataDir());
  CHECK(getUserDataDir().back() == '/');
}

TEST_CASE("makeFolder creates parents, private to the user; listings are sorted") {
  const std::string base = freshTestFolder("folders");
  const std::string deep = base + "a/b/c";
  CHECK(makeFolder(deep));
  CHECK(makeFolder(deep));  // already there
  struct stat st {};
  REQUIRE(::stat((base + "a/b").c_str(), &st) == 0);
  // The folder looked at is a/b, not the deepest one, so this shows that parents made on the way
  // get mode 0700 as well.
  CHECK((st.st_mode & 0777) == 0700);
  REQUIRE(writeStringToFile(base + "file", "x"));
  // A regular file stands where a parent folder is needed, so the folder cannot be made and the
  // call must report failure.
  CHECK_FALSE(makeFolder(base + "file/sub"));

  for (const char* name : {"b", "C", "a", "_x", "a2"}) writeStringToFile(deep + "/" + name, "");
  // The order is by byte value: C is 67, _ is 95 and a is 97. "a" comes before "a2" because it is
  // a prefix of it.
  CHECK(listFolder(deep) == std::vector<std::string>{"C", "_x", "a", "a2", "b"});
  CHECK(listFolder(base + "missing").empty());
}

TEST_CASE("Install folders hang below the install root") {
  // The install root is shared by the whole program, so it is put back at the end for later cases.
  const std::string before = getAppDir();
  setAppDir("/opt/tolvane");
  CHECK(getAppDir() == "/opt/tolvane/");
  CHECK(getImageDir() == "/opt/tolvane/img/");
  CHECK(getDocsDir() == "/opt/tolvane/docs/");
  CHECK(getPostsDir() == "/opt/tolvane/Posts/");
  CHECK(getSampleFilesDir() == "/opt/tolvane/Sample Files/");
  CHECK(getPathSeparator() == '/');
  setAppDir(before);
}

TEST_CASE("loadAppImage: found, missing and broken images") {
  // Both saving and loading a PNG need this handler. wxImage takes ownership of it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const std::string before = getAppDir();
  const std::string root = freshTestFolder("appimages");
  REQUIRE(makeFolder(root + "img"));
  setAppDir(root);

  wxImage made(4, 3);
  // Three different channel values, so reading back 20 as green also rules out swapped channels.
  made.SetRGB(1, 1, 10, 20, 30);
  REQUIRE(made.SaveFile(wxString::FromUTF8(root + "img/dot.png"), wxBITMAP_TYPE_PNG));
  REQUIRE(writeStringToFile(root + "img/bad.png", "not an image at all"));

  LogCapture log;
  wxImage good = loadAppImage("dot.png");
  REQUIRE(good.IsOk());
  CHECK(good.GetWidth() == 4);
  CHECK(good.GetGreen(1, 1) == 20);

  CHECK_FALSE(loadAppImage("x.png").IsOk());
  CHECK(log.Contains("IMAGE NOT FOUND: x.png"));
  CHECK_FALSE(log.Contains(root));  // the name, not the path

  CHECK_FALSE(loadAppImage("bad.png").IsOk());
  CHECK(log.Contains("IMAGE ERROR: bad.png"));
  setAppDir(before);
}

TEST_CASE("Without a main window the window requests do nothing") {
  CHECK(getMainFrame() == nullptr);
  CHECK(getMainWindow() == nullptr);
  CHECK(getGLEngine() == nullptr);
  refreshMainView();
  yieldToEvents();  // no loop runs
  CHECK(getPlatform() == getPlatform());
  CHECK(getPreferences() != nullptr);
}

TEST_CASE("yieldToEvents runs pending events once and skips a nested yield") {
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);
  int calls = 0;
  bool nestedSawYield = false;
  // CallAfter only queues the lambda. It runs inside the yieldToEvents call below, while the
  // captured locals are still alive.
  wxTheApp->CallAfter([&] {
    ++calls;
    nestedSawYield = wxEventLoopBase::GetActive()->IsYielding();
    yieldToEvents();  // skipped: the loop is already yielding
  });
  yieldToEvents();
  CHECK(calls == 1);
  CHECK(nestedSawYield);
}
