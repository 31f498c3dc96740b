#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "platform/accessibility/BusText.h"

namespace tavo::platform {

// A new view frame: a horizontal box whose accessible object offers the document's text, the BusText
// that the frame holds under detail::kBusTextKey, through the program's one text interface.
GtkWidget* newPdfViewFrame();

// Appends a page's text to the frame's text and tells the accessibility bus; the characters the page's
// own text took (not the line end put before it).
BusText::Span appendPdfViewText(GtkWidget* frame, std::string_view page);

}  // namespace tavo::platform
