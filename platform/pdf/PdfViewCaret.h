#pragma once

#include <gtk/gtk.h>

#include "platform/pdf/PdfViewState.h"

namespace tavo::platform {

// The view's caret for screen readers: moved by the keys, its line kept in sight.

// The caret's line in sight, scrolled as little as it takes.
void keepPdfCaretInSight(PdfViewState& view);
// Moves the caret there (within the text), keeps it in sight and tells the accessibility bus.
void movePdfCaret(PdfViewState& view, int offset);
// Where the characters [start, end) are shown, in screen pixels; false when nowhere known.
bool pdfTextOnScreen(const PdfViewState& view, int start, int end, GdkRectangle& box);
// The offset of the character shown at the screen point (x, y); -1 when none.
int pdfTextAt(const PdfViewState& view, int x, int y);
// The frame's key presses: Up, Down, Page Up, Page Down, Home and End (with or without Ctrl) are the
// view's, the others not.
gboolean pdfViewKey(GtkWidget*, GdkEventKey* event, PdfViewState* view);

}  // namespace tavo::platform
