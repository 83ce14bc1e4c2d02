/*
 * Measures what lists, wrapped text and top-level windows take up in pixels, and adjusts columns
 * and windows to fit. Lists and text are measured through wxWidgets, while window placement goes
 * through GTK, because it has to count the frame around the window. keepOnDisplay starts from the
 * rectangle windowOnScreen finds and does nothing when that is empty. No state is kept between
 * calls.
 */
#include "gui/WindowFit.h"

#include <gtk/gtk.h>

#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/window.h>

#include <algorithm>

void fitListColumns(wxListCtrl* list) {
  int total = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    const int made = list->GetColumnWidth(c);
    list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    // Autosizing can come out below the width the column was made with: one made 120 wide that
    // autosizes to 90 goes back to 120.
    if (list->GetColumnWidth(c) < made) list->SetColumnWidth(c, made);
    total += list->GetColumnWidth(c);
  }
  const int frame = list->GetSize().x - list->GetClientSize().x;
  const int width = total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list) + std::max(frame, 0);
  const wxSize least = list->GetMinSize();
  if (least.x < width) list->SetMinSize(wxSize(width, least.y));
}

int wrappedLineCount(const wxWindow* window, const wxString& text, int width) {
  if (width <= 0) return 0;
  const int space = window->GetTextExtent(" ").x;
  int lines = 0;
  wxStringTokenizer paragraphs(text, "\n", wxTOKEN_RET_EMPTY_ALL);
  while (paragraphs.HasMoreTokens()) {
    const wxString paragraph = paragraphs.GetNextToken();
    int used = -1;  // width taken on the current line; -1 before its first word
    ++lines;
    wxStringTokenizer words(paragraph, " ", wxTOKEN_STRTOK);
    while (words.HasMoreTokens()) {
      const int word = window->GetTextExtent(words.GetNextToken()).x;
      if (used >= 0 && used + space + word <= width) {
        used += space + word;
        continue;
      }
      if (used >= 0) ++lines;
      // A word wider than the line is broken over as many as it needs.
      lines += (word - 1) / width;
      // At width 100 a word of 250 adds (250 - 1) / 100 = 2 lines and leaves 50 used on the last;
      // the - 1 keeps a word of exactly 100 on one line.
      used = word - (word - 1) / width * width;
    }
  }
  return lines;
}

wxRect windowOnScreen(wxWindow* window) {
  GtkWidget* widget = window ? window->GetHandle() : nullptr;
  if (!widget || !GTK_IS_WINDOW(widget) || !gtk_widget_get_realized(widget)) return wxRect();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
  return wxRect(frame.x, frame.y, frame.width, frame.height);
}

void keepOnDisplay(wxWindow* window) {
  const wxRect shown = windowOnScreen(window);
  if (shown.IsEmpty()) return;
  int display = wxDisplay::GetFromPoint(shown.GetPosition() + shown.GetSize() / 2);
  if (display == wxNOT_FOUND) display = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  GtkWindow* gtkWindow = GTK_WINDOW(window->GetHandle());
  // The frame's own border and title bar stay as they are.
  int width = 0, height = 0;
  gtk_window_get_size(gtkWindow, &width, &height);
  const wxSize frame(std::max(shown.width - width, 0), std::max(shown.height - height, 0));
  wxRect r = shown;
  r.width = std::min(r.width, area.width);
  r.height = std::min(r.height, area.height);
  // GetRight is the last pixel inside the area, hence the + 1: in an area from 0 to 1919, a window
  // 800 wide at x 1500 moves to 1920 - 800 = 1120.
  r.x = std::max(std::min(r.x, area.GetRight() + 1 - r.width), area.x);
  r.y = std::max(std::min(r.y, area.GetBottom() + 1 - r.height), area.y);
  // gtk_window_resize takes the size without the frame, so the border and title bar come off
  // again.
  if (r.GetSize() != shown.GetSize()) gtk_window_resize(gtkWindow, r.width - frame.x, r.height - frame.y);
  if (r.GetPosition() != shown.GetPosition()) gtk_window_move(gtkWindow, r.x, r.y);
}
