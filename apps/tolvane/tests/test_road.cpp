// The program's main road by command names: a part with its stock, roughing
// with a 6 mm end mill chosen in the picker, a cutout, the inspection's
// calculation, the simulation, and G-code through every shipped post, which
// LinuxCNC's interpreter must accept. Feed moves stay inside the stock grown
// by the margin and never go below the stock's bottom.
#include <doctest/doctest.h>
#include <wx/checklst.h>
#include <wx/filedlg.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "../../../libs/tolvane/tests/Rs274Check.h"
#include "DialogHook.h"
#include "TestFolders.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/CPostList.h"
#include "dialogs/CutoutDialog.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/RoughDialog.h"
#include "road_support.h"
#include "tv/str.h"
#include "test_view_support.h"
#include "view/RenderController.h"

#include <GL/gl.h>
#include <wx/image.h>

#include <set>

using namespace roadtest;
namespace fs = std::filesystem;

namespace {

struct Feed {
  double x, y, z;
};

// The feed-move end points of an RS274 program, read modally.
std::vector<Feed> feedPoints(const std::string& text) {
  std::vector<Feed> feeds;
  double pos[3] = {0, 0, 0};
  int motion = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '(') continue;
    bool moved = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == 'G') {
        int g = -1;
        std::from_chars(line.data() + i + 1, line.data() + line.size(), g);
        if (g >= 0 && g <= 3) motion = g;
      } else if (c == 'X' || c == 'Y' || c == 'Z') {
        double v = 0;
        std::from_chars(line.data() + i + 1, line.data() + line.size(), v);
        pos[c - 'X'] = v;
        moved = true;
      }
    }
    if (moved && motion >= 1) feeds.push_back(Feed{pos[0], pos[1], pos[2]});
  }
  return feeds;
}

}  // namespace

TEST_CASE("Road: roughing and cutout, calculate, simulate, save with every post") {
  RoadDocument road;
  CTolvane* platform = CTolvane::Get();
  {
    json_value open = json_value::MakeObject();
    open["filename"].SetString(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
    open["units"].SetString("mm");
    open["no_orient"].SetBool(true);
    REQUIRE(platform->RunCommand("open_stl_file", open));
    DialogScript none;
    platform->ProcessCommandQueue();
  }
  // The stock command, where it is there, answered with its own values.
  if (platform->FindCommand("definestock2")) {
    DialogScript dialogs;
    dialogs.Ok();
    platform->RunCommand("definestock2");
  }
  CToolLibrary* library = road.doc->GetToolLibrary();
  // The library may already hold a cutter of this shape (an earlier case's);
  // AddTool then gives that one back, so pick whichever the library holds.
  const int toolIndex = library->IndexOf(library->AddTool(makeEndMillMM(1, 6, 20, 6, 50, 2)));
  CTolvane::SetToolPickerFunction([toolIndex](wxWindow*, int) { return toolIndex; });

  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* rough = dynamic_cast<RoughDialog*>(d);
      REQUIRE(rough);
      rough->OnToolButton();
      CHECK(rough->tool->GetDiameterMM() == doctest::Approx(6.0));
      setText(d, "idDepthPerPass", "4");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    REQUIRE(platform->RunCommand("roughing_toolpath"));
  }
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      auto* cut = dynamic_cast<CutoutDialog*>(d);
      REQUIRE(cut);
      cut->OnSelectTool();
      setText(d, "idDepthPerPass", "5");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    REQUIRE(platform->RunCommand("cutout_toolpath"));
  }
  CTolvane::SetToolPickerFunction({});
  REQUIRE(road.OperationCount() == 2);

  auto* inspect = CCMDInspectToolpath::Instance();
  road.Job()->SetMachineMargin(6.0);
  REQUIRE(platform->RunCommand("InspectToolpath"));
  REQUIRE(inspect->IsRunning());
  InspectDialog* dialog = inspect->GetDialog();
  REQUIRE(dialog);
  REQUIRE(dialog->listCtrl->GetCount() == 2);
  CHECK(dialog->listCtrl->GetString(0).Find(" minutes)") != wxNOT_FOUND);
  CHECK(inspect->GetOperationMinutes()[0][0] > 0);
  CHECK(inspect->GetFeedLineIds().size() == 2);

  // Unticking a row takes its lines out.
  dialog->listCtrl->Check(1, false);
  dialog->OnToolpathCheck(1);
  CHECK(inspect->GetFeedLineIds().size() == 1);
  dialog->listCtrl->Check(1, true);
  dialog->OnToolpathCheck(1);

  // Other commands wait while the inspection runs.
  CHECK_FALSE(platform->RunCommand("InspectToolpath"));

  dialog->OnSimulate();
  CHECK(inspect->GetSimulationObjectId() != -1);
  CHECK_FALSE(inspect->GetSimulationFaces().empty());
  CHECK(inspect->HidesModel());

  // The simulated stock in the 3-D view, read back into road_simulation.png.
  {
    viewtest::ViewFrame f(800, 600);
    f.engine().SetRenderController(createStandardRenderController());
    f.engine().SetIsometricView();
    f.view->FitToWindow();
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    f.view->SetFrameObserver([&](int w, int h) {
      width = w;
      height = h;
      pixels.assign(static_cast<size_t>(w) * h * 3, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    });
    f.frameNow();
    f.view->SetFrameObserver(nullptr);
    REQUIRE(width > 0);
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
      std::copy_n(&pixels[static_cast<size_t>(height - 1 - y) * width * 3], width * 3,
                  image.GetData() + static_cast<size_t>(y) * width * 3);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    CHECK(image.SaveFile(TV_BUILD_DIR "/road_simulation.png", wxBITMAP_TYPE_PNG));
    // Not blank: many distinct colours where the stock is drawn.
    std::set<int> colours;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3 * 7)
      colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    CHECK(colours.size() > 20);
  }

  // Every shipped post, one file each.
  const std::string out = freshTestFolder("road");
  CPostList posts;
  REQUIRE(posts.Load(wxString::FromUTF8(getPostsDir())));
  const auto entries = posts.GetEntries();
  REQUIRE(entries.size() == 3);
  auto stock = road.Job()->GetStock();
  const Box3 box = stock->GetBoundsInFrame(road.Job()->GetSetup(0)->GetFrame().GetTransform());
  const double margin = road.Job()->GetMachineMargin();
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string base = out + "part" + std::to_string(i);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* files = dynamic_cast<wxFileDialog*>(d);
      REQUIRE(files);
      files->SetPath(wxString::FromUTF8(base));
      files->SetFilterIndex(static_cast<int>(i));
    });
    inspect->Save();
    const std::string file = base + "." + toUtf8(entries[i].extension);
    REQUIRE_MESSAGE(fs::exists(file), file);
    const std::string text = readWholeFile(file);
    CAPTURE(file);
    if (entries[i].extension == L"ngc") {
      if (rs274check::interpreterInstalled()) {
        std::string report;
        CHECK_MESSAGE(rs274check::interpreterAccepts(out, file, report), report);
      }
      const bool inch = text.find("G20") != std::string::npos;
      const double k = inch ? 25.4 : 1.0;
      const auto feeds = feedPoints(text);
      CHECK(feeds.size() > 10);
      for (const Feed& f : feeds) {
        // Programs are written in the setup's frame, where the stock box is.
        const double x = f.x * k, y = f.y * k, z = f.z * k;
        CHECK(x >= box.min.x - margin - 0.01);
        CHECK(x <= box.max.x + margin + 0.01);
        CHECK(y >= box.min.y - margin - 0.01);
        CHECK(y <= box.max.y + margin + 0.01);
        CHECK(z >= box.min.z - 0.01);
      }
    }
  }

  // Closing the frame ends the inspection.
  dialog->Close();
  CHECK_FALSE(inspect->IsRunning());
  CHECK(inspect->GetFeedLineIds().empty());
}
