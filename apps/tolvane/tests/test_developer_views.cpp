// The developer commands "Test" and "show_clnet", the picture texture of the
// 3-D view, and what running an unknown command name does.
#include <doctest/doctest.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "CTolvane.h"
#include "LogCapture.h"
#include "StlFixture.h"
#include "commands/CCMDShowCLNet.h"
#include "test_view_support.h"
#include "tolvane/TolvaneDoc.h"
#include "view/ImageTexture.h"
#include "view/ObjectRegistry.h"
#include "view/Scene.h"

using namespace stlfixture;

// Runs developer commands through the platform object and checks what they leave in the scene
// registry or in the command itself, then turns pictures into OpenGL textures. The registry and
// the platform are shared by the whole process, so the cases compare against a count or a set of
// objects taken beforehand instead of expecting an empty scene. The texture case needs a current
// GL context before it builds a texture, so it opens a small window first.
TEST_CASE("Test adds four red squares at Z 10, 30, 50 and 70 on every run") {
  scene2::object_registry& registry = scene2::object_registry::Instance();
  for (int run = 0; run < 2; ++run) {
    CAPTURE(run);
    // Ids are handed out in order and never reused: the command's is the next.
    int probe = registry.AddPolyline(CPolylinef(Pointf(0, 0, 0), Pointf(1, 0, 0)), scene2::white);
    // The probe line exists only to learn the next id. It is removed before the count is taken, so
    // it does not distort the comparison below.
    const int expected = probe + 1;
    registry.Remove(probe);
    const int before = registry.Count();
    CHECK(CTolvane::Get()->RunCommand("Test"));
    // All four squares belong to one registry object, so a run adds 1 to the count, with 4
    // elements of 4 vertices each, 16 in total.
    CHECK(registry.Count() == before + 1);
    scene2::object_info info;
    REQUIRE(registry.Describe(expected, info));
    CHECK(info.elementCount == 4);
    CHECK(info.vertexCount == 16);
    CHECK(info.colour.red == 1.0f);
    CHECK(info.colour.green == 0.0f);
    // The bounds span the whole stack: the lowest square gives Z 10, the highest Z 70, and each
    // corner pair shows a side of 100.
    CHECK(info.bounds.min == Point(0, 0, 10));
    CHECK(info.bounds.max == Point(100, 100, 70));
  }
}

TEST_CASE("show_clnet shows the net of the model over the stock, only the last run's") {
  CTolvane* platform = CTolvane::Get();
  CCMDShowCLNet* command = CCMDShowCLNet::Get();
  REQUIRE(platform->RunCommand("open_stl_file", args({{"data", json_value::MakeString(boxStl(6, 4, 2))},
                                                      {"units", json_value::MakeString("mm")},
                                                      {"no_orient", json_value::MakeBool(true)}})));
  // Runs what opening the file has queued, so the model is in place before the net is asked for.
  runQueue();
  REQUIRE(platform->RunCommand("show_clnet"));
  REQUIRE_FALSE(command->NetLineObjects().empty());
  REQUIRE(command->BendMarkerObjects().size() == 1);
  // Weak pointers watch the first run's objects without keeping them alive. Shared pointers here
  // would stop them from ever expiring.
  std::vector<std::weak_ptr<tv::scene_object>> first;
  for (const auto& entry : command->NetLineObjects()) first.push_back(entry);
  first.push_back(command->BendMarkerObjects().front());
  const size_t lines = command->NetLineObjects().size();

  REQUIRE(platform->RunCommand("show_clnet"));
  CHECK(command->NetLineObjects().size() == lines);
  CHECK(command->BendMarkerObjects().size() == 1);
  int stillShown = 0;
  // Adds 1 for each object of the first run that something still owns. A sum of 0 proves the
  // second run replaced the old net and did not draw over it, which equal counts alone would not
  // show.
  for (const auto& entry : first) stillShown += !entry.expired();
  CHECK(stillShown == 0);
  CHECK_FALSE(command->IsRunning());
}

TEST_CASE("An unknown command name is logged and refused") {
  LogCapture log;
  CHECK_FALSE(CTolvane::Get()->RunCommand("no_such_command_here"));
  CHECK(log.Contains("no_such_command_here"));
}

TEST_CASE("A picture becomes a power-of-two texture holding it") {
  // A canvas of our own with its context current.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "texture");
  auto* canvas = new wxGLCanvas(frame, wxID_ANY, nullptr, wxDefaultPosition, wxSize(64, 64));
  frame->Show();
  // The canvas must be on screen before SetCurrent, because a GL context cannot be made current on
  // a window that is not yet shown.
  viewtest::pumpUntil([&] { return canvas->IsShownOnScreen(); }, "the texture canvas to be shown");
  wxGLContext context(canvas);
  REQUIRE(context.SetCurrent(*canvas));
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tv-texture-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  wxInitAllImageHandlers();
  // Writes a single-colour PNG named after its size and returns its path, so each row of the table
  // gets its own file.
  auto picture = [&](int w, int h) {
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), 200, 100, 50);
    const std::string path = (folder / (std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
    REQUIRE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    return wxString::FromUTF8(path);
  };
  // Each texture side is the picture's side raised to the next power of two, and maxS and maxT are
  // the used share of it. For 300 x 100 the texture is 512 x 128, giving 300/512 = 0.5859375 and
  // 100/128 = 0.78125. These fractions are exact in binary, so they can be compared with ==.
  struct Case {
    int w, h, texW, texH;
    float maxS, maxT;
  } cases[] = {{300, 100, 512, 128, 0.5859375f, 0.78125f}, {256, 64, 256, 64, 1.0f, 1.0f}, {1, 3, 1, 4, 1.0f, 0.75f}};
  for (const Case& c : cases) {
    CAPTURE(c.w);
    CAPTURE(c.h);
    CImageTexture texture(picture(c.w, c.h));
    CHECK(texture.GetTexture() != 0);
    CHECK(texture.GetImageWidth() == c.w);
    CHECK(texture.GetImageHeight() == c.h);
    CHECK(texture.GetTextureWidth() == c.texW);
    CHECK(texture.GetTextureHeight() == c.texH);
    CHECK(texture.GetMaxS() == c.maxS);
    CHECK(texture.GetMaxT() == c.maxT);
    // Only shows that drawing runs with a valid texture; no pixels are read back.
    texture.Draw(Point(0, 0, 0), Point(0, 10, 0), 5, Point(1, 0, 0), Point(0, 1, 0));
  }
  // A missing or unreadable file leaves texture 0 and draws nothing.
  {
    LogCapture log;
    CImageTexture missing(wxString::FromUTF8((folder / "missing.png").string()));
    CHECK(missing.GetTexture() == 0);
    CHECK(log.Contains("missing.png"));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the texture reads it.
    std::ofstream((folder / "junk.png").string(), std::ios::binary) << "not a picture";
    CImageTexture junk(wxString::FromUTF8((folder / "junk.png").string()));
    CHECK(junk.GetTexture() == 0);
    junk.Draw(Point(0, 0, 0), Point(0, 10, 0), 5, Point(1, 0, 0), Point(0, 1, 0));
  }
  // With an error code remove_all does not throw, so a failed clean-up cannot fail the test.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  // Destroy only schedules a top-level window for deletion; the events pumped afterwards give that
  // deletion a chance to happen within this case.
  frame->Destroy();
  viewtest::pumpEvents();
}
