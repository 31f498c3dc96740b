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
// document's title (untitledName when it has none), offering the document's text line by line, with its
// caret and where each character is shown, through the text interface. The text is read from the
// document only once a client first asks the text interface for it (or a key moves the caret), page
// after page; once whole it is also the view's description. Of it are read at most 4 MiB, and no more
// pages once its reading has taken 10 s of processor time: that is looked at between pages, so the
// reading passes it by what its last page costs, which nothing bounds, as Poppler cannot be stopped
// inside a page (a page of 30,000 words strewn over it takes over 10 s alone). Closing the view does
// not wait for a page being drawn or read, nor does ending the process through endPdfThread.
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

// For the process's end, when the program's own end has run (its certificates withdrawn, its log
// closed): main returns what this returns. The views' thread is joined when it is between two tasks;
// when it is inside one (a page can take Poppler many seconds, and nothing stops it there), the process
// ends here with that status, its standard output flushed, running no exit handler and no destructor,
// which would tear down what the page still uses.
int endPdfThread(int status);

// For tests: the PDF library's file name to load instead of the system's; only before the first view
// of the process.
void usePdfLibraryForTests(const std::string& fileName);

}  // namespace tavo::platform
