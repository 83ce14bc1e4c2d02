#pragma once
// What the main window asks of the parts it holds but does not define: the
// 3-D view, the side panel, the open command and a few dialogs. Each part
// fills in its entries when the program loads; an empty entry means the part
// is not there and the frame skips that work.

#include <functional>
#include <string>

#include "tv/Primitives.h"

class CGLEngine;


class wxDropTarget;
class wxKeyEvent;
class wxMouseEvent;
class wxWindow;

struct MainFrameHooks {
  // The view.
  std::function<wxWindow*(wxWindow* parent)> createView;
  std::function<void(wxWindow*, wxDropTarget*)> setViewDropTarget;
  std::function<void(wxWindow*)> redraw;          // request a render and paint now
  std::function<void(wxWindow*)> postFit;         // fit once pending events are done
  std::function<void(wxWindow*)> fitNow;          // render request, paint, fit
  std::function<void(wxWindow*)> resetViewAngles;
  std::function<void(wxWindow*)> setIsometric;
  std::function<void(wxWindow*, const Point& target, double azimuth, double elevation)> setViewAngles;
  std::function<void(wxWindow*)> newRenderController;
  std::function<CGLEngine*(wxWindow*)> engine;
  std::function<bool(wxWindow*, wxKeyEvent&)> offerKey;
  std::function<void(wxWindow*, wxMouseEvent&)> wheel;
  std::function<void(bool)> setShowFullProgramZero;
  // The side panel.
  std::function<wxWindow*(wxWindow* parent)> createLeftPane;
  std::function<void(wxWindow*)> updateSetupPanel;
  std::function<void(wxWindow*)> updateToolpathList;
  // Files and dialogs.
  std::function<bool(const std::wstring& path, bool flag1, bool flag2)> openFile;
  std::function<void(wxWindow* parent)> showPreferences;
  std::function<double()> uiScale;
};

MainFrameHooks& mainFrameHooks();
