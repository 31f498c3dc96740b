#pragma once

#include <string>

namespace tavo::platform {

// A read-only view of a PDF file, made for the toolkit's window tree: every page at the view's width,
// one under the other, rendered off the GUI thread as it scrolls into sight (at the display's scale)
// and kept while the width stays, scrolled with the wheel, the scroll bar and, once it has the focus,
// the arrow keys, Page Up, Page Down, Home and End (with or without Ctrl), which also move its caret
// to a line's start (the line after or before, the farthest line within a view's height, the first or
// the last line), keeping the caret's line in sight. A page of a size beyond what PDF allows
// is shown at the nearest size it allows. Links and actions in the document do nothing; nothing is
// saved, printed or written anywhere. On the accessibility bus it is a document named by the
// document's title (untitledName when it has none), described by the document's text and offering that
// text line by line, with its caret and where each character is shown, through the text interface; the
// text is read from the document only once the bus first asks for it. Neither closing the view nor
// ending the process waits for a page being drawn.
struct PdfView {
    // The view's native widget (GtkWidget*, a floating reference that its new parent takes); null when
    // the file could not be shown.
    void* widget = nullptr;
    // Why not, in English for the log, when widget is null.
    std::string failure;
};

// The PDF library is loaded on the first call; when it cannot be, or the file cannot be opened or has
// more pages than any agreement (1,000), no view is made and failure says why.
PdfView createPdfView(const std::string& path, const std::string& untitledName);

// For tests: the PDF library's file name to load instead of the system's; only before the first view
// of the process.
void usePdfLibraryForTests(const std::string& fileName);

}  // namespace tavo::platform
