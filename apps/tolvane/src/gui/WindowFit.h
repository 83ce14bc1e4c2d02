#pragma once
// Helpers that let a window show its values whole and keep it on its screen.

#include <wx/gdicmn.h>

class wxListCtrl;
class wxString;
class wxWindow;

// Widens each column of a report list to its heading and its widest value
// (never narrower than it was made), and the list to show the columns side by
// side beside a vertical scroll bar.
void fitListColumns(wxListCtrl* list);
// How many lines text takes in window's font when wrapped at width pixels:
// paragraphs at its line breaks, words at spaces; a word wider than the width
// is counted as broken over as many lines as it needs.
int wrappedLineCount(const wxWindow* window, const wxString& text, int width);
// Where a shown top-level window lies on the screen, its frame included, as
// the toolkit has it: also for the toolkit's own dialogs (the file chooser),
// whose size the window's own GetRect does not follow. Empty when the window
// is not on the screen.
wxRect windowOnScreen(wxWindow* window);
// Moves a shown top-level window into the client area of the display it is
// on, shrinking it first where it is larger than that area.
void keepOnDisplay(wxWindow* window);
