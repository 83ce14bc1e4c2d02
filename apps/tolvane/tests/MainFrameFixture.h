#pragma once
// Test helper: the main window for one test case, gone afterwards, so cases
// that expect no main window are not disturbed.

#include <wx/app.h>

#include "MainFrame.h"

struct MainFrameFixture {
  CMainFrame* frame = createMainFrame();
  ~MainFrameFixture() {
    frame->GetEventHandler()->DeletePendingEvents();
    delete frame;
  }
};
