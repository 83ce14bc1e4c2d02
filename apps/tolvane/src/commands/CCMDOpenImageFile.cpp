// "open_image_file": a grey-scale picture becomes a relief and the document's
// model. The document changes only once the picture was read, the settings
// accepted and the heights built.
#include "CCMDOpenImageFile.h"

#include <spdlog/spdlog.h>
#include <wx/image.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "Preferences.h"
#include "ProgressBars.h"
#include "camlib/EventWatcher.h"
#include "dialogs/CdlgImageSettings.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

// The picture at columns x rows, nearest pixel (the toolkit's normal quality).
// A picture with 16-bit brightness is resampled here, keeping it.
ReliefImage scalePicture(const ReliefImage& picture, int columns, int rows) {
  if (!picture.levels.empty()) {
    ReliefImage out(columns, rows);
    out.levels.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
      const auto sy = static_cast<int32_t>(static_cast<int64_t>(y) * picture.height / rows);
      for (int x = 0; x < columns; ++x) {
        const auto sx = static_cast<int32_t>(static_cast<int64_t>(x) * picture.width / columns);
        std::memcpy(out.Pixel(x, y), picture.Pixel(sx, sy), 3);
        out.levels[static_cast<size_t>(y) * static_cast<size_t>(columns) + static_cast<size_t>(x)] =
            static_cast<float>(picture.Brightness(sx, sy));
      }
    }
    return out;
  }
  wxImage source(picture.width, picture.height, false);
  std::memcpy(source.GetData(), picture.rgb.data(), picture.rgb.size());
  const wxImage scaled = source.Scale(columns, rows, wxIMAGE_QUALITY_NORMAL);
  ReliefImage out(columns, rows);
  std::memcpy(out.rgb.data(), scaled.GetData(), out.rgb.size());
  return out;
}

}  // namespace

bool askImageSettings(CTolvane*, ImageReliefSettings& settings, int imageWidth, int imageHeight) {
  if (imageWidth > 0) settings.height = settings.width * imageHeight / imageWidth;
  CdlgImageSettings dialog(getMainWindow(), ID_IMAGE_SETTINGS_DIALOG, _("Image Settings"),
                           wxDefaultPosition, wxSize(400, 300),
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  dialog.SetImageWidth(imageWidth);
  dialog.SetImageHeight(imageHeight);
  dialog.SetSizeX(settings.width);
  dialog.SetSizeY(settings.height);
  dialog.SetSizeZ(settings.depth);
  dialog.SetBlackIsLow(settings.blackIsLow);
  dialog.SetAllowResize(settings.allowResample);
  dialog.SetDisplayMM(settings.displayMM);
  dialog.SetPixelsPerMM(settings.pixelsPerMM);
  if (dialog.ShowModal() != wxID_OK) return false;
  settings.width = dialog.GetSizeX();
  settings.height = dialog.GetSizeY();
  settings.depth = dialog.GetSizeZ();
  settings.blackIsLow = dialog.GetBlackIsLow();
  settings.allowResample = dialog.GetAllowResize();
  settings.pixelsPerMM = settings.allowResample ? dialog.GetPixelsPerMM() : -1;
  settings.width = std::max(settings.width, 2.0);
  settings.height = std::max(settings.height, 2.0);
  settings.depth = std::max(settings.depth, 0.2);
  return true;
}

bool buildReliefFromImage(ReliefImage picture, const ImageReliefSettings& settings,
                          tvReliefModel& relief, tvProgressBar* progress) {
  // The window is up before a large picture is scaled down.
  if (progress) {
    progress->StartMulti(2, _("Load Image").ToStdWstring());
    progress->Show();
    progress->Update(0);
  }
  if (settings.allowResample && settings.pixelsPerMM > 0) {
    const double columns = std::trunc(settings.width * settings.pixelsPerMM);
    const double rows = std::trunc(columns * picture.height / picture.width);
    if (columns > 0 && rows > 0 && columns < picture.width)
      picture = scalePicture(picture, static_cast<int>(columns), static_cast<int>(rows));
  }
  // The relief has the size the settings show: its first and last columns
  // lie the width apart and its first and last rows the height. The height
  // keeps the proportion of the pixel counts, not of the spacings, so rows
  // and columns may lie a hair differently apart. A picture one pixel wide
  // (or high) has no spacing to divide by: its pixels are then placed the
  // whole size apart.
  const double pixelSize = settings.width / std::max(picture.width - 1, 1);
  const double rowSpacing = settings.height / std::max(picture.height - 1, 1);
  // The height map is the first of the bar's two steps.
  std::shared_ptr<tvProgressBar> step;
  if (progress) {
    progress->StartMulti(2, _("Load Image").ToStdWstring());
    step = progress->GetNextProgress();
  }
  const bool built = relief.LoadImage(std::move(picture), pixelSize, settings.depth, !settings.blackIsLow,
                                      step ? step.get() : progress);
  if (built) relief.SetLattice(relief.GetOrigin(), pixelSize, rowSpacing);
  if (progress) progress->Finish();
  return built;
}

namespace {

class CCMDOpenImage : public CCAMCommand {
public:
  CCMDOpenImage() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    std::wstring path;
    const json_value& name = args.Find("filename");
    if (name.IsString()) name.GetWString(path);
    if (path.empty()) {
      path = selectFileToOpen(_("Image files (*.bmp *.png *.jpg)|") +
                              bothCasePatterns("*.bmp;*.png;*.jpg;*.jpeg"))
                 .ToStdWstring();
      if (path.empty()) return false;
      if (!confirmCloseJob(platform, doc)) return false;
    }

    ImageReliefSettings settings;
    settings.displayMM = getDisplayMM();
    ReliefImage picture;
    std::wstring reason, note;
    bool read = false;
    {
      // A large picture takes a while to decode: shown, and Cancel stops it.
      auto reading = makePopupProgressBar(_("Load Image").ToStdWstring());
      read = readReliefImage(toUtf8(path), picture, &reason, &note, reading.get());
      reading->Finish();
    }
    if (!read) {
      // Cancelled in the progress window: nothing more to say.
      if (reason.empty()) return false;
      spdlog::warn("Image {} not read: {}", toUtf8(path), toUtf8(reason));
      // The reader's reason on a line of its own below the usual text.
      platform->ShowError(_("File could not be oppened").ToStdWstring() + L"\n" + reason);
      return false;
    }

    auto relief = std::make_shared<tvReliefModel>();
    if (!askImageSettings(platform, settings, picture.width, picture.height)) return false;
    auto progress = makePopupProgressBar(_("Load Image").ToStdWstring());
    try {
      if (!buildReliefFromImage(std::move(picture), settings, *relief, progress.get())) return false;
    } catch (const std::exception& e) {
      progress->Finish();
      platform->ShowError(wxString::FromUTF8(e.what()).ToStdWstring());
      return false;
    }

    std::shared_ptr<CTolvaneDoc> shared = doc->shared_from_this();
    setDocumentGeometry(shared, relief);
    notifyDocumentLoaded();
    resetJobForGeometry(shared, getRetractHeightPreference());
    // A relief is machined from the top as loaded: no orientation step.
    finishDocumentLoad(path);
    // A damaged picture that still read: said once it is open.
    if (!note.empty()) platform->ShowWarning(note);
    return true;
  }
  const char* GetName() override { return "open_image_file"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDOpenImage theOpenImageCommand;

}  // namespace
