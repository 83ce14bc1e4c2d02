#include "gui/UIScale.h"

#include <gtk/gtk.h>

namespace {
double cachedScale = 0.0;

// GTK's logical resolution: the font resolution times the display's integer
// scale, which is what the desktop's scaling setting changes (the physical size
// of the monitor plays no part).
double logicalDPI() {
  double dpi = 96.0;
  int scale = 1;
  if (GdkScreen* screen = gdk_screen_get_default()) {
    const double resolution = gdk_screen_get_resolution(screen);
    if (resolution > 0) dpi = resolution;
  }
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) scale = gdk_monitor_get_scale_factor(monitor);
  }
  return dpi * (scale > 0 ? scale : 1);
}
}  // namespace

double uiScaleForDPI(double dpiX, double dpiY) {
  const double ratio = ((dpiX + dpiY) * 0.5) / 96.0;
  if (ratio <= 1.25) return 1.0;
  if (ratio <= 1.75) return 1.5;
  return 2.0;
}

double getUIScale() {
  if (cachedScale > 0) return cachedScale;
  const double dpi = logicalDPI();
  cachedScale = uiScaleForDPI(dpi, dpi);
  return cachedScale;
}

double scaleByUI(double x) { return x * getUIScale(); }
