#pragma once
// The image open command's steps: what the user chose for a relief made from
// a picture, the settings dialog, and the build of the relief.

#include <memory>

#include "tolvane/ReliefImage.h"

class CTolvane;
class tvProgressBar;
class tvReliefModel;

// Lengths in millimetres whatever the display unit.
struct ImageReliefSettings {
  double width = 200;
  // Kept at width x picture height / picture width by the dialog.
  double height = 200;
  double depth = 10;
  // 150 per inch; -1 after the dialog when resampling is off.
  double pixelsPerMM = 150 / 25.4;
  bool displayMM = true;
  bool allowResample = true;
  // Black pixels are the lowest points (false: the highest).
  bool blackIsLow = true;
};

// Runs the settings dialog for a picture of the given pixel size; false when
// it was cancelled. On OK the sizes are raised to at least 2 mm and the depth
// to at least 0.2 mm.
bool askImageSettings(CTolvane* platform, ImageReliefSettings& settings, int imageWidth,
                      int imageHeight);
// Scales the picture down to the chosen density (never up), then builds the
// relief's heights from it; the relief spans exactly the chosen width in X
// and the chosen height in Y.
// False when the user cancelled the build. progress may be null.
bool buildReliefFromImage(ReliefImage picture, const ImageReliefSettings& settings,
                          tvReliefModel& relief, tvProgressBar* progress);
