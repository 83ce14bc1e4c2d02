#pragma once
// Test helper: the main window for one test case, gone afterwards, so cases
// that expect no main window are not disturbed.

#include <wx/app.h>

#include "CTolvane.h"
#include "MainFrame.h"
#include "tolvane/TolvaneDoc.h"

struct MainFrameFixture {
  CMainFrame* frame = createMainFrame();
  // Whatever earlier cases left in the document counts as saved: with the
  // window up, closing or opening over a changed job would ask about it.
  MainFrameFixture() { CTolvane::Get()->GetDocument()->MarkUnchanged(); }
  ~MainFrameFixture() {
    frame->GetEventHandler()->DeletePendingEvents();
    delete frame;
  }
};
