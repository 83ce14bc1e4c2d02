#pragma once
// Test helper: what the screen shows in a rectangle, read from the root window
// through the toolkit. Once a progress window has run its own event loop, a
// wxScreenDC reads the rest of the run as black; this read does not.

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/utils.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <cstring>
#include <string>

// The screen inside `rect` (clipped to the screen); an invalid image when
// nothing of it is on the screen.
inline wxImage screenImage(wxRect rect) {
  GdkWindow* root = gdk_get_default_root_window();
  rect.Intersect(wxRect(0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
  if (rect.width <= 0 || rect.height <= 0) return wxImage();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, rect.x, rect.y, rect.width, rect.height);
  if (!shot) return wxImage();
  const int w = gdk_pixbuf_get_width(shot), h = gdk_pixbuf_get_height(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  wxImage image(w, h, false);
  unsigned char* out = image.GetData();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, out += 3) std::memcpy(out, pixels + y * stride + x * channels, 3);
  g_object_unref(shot);
  return image;
}

// Writes the image as a PNG file; false when it is not an image or not written.
inline bool savePng(const wxImage& image, const std::string& path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return image.IsOk() && image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

// Lets the toolkit draw, then writes the toolkit's own window (a message
// box's) to TV_BUILD_DIR/<name>.png; false when it has none or nothing was
// written.
inline bool saveToolkitWindowPng(GtkWidget* widget, const std::string& name) {
  if (!widget) return false;
  for (int i = 0; i < 30; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    wxMilliSleep(10);
  }
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return false;
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!shot) return false;
  const bool saved = gdk_pixbuf_save(shot, (TV_BUILD_DIR "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved;
}

// Writes a toolkit message box as saveToolkitWindowPng does, then answers it
// OK through the toolkit; false when nothing was written.
inline bool saveMessageBoxPngThenOk(wxDialog* dialog, const std::string& name) {
  auto* widget = static_cast<GtkWidget*>(dialog->GetHandle());
  const bool saved = saveToolkitWindowPng(widget, name);
  if (widget != nullptr) gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  return saved;
}
