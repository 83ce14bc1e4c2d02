// Opening a picture as a relief: the settings dialog's fields and checks, the
// relief the command builds, and the ways out that leave the document alone.
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <stb/stb_image_write.h>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../../../libs/tolvane/tests/PictureFixtures.h"
#include "ProgressProbe.h"
#include "ScreenShot.h"
#include "WindowShot.h"

#include <gtk/gtk.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "ProgressBars.h"
#include "StlFixture.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDOpenImageFile.h"
#include "dialogs/CdlgImageSettings.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"
#include "camlib/cam_setup.h"
#include "MainFrameFixture.h"
// After the toolkit's headers: the window system's macros clash with their names.
#include "ManagedScreen.h"

using namespace stlfixture;

namespace {

// Keeps "DisplayMM" as the case found it.
struct DisplayUnits {
  explicit DisplayUnits(bool mm) : had(getPreferences()->HasKey("DisplayMM")), was(getDisplayMM()) {
    setDisplayMM(mm);
  }
  ~DisplayUnits() {
    if (had)
      setDisplayMM(was);
    else
      getPreferences()->RemoveKey("DisplayMM");
  }
  bool had, was;
};

void forgetDensityAnswer() { getPreferences()->RemoveKey("dontask_DPITooHigh"); }

CdlgImageSettings* settingsDialog(wxDialog* d) {
  auto* dialog = dynamic_cast<CdlgImageSettings*>(d);
  REQUIRE_MESSAGE(dialog != nullptr, "not the image settings dialog: " << tvtest::describe(d));
  return dialog;
}

// Types into a field as the user does (a text-change event follows).
void type(wxTextCtrl* field, const char* text) { field->SetValue(text); }

// Presses OK; true when the dialog accepted its values.
bool pressOk(CdlgImageSettings* dialog) {
  dialog->SetReturnCode(0);
  wxCommandEvent event(wxEVT_BUTTON, wxID_OK);
  dialog->GetEventHandler()->ProcessEvent(event);
  return dialog->GetReturnCode() == wxID_OK;
}

void refreshUI(CdlgImageSettings* dialog) { dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE); }

// Shows a dialog for a 1000 x 500 picture with 200 x 100 x 10 mm, the density
// 150 per inch, and runs `act` inside its modal run.
// `after` sees the dialog once its modal run has ended.
int runDialog(bool mm, bool allowResize, const std::function<void(CdlgImageSettings*)>& act,
              DialogScript& script, int answer = wxID_OK,
              const std::function<void(CdlgImageSettings&)>& after = {}) {
  CdlgImageSettings dialog(nullptr, ID_IMAGE_SETTINGS_DIALOG, "Image Settings", wxDefaultPosition,
                           wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  dialog.SetImageWidth(1000);
  dialog.SetImageHeight(500);
  dialog.SetSizeX(200);
  dialog.SetSizeY(100);
  dialog.SetSizeZ(10);
  dialog.SetBlackIsLow(true);
  dialog.SetAllowResize(allowResize);
  dialog.SetDisplayMM(mm);
  dialog.SetPixelsPerMM(150 / 25.4);
  // The settings dialog comes first; the messages it raises follow in the script.
  script.Expect(answer, [&](wxDialog* d) { act(settingsDialog(d)); }, "the image settings");
  const int result = dialog.ShowModal();
  if (after) after(dialog);
  return result;
}

// A w x h picture whose pixel (x, y) has the grey value grey(x, y), written
// as a PNG into the file's folder.
std::string writeGreyPng(const TempFile& file, int w, int h, const std::function<int(int, int)>& grey) {
  ReliefImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.Pixel(x, y);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(grey(x, y));
    }
  std::wstring error;
  REQUIRE(writeReliefImagePng(file.Utf8(), image, &error));
  return file.Utf8();
}

json_value fileArgs(const std::string& path) {
  return args({{"filename", json_value::MakeString(path)}});
}

size_t operationCount() { return document()->GetJob()->GetSetup(0)->GetOperations().size(); }

void loadBox() {
  REQUIRE(CTolvane::Get()->RunCommand(
      "open_stl_file", args({{"data", json_value::MakeString(boxStl(30, 20, 10))},
                             {"units", json_value::MakeString("mm")},
                             {"no_orient", json_value::MakeBool(true)}})));
  runQueue();
}

}  // namespace

TEST_CASE("Image settings: the size keeps the picture's proportion and sets the density") {
  forgetDensityAnswer();
  SUBCASE("unticked: Y and the density follow X, in either unit") {
    for (const bool mm : {true, false}) {
      CAPTURE(mm);
      DialogScript script;
      runDialog(mm, false, [&](CdlgImageSettings* d) {
        CHECK(d->unitsLabel_->GetLabel() == (mm ? "Units are MM" : "Units are Inch"));
        CHECK(d->densityLabel_->GetLabel() == (mm ? "Pixels/MM" : "Pixels/Inch"));
        CHECK_FALSE(d->allowResizeCheck_->GetValue());
        type(d->xSizeText_, mm ? "200" : "7.874015748");
        CHECK(d->ySizeText_->GetValue() == (mm ? "100.00" : "3.94"));
        CHECK(d->densityText_->GetValue() == (mm ? "5.0" : "127.0"));
        CHECK(pressOk(d));
      }, script);
    }
  }
  SUBCASE("Y edits X; a typed density sets the size only while unticked") {
    DialogScript script;
    runDialog(true, false, [](CdlgImageSettings* d) {
      type(d->ySizeText_, "50");
      CHECK(d->xSizeText_->GetValue() == "100.00");
      CHECK(d->densityText_->GetValue() == "10.0");
      type(d->densityText_, "8");
      CHECK(d->xSizeText_->GetValue() == "125.000");
      CHECK(d->ySizeText_->GetValue() == "62.500");
      d->allowResizeCheck_->SetValue(true);
      refreshUI(d);
      type(d->densityText_, "10");
      CHECK(d->xSizeText_->GetValue() == "125.000");
      // Unticking again puts the density back to picture width / X.
      d->allowResizeCheck_->SetValue(false);
      refreshUI(d);
      CHECK(d->densityText_->GetValue() == "8.0");
      CHECK(pressOk(d));
    }, script);
  }
  SUBCASE("a field holding no number for a moment leaves the others alone") {
    DialogScript script;
    runDialog(true, false, [](CdlgImageSettings* d) {
      type(d->densityText_, "");
      CHECK(d->xSizeText_->GetValue() == "200.00");
      type(d->xSizeText_, "0");
      CHECK(d->densityText_->GetValue() == "");
      type(d->xSizeText_, "100");
      CHECK(d->densityText_->GetValue() == "10.0");
    }, script, wxID_CANCEL);
  }
}

TEST_CASE("Image settings: what OK accepts and refuses") {
  struct Row {
    const char* what;
    bool mm;
    bool ticked;
    const char* x;
    const char* density;
    const char* message;  // the refusal or question, or nullptr
    bool accepted;
    double pixelsPerMM;   // read back after OK (0: not checked)
  };
  SUBCASE("the table") {
    const Row rows[] = {
        {"12 per mm asks nothing", true, true, "200", "12", nullptr, true, 12},
        {"12.1 per mm asks", true, true, "200", "12.1", "more than 12 pixels/MM", false, 0},
        {"300 per inch asks nothing", false, true, "7.874", "300", nullptr, true, 300 / 25.4},
        {"301 per inch asks", false, true, "7.874", "301", "more than 300 pixels/inch", false, 0},
        {"ticked: 0.5 per mm becomes 1", true, true, "200", "0.5", nullptr, true, 1.0},
        {"zero density", true, true, "200", "0", "Pixels per In/MM must be greater than zero", false, 0},
        {"no number", true, true, "200", "abc", "Pixels per In/MM must be greater than zero", false, 0},
        {"90000 pixels wide", true, true, "9000", "10", "dimension > 90000 pixels.", false, 0},
        {"89990 pixels wide", true, true, "8999", "10", nullptr, true, 10},
    };
    for (const Row& row : rows) {
      CAPTURE(row.what);
      forgetDensityAnswer();
      DialogScript script;
      bool accepted = false;
      double density = 0;
      runDialog(row.mm, row.ticked, [&](CdlgImageSettings* d) {
        if (row.message) script.No();  // a question is answered No; a message box OK either way
        type(d->xSizeText_, row.x);
        type(d->densityText_, row.density);
        accepted = pressOk(d);
        density = d->GetPixelsPerMM();
      }, script);
      CHECK(accepted == row.accepted);
      if (row.pixelsPerMM > 0) CHECK(density == doctest::Approx(row.pixelsPerMM));
      if (row.message) {
        REQUIRE(script.Seen().size() == 2);
        wxString shown = script.Seen()[1].message;
        shown.Replace("\n", " ");  // the question's label wraps
        CHECK(shown.Contains(row.message));
      } else {
        CHECK(script.Seen().size() == 1);
      }
    }
  }

  SUBCASE("a Yes kept with \"Don't ask again\" answers later questions") {
    forgetDensityAnswer();
    getPreferences()->SetLong("dontask_DPITooHigh", 1);
    DialogScript script;
    runDialog(true, true, [](CdlgImageSettings* d) {
      type(d->densityText_, "20");
      CHECK(pressOk(d));
    }, script);
    CHECK(script.Seen().size() == 1);
    forgetDensityAnswer();
  }

  SUBCASE("an empty picture shows nothing and cancels") {
    CdlgImageSettings dialog(nullptr, ID_IMAGE_SETTINGS_DIALOG, "Image Settings", wxDefaultPosition,
                             wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
    dialog.SetImageWidth(0);
    dialog.SetImageHeight(10);
    dialog.SetSizeX(200);
    dialog.SetSizeY(0);
    dialog.SetSizeZ(10);
    dialog.SetPixelsPerMM(5);
    DialogScript script;
    script.Ok();
    CHECK(dialog.ShowModal() == wxID_CANCEL);
    REQUIRE(script.Seen().size() == 1);
    CHECK(script.Seen()[0].title == "Open Bitmap");
    CHECK(script.Seen()[0].message == "Image dimensions must be greater than zero");
  }

  SUBCASE("Cancel keeps the radio buttons' choice") {
    DialogScript script;
    bool blackIsLow = true;
    const int result = runDialog(
        true, false, [](CdlgImageSettings* d) { d->blackHighRadio_->SetValue(true); }, script,
        wxID_CANCEL, [&](CdlgImageSettings& d) { blackIsLow = d.GetBlackIsLow(); });
    CHECK(result == wxID_CANCEL);
    CHECK_FALSE(blackIsLow);
  }
}

TEST_CASE("Image settings: a picture of the dialog") {
  DialogScript script;
  runDialog(true, true, [](CdlgImageSettings* d) {
    CHECK(d->GetTitle() == "Image Settings");
    CHECK(saveWindowPng(d, "image_settings_dialog"));
    d->Hide();
  }, script, wxID_CANCEL);
}

TEST_CASE("Image relief: resampling and pixel size") {
  struct Row {
    const char* what;
    int w, h;
    double width, height;
    bool resample;
    int columns, rows;
    double dx, dy;
  };
  const Row rows[] = {
      {"2000 wide is scaled to 150 per inch", 2000, 1000, 200, 100, true, 1181, 590, 200.0 / 1180, 100.0 / 589},
      {"1000 wide is not scaled", 1000, 500, 200, 100, true, 1000, 500, 200.0 / 999, 100.0 / 499},
      {"no resampling keeps every pixel", 2000, 1000, 200, 100, false, 2000, 1000, 200.0 / 1999, 100.0 / 999},
      {"101 wide at 50 mm", 101, 40, 50, 50.0 * 40 / 101, true, 101, 40, 0.5, 50.0 * 40 / 101 / 39},
  };
  for (const Row& row : rows) {
    CAPTURE(row.what);
    ImageReliefSettings settings;
    settings.width = row.width;
    settings.height = row.height;
    settings.allowResample = row.resample;
    if (!row.resample) settings.pixelsPerMM = -1;
    ReliefImage picture(row.w, row.h);
    tvReliefModel relief;
    REQUIRE(buildReliefFromImage(picture, settings, relief, nullptr));
    CHECK(relief.GetWidth() == row.columns);
    CHECK(relief.GetHeight() == row.rows);
    CHECK(relief.GetDx() == doctest::Approx(row.dx));
    CHECK(relief.GetDy() == doctest::Approx(row.dy));
    const Box3 box = relief.GetBoundingBox(false);
    CHECK(box.max.x - box.min.x == doctest::Approx(row.width));
    CHECK(box.max.y - box.min.y == doctest::Approx(row.height));
  }
}

TEST_CASE("Image relief: a resampled 16-bit picture keeps its brightness") {
  // 2000 x 2 pixels whose brightness climbs in steps finer than 8 bits can hold.
  ReliefImage picture(2000, 2);
  picture.levels.resize(4000);
  for (size_t i = 0; i < picture.levels.size(); ++i)
    picture.levels[i] = static_cast<float>(i % 2000) / 1999 * 2;
  ImageReliefSettings settings;
  settings.width = 200;
  settings.depth = 2;
  settings.allowResample = true;
  tvReliefModel relief;
  REQUIRE(buildReliefFromImage(picture, settings, relief, nullptr));
  REQUIRE(relief.GetWidth() == 1181);
  // The bytes are all 0: every height comes from the 16-bit brightness.
  CHECK(relief.GetZ(0, 0) == 0);
  CHECK(relief.GetZ(1180, 0) > relief.GetZ(1179, 0));
  CHECK(relief.GetZ(1180, 0) == doctest::Approx(2));
}

namespace {

// A bar whose steps answer Cancel from their second update on.
struct CancellingBar : tvProgressBar {
  struct Step : tvProgressBar {
    int updates = 0;
    bool Update(int) override { return ++updates < 2; }
    void Show() override {}
    void SetMessage(const std::wstring&) override {}
    void SetRange(int, int, const std::wstring&) override {}
  };
  int steps = 0;
  bool finished = false;
  std::shared_ptr<Step> step = std::make_shared<Step>();
  bool Update(int) override { return true; }
  void Show() override {}
  void SetMessage(const std::wstring&) override {}
  void SetRange(int, int, const std::wstring&) override {}
  void StartMulti(int n, const std::wstring&) override { steps = n; }
  std::shared_ptr<tvProgressBar> GetNextProgress() override { return step; }
  void Finish() override { finished = true; }
};

}  // namespace

TEST_CASE("Image relief: the heights are the first of two progress steps; Cancel stops the build") {
  ImageReliefSettings settings;
  ReliefImage picture(30, 40);
  SUBCASE("the application's bar") {
    CPopupProgressBar bar(L"Load Image");
    tvReliefModel relief;
    REQUIRE(buildReliefFromImage(picture, settings, relief, &bar));
    CHECK(bar.GetMaximum() == 400);
    CHECK(bar.GetPosition() > 150);
    CHECK(bar.GetPosition() < 200);
    CHECK_FALSE(bar.IsShown());
  }
  SUBCASE("cancelled") {
    CancellingBar bar;
    tvReliefModel relief;
    CHECK_FALSE(buildReliefFromImage(picture, settings, relief, &bar));
    CHECK(bar.steps == 2);
    CHECK(bar.step->updates == 2);
    CHECK(bar.finished);
  }
}

TEST_CASE("Image open: a grey picture becomes the relief") {
  DisplayUnits units(true);
  forgetDensityAnswer();
  loadBox();
  auto box = document()->GetGeometry();
  REQUIRE(document()->GetJob()->AddOperation(std::make_shared<tvOpRough>()));
  // A 5 x 3 picture, black at the left and white at the right.
  TempFile file("ramp.png", "");
  const std::string path = writeGreyPng(file, 5, 3, [](int x, int) { return x * 255 / 4; });

  for (const bool blackIsLow : {true, false}) {
    CAPTURE(blackIsLow);
    DialogScript script;
    script.Expect(wxID_OK, [&](wxDialog* d) {
      CdlgImageSettings* dialog = settingsDialog(d);
      CHECK(dialog->xSizeText_->GetValue() == "200.00");
      CHECK(dialog->ySizeText_->GetValue() == "120.00");
      CHECK(dialog->zSizeText_->GetValue() == "10.00");
      CHECK(dialog->allowResizeCheck_->GetValue());
      CHECK(dialog->blackLowRadio_->GetValue());
      type(dialog->xSizeText_, "40");
      type(dialog->zSizeText_, "4");
      dialog->blackHighRadio_->SetValue(!blackIsLow);
      dialog->blackLowRadio_->SetValue(blackIsLow);
      CHECK(pressOk(dialog));
    });
    // "replace" is not read: the job is made anew for the picture.
    json_value a = fileArgs(path);
    a["replace"].SetBool(true);
    REQUIRE(CTolvane::Get()->RunCommand("open_image_file", a));
    auto relief = std::dynamic_pointer_cast<tvReliefModel>(document()->GetGeometry());
    REQUIRE(relief);
    CHECK(relief->GetWidth() == 5);
    CHECK(relief->GetHeight() == 3);
    CHECK(relief->GetDx() == doctest::Approx(10));
    const double black = blackIsLow ? 0 : 4, white = blackIsLow ? 4 : 0;
    for (int row = 0; row < 3; ++row) {
      CHECK(relief->GetZ(0, row) == doctest::Approx(black));
      CHECK(relief->GetZ(4, row) == doctest::Approx(white));
    }
    CHECK(operationCount() == 0);
    CHECK(modelSize().x == doctest::Approx(40));
    CHECK(modelSize().y == doctest::Approx(24));
    runQueue();
    // No orientation step for a relief.
    CHECK(document()->GetGeometry() == relief);
  }
  CHECK(document()->GetGeometry() != box);
}

TEST_CASE("Image open: the relief and its STL have the size the dialog shows") {
  // A dome, brightest in the middle.
  TempFile file("dome.png", "");
  const std::string path = writeGreyPng(file, 400, 300, [](int x, int y) {
    const double u = (x - 199.5) / 200, v = (y - 149.5) / 150;
    return static_cast<int>(255 * std::max(0.0, 1 - u * u - v * v));
  });
  struct Case {
    bool mm;
    const char* x;        // typed
    const char* y;        // shown
    double sizeX, sizeY;  // millimetres
    int columns, rows;
  } cases[] = {
      {true, "100", "75.00", 100, 75, 400, 300},
      {false, "4", "3.00", 101.6, 76.2, 400, 300},
      // Denser than 150 per inch: resampled to 177 x 132 pixels.
      {true, "30", "22.50", 30, 22.5, 177, 132},
  };
  for (const Case& c : cases) {
    CAPTURE(c.x);
    DisplayUnits units(c.mm);
    forgetDensityAnswer();
    DialogScript script;
    script.Expect(wxID_OK, [&](wxDialog* d) {
      CdlgImageSettings* dialog = settingsDialog(d);
      type(dialog->xSizeText_, c.x);
      CHECK(dialog->ySizeText_->GetValue() == c.y);
      CHECK(pressOk(dialog));
    });
    REQUIRE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(path)));
    runQueue();
    auto relief = std::dynamic_pointer_cast<tvReliefModel>(document()->GetGeometry());
    REQUIRE(relief);
    CHECK(relief->GetWidth() == c.columns);
    CHECK(relief->GetHeight() == c.rows);
    CHECK(modelSize().x == doctest::Approx(c.sizeX));
    CHECK(modelSize().y == doctest::Approx(c.sizeY));

    TempFile stl("dome.stl", "");
    REQUIRE(relief->SaveSurface(stl.Utf8()));
    std::vector<CFace2> faces;
    std::wstring error;
    REQUIRE(readStlFile(stl.path.wstring(), faces, error, 10000000));
    Box3 box;
    for (const CFace2& f : faces)
      for (int i = 0; i < 3; ++i) box.Extend(f[i].x, f[i].y, f[i].z);
    CHECK(box.max.x - box.min.x == doctest::Approx(c.sizeX).epsilon(1e-6));
    CHECK(box.max.y - box.min.y == doctest::Approx(c.sizeY).epsilon(1e-6));
  }
}

TEST_CASE("Image open: sizes below the least are raised") {
  DisplayUnits units(true);
  TempFile file("small.png", "");
  const std::string path = writeGreyPng(file, 11, 11, [](int x, int y) { return (x + y) * 12; });
  DialogScript script;
  script.Expect(wxID_OK, [](wxDialog* d) {
    CdlgImageSettings* dialog = settingsDialog(d);
    type(dialog->xSizeText_, "1");
    type(dialog->zSizeText_, "0.1");
    CHECK(pressOk(dialog));
  });
  REQUIRE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(path)));
  runQueue();
  const Point size = modelSize();
  CHECK(size.x == doctest::Approx(2));
  CHECK(size.y == doctest::Approx(2));
  CHECK(size.z == doctest::Approx(0.2));
}

TEST_CASE("Image open: a JPEG whose data ends early opens, then says where it ends") {
  DisplayUnits units(true);
  forgetDensityAnswer();
  loadBox();
  // A 64 x 64 JPEG of colours that change every pixel, cut at half its length.
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 192 * 11);
  std::string jpeg;
  REQUIRE(stbi_write_jpg_to_func(
      [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
      &jpeg, 64, 64, 3, rgb.data(), 90));
  TempFile file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));

  DialogScript script;
  script.Ok();  // the settings
  script.Ok();  // the note
  REQUIRE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(file.Utf8())));
  REQUIRE(script.Seen().size() == 2);
  CHECK(script.Seen()[0].title == "Image Settings");
  CHECK(script.Seen()[1].title == "Warning");
  const std::string note = script.Seen()[1].message.ToStdString();
  // The data ends in the second row of blocks, 16 rows high (4:2:0).
  // Row 16 takes its colour from the missing rows below it as well.
  CHECK(note == "The picture file is damaged: its data ends early, within rows 16 to 32 of its 64; the rows below "
                "them are grey.");
  auto relief = std::dynamic_pointer_cast<tvReliefModel>(document()->GetGeometry());
  REQUIRE(relief);
  CHECK(relief->GetWidth() == 64);
  CHECK(relief->GetHeight() == 64);
  runQueue();
}

TEST_CASE("Image open: Cancel and unreadable files change nothing") {
  DisplayUnits units(true);
  loadBox();
  REQUIRE(document()->GetJob()->AddOperation(std::make_shared<tvOpRough>()));
  const auto model = document()->GetGeometry();

  SUBCASE("Cancel in the settings") {
    TempFile file("grey.png", "");
    const std::string path = writeGreyPng(file, 4, 4, [](int x, int) { return x * 60; });
    DialogScript script;
    script.Cancel();
    CHECK_FALSE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(path)));
    CHECK(script.Seen().at(0).title == "Image Settings");
  }
  SUBCASE("not a picture, a cut-off PNG, a missing file") {
    TempFile text("text.png", "this is not a picture");
    TempFile cut("cut.png", "");
    writeGreyPng(cut, 20, 20, [](int x, int y) { return x * y; });
    std::filesystem::resize_file(cut.path, 40);
    for (const std::string& path : {text.Utf8(), cut.Utf8(), text.Utf8() + ".missing"}) {
      CAPTURE(path);
      DialogScript script;
      script.Ok();
      CHECK_FALSE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(path)));
      REQUIRE(script.Seen().size() == 1);
      // The usual text, then the reader's reason on a line of its own.
      const std::string message = script.Seen()[0].message.utf8_string();
      CHECK(message.rfind("File could not be oppened\n", 0) == 0);
      CHECK(message.find(path) != std::string::npos);
    }
  }
  SUBCASE("the file dialog cancelled") {
    DialogScript script;
    script.Cancel();
    CHECK_FALSE(CTolvane::Get()->RunCommand("open_image_file", json_value::MakeObject()));
  }
  runQueue();
  CHECK(document()->GetGeometry() == model);
  CHECK(operationCount() == 1);
  CHECK_FALSE(findCommand("open_image_file")->IsRunning());
}

namespace {


// A test picture of the relief library's tests.
std::string relief_test_bytes(const std::string& name) {
  std::ifstream in(std::string(TV_TEST_DATA_DIR) + "/../../../../libs/tolvane/tests/data/pictures/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lets the toolkit draw the window, then writes what the screen shows of it
// to TV_BUILD_DIR/<name>.png (also for windows drawn while the program
// works, or by the toolkit itself).
bool saveScreenPng(wxWindow* window, const std::string& name) {
  for (int i = 0; i < 30; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    wxMilliSleep(10);
  }
  const wxRect rect = window->GetScreenRect();
  if (rect.width <= 0 || rect.height <= 0) return false;
  return savePng(screenImage(rect), TV_BUILD_DIR "/" + name + ".png");
}

}  // namespace

TEST_CASE("Image open: a large picture is read behind a progress window whose Cancel stops it") {
  DisplayUnits units(true);
  loadBox();
  const auto model = document()->GetGeometry();
  // A 6000 x 6000 progressive JPEG (its coefficients are held whole until
  // its last scan).
  TempFile file("large.jpg", picture_fixture::dcOnlyJpeg(6000, 6000, 3));
  wxString title, message;
  // Once the bar has moved a third of the way.
  WhileProgressShows probe(
      [&](wxGenericProgressDialog* dialog) {
        title = dialog->GetTitle();
        message = dialog->GetMessage();
        CHECK(saveScreenPng(dialog, "image_read_progress"));
        pressCancel(dialog);
      },
      30);
  DialogScript script;  // nothing is asked or said after Cancel
  CHECK_FALSE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(file.Utf8())));
  CHECK(probe.ran);
  CHECK(title == "Load Image");
  CHECK(message == "Reading the picture");
  CHECK(script.Seen().empty());
  runQueue();
  CHECK(document()->GetGeometry() == model);
  CHECK_FALSE(findCommand("open_image_file")->IsRunning());
}

TEST_CASE("Image open: a refused picture's box gives the reader's reason on a line of its own") {
  DisplayUnits units(true);
  loadBox();
  const auto model = document()->GetGeometry();
  // A 200 x 150 grey JPEG lacking its quantisation table, as the shared
  // jpeg_no_dqt_200x150.jpg.
  TempFile file("no_table.jpg", relief_test_bytes("jpeg_no_dqt_200x150.jpg"));
  std::string shown;
  DialogScript script;
  script.RunModalThen(
      [&](wxDialog* d) {
        shown = tvtest::dialogText(d).utf8_string();
        // The toolkit's own message box: drawn and closed through it.
        auto* widget = static_cast<GtkWidget*>(d->GetHandle());
        REQUIRE(widget != nullptr);
        CHECK(saveToolkitWindowPng(widget, "image_refused_reason"));
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
      },
      "the refusal");
  CHECK_FALSE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(file.Utf8())));
  CHECK(shown == "File could not be oppened\nThe picture could not be read: \"" + file.Utf8() +
                     "\" (Quantization table 0x00 was not defined)");
  runQueue();
  CHECK(document()->GetGeometry() == model);
}

namespace {

// Runs a probe once, at the first event handled while a shown progress
// window takes updates: inside the toolkit's own handling of an update, where
// a click on Cancel is first heard. What the screen shows there is what the
// user saw while the work ran up to its first update.
class AtFirstProgressUpdate : public wxEventFilter {
public:
  explicit AtFirstProgressUpdate(std::function<void(wxGenericProgressDialog*)> probe) : probe(std::move(probe)) {
    wxEvtHandler::AddFilter(this);
  }
  ~AtFirstProgressUpdate() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent&) override {
    if (ran) return Event_Skip;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop || !loop->IsYielding() || !loop->IsEventAllowedInsideYield(wxEVT_CATEGORY_USER_INPUT))
      return Event_Skip;
    for (wxWindow* top : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxGenericProgressDialog*>(top);
      if (dialog && dialog->IsShown()) {
        ran = true;
        probe(dialog);
        break;
      }
    }
    return Event_Skip;
  }
  bool ran = false;

private:
  std::function<void(wxGenericProgressDialog*)> probe;
};

// The part of a screen picture of `where` that shows `window`.
wxImage partShowing(const wxImage& shot, const wxRect& where, wxWindow* window) {
  wxRect r = window->GetScreenRect();
  r.Offset(-where.x, -where.y);
  r.Intersect(wxRect(shot.GetSize()));
  return r.IsEmpty() ? wxImage() : shot.GetSubImage(r);
}

// Pixels of two pictures of one size that differ by more than a little.
size_t differingPixels(const wxImage& a, const wxImage& b) {
  if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return SIZE_MAX;
  size_t n = 0;
  const unsigned char *p = a.GetData(), *q = b.GetData();
  for (size_t i = 0, end = size_t(a.GetWidth()) * a.GetHeight(); i < end; ++i, p += 3, q += 3)
    if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++n;
  return n;
}

// Lets the windows on the screen draw themselves.
void letWindowsDraw() {
  for (int i = 0; i < 30; ++i) {
    wxTheApp->ProcessPendingEvents();
    while (gtk_events_pending()) gtk_main_iteration();
    wxMilliSleep(10);
  }
}

// Pixels dark enough to be text.
size_t darkPixels(const wxImage& image) {
  if (!image.IsOk()) return 0;
  size_t n = 0;
  const unsigned char* p = image.GetData();
  for (size_t i = 0, end = size_t(image.GetWidth()) * image.GetHeight(); i < end; ++i, p += 3)
    if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++n;
  return n;
}

}  // namespace

TEST_CASE("Image open over a relief: the reading window is drawn whole and a click on Cancel stops it" *
          doctest::test_suite("fresh")) {
  // A window manager maps a new window only after the program showed it, as
  // on a desktop; the screen is read without letting the program draw.
  managedscreen::underRealWindowManager("a window manager mapping the reading window late (the case runs on the bare display)");
  DisplayUnits units(true);
  forgetDensityAnswer();
  MainFrameFixture fixture;
  fixture.frame->ShowFramed(wxSize(1024, 800));
  letWindowsDraw();

  // A relief is loaded first.
  TempFile first("first.png", "");
  const std::string firstPath = writeGreyPng(first, 300, 200, [](int x, int y) { return (x * 7 + y * 3) % 256; });
  {
    DialogScript script;
    script.Expect(wxID_OK, [](wxDialog* d) { CHECK(pressOk(settingsDialog(d))); });
    REQUIRE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(firstPath)));
    runQueue();
    letWindowsDraw();
  }
  const auto relief = std::dynamic_pointer_cast<tvReliefModel>(document()->GetGeometry());
  REQUIRE(relief);

  // Then a large progressive JPEG, whose decoding runs a while before its
  // first update.
  TempFile second("second.jpg", picture_fixture::dcOnlyJpeg(6000, 6000, 3));
  wxString title, message;
  size_t messageChanged = 0, messageArea = 0, cancelText = 0, settledCancelText = 0;
  AtFirstProgressUpdate probe([&](wxGenericProgressDialog* dialog) {
    title = dialog->GetTitle();
    message = dialog->GetMessage();
    // As the screen stands, then once the window has drawn everything it had to.
    const wxRect where = dialog->GetScreenRect();
    const wxImage seen = screenImage(where);
    CHECK(savePng(seen, TV_BUILD_DIR "/image_second_open_reading.png"));
    CHECK(saveScreenPng(dialog, "image_second_open_reading_settled"));
    const wxImage settled = screenImage(where);
    wxWindow* text = nullptr;
    for (wxWindow* child : dialog->GetChildren())
      if (dynamic_cast<wxStaticText*>(child) && child->GetLabel() == message) text = child;
    auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
    REQUIRE(text != nullptr);
    REQUIRE(cancel != nullptr);
    const wxImage seenText = partShowing(seen, where, text);
    messageArea = size_t(seenText.GetWidth()) * seenText.GetHeight();
    messageChanged = differingPixels(seenText, partShowing(settled, where, text));
    cancelText = darkPixels(partShowing(seen, where, cancel));
    settledCancelText = darkPixels(partShowing(settled, where, cancel));
    // The pointer presses Cancel as a person's would.
    const wxPoint at = cancel->GetScreenPosition() + cancel->GetSize() / 2;
    wxUIActionSimulator pointer;
    pointer.MouseMove(at);
    pointer.MouseClick();
  });
  DialogScript script;  // nothing is asked or said after Cancel
  CHECK_FALSE(CTolvane::Get()->RunCommand("open_image_file", fileArgs(second.Utf8())));
  REQUIRE(probe.ran);
  CHECK(title == "Load Image");
  CHECK(message == "Reading the picture");
  // The message stood on the screen as it does once everything is drawn,
  // and so did the Cancel button's label.
  CHECK(messageArea > 0);
  CHECK(messageChanged * 50 <= messageArea);
  CHECK(settledCancelText > 10);
  CHECK(cancelText * 5 >= settledCancelText * 4);
  CHECK(script.Seen().empty());
  runQueue();
  CHECK(document()->GetGeometry() == relief);
  CHECK_FALSE(findCommand("open_image_file")->IsRunning());
}
