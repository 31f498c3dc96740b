#pragma once

#include <gtk/gtk.h>

#include "platform/pdf/PdfViewState.h"

namespace tavo::platform {

// The view's caret for screen readers: moved by the keys, its line kept in sight.

// Run after the caret moved.
void keepPdfCaretInSight(PdfViewState& view);
// Where the characters [start, end) are shown, in screen pixels; false when nowhere known.
bool pdfTextOnScreen(const PdfViewState& view, int start, int end, GdkRectangle& box);
// The frame's key presses: Up, Down, Page Up, Page Down, Home and End are the view's, the others not.
gboolean pdfViewKey(GtkWidget*, GdkEventKey* event, PdfViewState* view);

}  // namespace tavo::platform
