#pragma once

#include <cairo.h>
#include <gio/gio.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/PdfViewPoppler.h"

namespace tavo::platform {

// Pages are rendered in bands of at most this many device pixel rows: a picture never grows beyond
// what a band of a very tall page needs.
inline constexpr int kBandRows = 2048;

// One band of one page (both from 0).
struct PagePart {
    int page = 0;
    int band = 0;
    auto operator<=>(const PagePart&) const = default;
};

// The size pages are rendered at: their width in device pixels, and device pixels per pixel.
struct Resolution {
    int width = 0;
    int scale = 1;
    bool operator==(const Resolution&) const = default;
};

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
// A band as rendered, at the resolution's scale; null when it could not be made (no memory).
using Picture = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Where one character of a page's text lies, in points from the page's top left.
struct CharacterBox {
    float x1, y1, x2, y2;
};

// What the worker hands back, always on the GUI thread.
struct PdfViewResults {
    std::function<void(std::vector<PageSize>)> pageSizes;  // every page's, once
    std::function<void(PagePart, Resolution, Picture)> rendered;
    // Page after page: the page's text and, when Poppler could place them, its characters' boxes.
    std::function<void(int, const std::string&, std::vector<CharacterBox>)> pageText;
    std::function<void()> textComplete;
};

// How much of a document's text is gathered at most: its bytes, and the processor time spent on it,
// checked between pages (a page's text is read whole, however long it takes).
struct TextBounds {
    std::size_t bytes = 0;
    double seconds = 0;
};

// The work on one document that can take long, done on the process's PDF thread so that the GUI
// thread never waits for it: the page sizes, the bands the view shows, and, once asked for, the
// document's text within its bounds. The worker owns the document from now on, and the cancellable
// its reads were opened with; nothing else may use them. Results reach the receiver until the worker is
// destroyed, which stops the document's reads, so a render in progress ends at its next read (a page
// whose cost lies past its reads, in laying out its text, is finished unseen). At the process's end
// see endPdfThread.
class PdfViewWorker {
public:
    PdfViewWorker(const PopplerCalls& poppler, PopplerDocument* document, GCancellable* reads, int pages,
                  TextBounds textBounds, PdfViewResults receiver);
    ~PdfViewWorker();
    PdfViewWorker(const PdfViewWorker&) = delete;
    PdfViewWorker& operator=(const PdfViewWorker&) = delete;

    // The bands to render at that resolution, the most wanted first, in place of the earlier wish.
    // A band handed back is not rendered again at the resolution until it is forgotten.
    void want(std::vector<PagePart> parts, Resolution resolution);
    // The receiver no longer keeps that band.
    void forget(PagePart part);
    // Starts gathering the text, after the bands wanted; later calls do nothing.
    void wantText();

    struct Job;

private:
    std::shared_ptr<Job> job_;
};

}  // namespace tavo::platform
