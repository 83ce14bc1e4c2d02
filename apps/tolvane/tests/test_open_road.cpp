// The main road of setting up a job: open a real mesh, confirm its
// orientation, set the stock and the job values, save, and reopen the file
// into a fresh document. Screenshots of the dialogs go to the build folder.
#include <doctest/doctest.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/Stock.h"
#include "dialogs/StockDialog.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/TolvaneDoc.h"

using namespace stlfixture;

namespace {

// Not blank: more than one colour among the pixels.
bool pngHasContent(const std::string& name) {
  // A picture that cannot be loaded counts as blank, so a screenshot that was never written fails
  // the caller's check as well.
  wxImage image;
  if (!image.LoadFile(TV_BUILD_DIR "/" + name + ".png", wxBITMAP_TYPE_PNG)) return false;
  const unsigned char* p = image.GetData();
  const size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  // Pixel 0 is the reference the others are compared with, three bytes (red, green, blue) per
  // pixel; the first difference ends the search.
  for (size_t i = 1; i < n; ++i)
    if (p[3 * i] != p[0] || p[3 * i + 1] != p[1] || p[3 * i + 2] != p[2]) return true;
  return false;
}

// Writes the job as JSON text, so two documents can be compared with one string comparison.
std::string jobText(CTolvaneDoc* doc) {
  std::string text;
  doc->GetJob()->ToJSON().Write(text);
  return text;
}

}  // namespace

TEST_CASE("Road: open a mesh, orient, stock, values, save and reopen") {
  // wxWidgets starts with the BMP handler alone; without this call pngHasContent could not load
  // the PNG files.
  wxInitAllImageHandlers();
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  setDisplayMM(true);

  json_value args = json_value::MakeObject();
  args["filename"].SetString(TV_MODELS_DIR "/mount_rush.stl");
  REQUIRE(platform->RunCommand("Open", args));
  {
    // The unit question and the orientation dialog come up while the queue runs, so their answers
    // must be in place before runQueue.
    DialogScript dialogs;
    dialogs.Ok();  // millimetres
    OrientAnswer orient([](CCMDOrientGeometry*, OrientDialog* dialog) {
      CHECK(saveWindowPng(dialog, "orient_dialog"));
    });
    runQueue();
    CHECK(orient.answered >= 1);
  }
  CHECK(pngHasContent("orient_dialog"));
  // Taken after the orientation is confirmed: the stock checks and the reopened file are measured
  // against this box.
  const Box3 model = document()->GetGeometry()->GetBoundingBox(true);
  REQUIRE(model.IsValid());

  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      auto* d = dynamic_cast<StockDialog*>(dlg);
      REQUIRE(d != nullptr);
      // ChangeValue sends no text event, so the dialog's handler is called by hand after each new
      // size.
      d->Field("idZSize")->ChangeValue(wxString::Format("%.3f", d->geometrySizeZ + 6));
      d->OnZSize();
      d->Field("idXSize")->ChangeValue(wxString::Format("%.3f", d->geometrySizeX + 10));
      d->OnXSize();
      CHECK(saveWindowPng(d, "stock_dialog"));
      d->Hide();
      CHECK(d->ReadControls(true));
    });
    CHECK(platform->RunCommand("definestock2"));
  }
  CHECK(pngHasContent("stock_dialog"));
  const Box3 stock = document()->GetJob()->GetStock()->GetBounds();
  CHECK(stock.max.z - stock.min.z == doctest::Approx(model.max.z - model.min.z + 6));
  // The 10 mm added in X is shared by both sides, so the stock begins 5 mm before the model.
  CHECK(stock.min.x == doctest::Approx(model.min.x - 5));
  // The stock watcher: the maximum depth follows the new stock.
  CHECK(document()->GetJob()->GetMaxDepth() == doctest::Approx(stock.max.z - stock.min.z));

  std::shared_ptr<CJob> job = document()->GetJob();
  job->SetProgramZero(2, 2, 1);
  {
    DialogScript dialogs;
    // The answers are used in order: 0.05 goes to the tolerance, 3 to the margin.
    dialogs.EnterText("0.05").EnterText("3");
    CHECK(platform->RunCommand("settolerance"));
    CHECK(platform->RunCommand("setmachiningmargin"));
  }
  CHECK(job->GetTolerance() == doctest::Approx(0.05));
  CHECK(job->GetMachineMargin() == doctest::Approx(3));

  TempFile folder("x", "");
  const std::string path = (folder.dir / "road.tvf").string();
  std::wstring message;
  REQUIRE(saveJobFile(document(), path, &message));
  CTolvaneDoc fresh;
  REQUIRE(loadJobFile(&fresh, path, &message));
  CHECK(jobText(&fresh) == jobText(document()));
  // The mesh is checked apart from the job's text, by one coordinate from each end of its box.
  const Box3 reopened = fresh.GetGeometry()->GetBoundingBox(true);
  CHECK(reopened.min.x == doctest::Approx(model.min.x));
  CHECK(reopened.max.z == doctest::Approx(model.max.z));
  setDisplayMM(displayMM);
  runQueue();
}
