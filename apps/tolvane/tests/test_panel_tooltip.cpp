// The side panel's links under the pointer: a link without a tip of its own
// shows no tooltip (the native link would show its empty address in a black
// box); a link given a tip shows it. The screen around the link is written to
// side_panel_link_hover.png.
#include <doctest/doctest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <X11/Xlib.h>

#include <string>

#include "ScreenShot.h"
#include "panel/LeftPane.h"
#include "road_support.h"

using namespace roadtest;

namespace {

constexpr int kMaterialLink = 10006;
constexpr int kToleranceLink = 10011;

// The tooltip windows shown now, with the screen rectangle of the last one.
int shownTooltips(wxRect* rect = nullptr) {
  int shown = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_TOOLTIP) continue;
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
    ++shown;
    if (rect) {
      int x = 0, y = 0, w = 0, h = 0;
      gtk_window_get_position(window, &x, &y);
      gtk_window_get_size(window, &w, &h);
      *rect = wxRect(x, y, w, h);
    }
  }
  g_list_free(windows);
  return shown;
}

void runEventsFor(int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    wxYield();
    wxMilliSleep(20);
  }
}

// Moves the pointer off the panel, then onto the middle of the link, and
// waits well past the toolkit's tooltip delay.
void hover(wxWindow* link) {
  Display* display = gdk_x11_get_default_xdisplay();
  const Window root = DefaultRootWindow(display);
  XWarpPointer(display, None, root, 0, 0, 0, 0, 1200, 1000);
  XFlush(display);
  runEventsFor(300);
  const wxRect r = link->GetScreenRect();
  XWarpPointer(display, None, root, 0, 0, 0, 0, r.x + r.width / 2, r.y + r.height / 2);
  XFlush(display);
  // A second step inside the link: the toolkit starts its delay on motion.
  runEventsFor(100);
  XWarpPointer(display, None, root, 0, 0, 0, 0, r.x + r.width / 2 + 1, r.y + r.height / 2);
  XFlush(display);
  runEventsFor(1500);
}

// The screen around a link, inside the panel's window, written to
// TV_BUILD_DIR/<name>.png.
wxImage screenAround(wxWindow* link, const std::string& name) {
  const wxRect r = link->GetScreenRect();
  const wxRect area =
      wxRect(r.x - 150, r.y - 20, 300, 160).Intersect(wxGetTopLevelParent(link)->GetScreenRect());
  const wxImage image = screenImage(area);
  REQUIRE(image.IsOk());
  CHECK(savePng(image, TV_BUILD_DIR "/" + name + ".png"));
  return image;
}

// Pixels darker than any text of the panel: a tooltip's black box.
int blackPixels(const wxImage& image) {
  int black = 0;
  const unsigned char* p = image.GetData();
  for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3)
    if (p[0] < 20 && p[1] < 20 && p[2] < 20) ++black;
  return black;
}

}  // namespace

TEST_CASE("Side panel: a link under the pointer shows no empty tooltip") {
  RoadDocument road;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(400, 800));
  auto* pane = new LeftPane(frame);
  frame->Show();
  pane->UpdateSetupSummary(road.doc.get());
  pane->UpdateToolpathList(road.doc.get());
  runEventsFor(200);

  wxHyperlinkCtrl* material = pane->GetLink(kMaterialLink);
  REQUIRE(material->IsShownOnScreen());
  hover(material);
  wxRect tip;
  const int tips = shownTooltips(&tip);
  CHECK_MESSAGE(tips == 0, "a tooltip of " << tip.width << " x " << tip.height << " px at " << tip.x << ", "
                                            << tip.y);
  CHECK(blackPixels(screenAround(material, "side_panel_link_hover")) == 0);

  // A link given a tip still shows it: the test sees tooltips at all.
  wxHyperlinkCtrl* tolerance = pane->GetLink(kToleranceLink);
  tolerance->SetToolTip("the tolerance of the job");
  hover(tolerance);
  // However long a busy machine keeps the toolkit's delay.
  while (shownTooltips() == 0) runEventsFor(20);
  CHECK(shownTooltips() == 1);

  frame->Destroy();
  runEventsFor(100);
}
