#pragma once

#include <cairo.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PdfViewPoppler.h"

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

// What the worker hands back, always on the GUI thread.
struct PdfViewResults {
    std::function<void(std::vector<PageSize>)> pageSizes;  // every page's, once
    std::function<void(PagePart, Resolution, Picture)> rendered;
    std::function<void(const std::string&)> pageText;  // page after page
    std::function<void()> textComplete;
};

// The work on one document that can take long, done on the process's PDF thread so that the GUI
// thread never waits for it: the page sizes, the bands the view shows, then the document's text (up to
// textLimit bytes). The worker owns the document from now on; nothing else may use it. Results reach
// the receiver until the worker is destroyed, which never waits for a render in progress.
class PdfViewWorker {
public:
    PdfViewWorker(const PopplerCalls& poppler, PopplerDocument* document, int pages, std::size_t textLimit,
                  PdfViewResults receiver);
    ~PdfViewWorker();
    PdfViewWorker(const PdfViewWorker&) = delete;
    PdfViewWorker& operator=(const PdfViewWorker&) = delete;

    // The bands to render at that resolution, the most wanted first, in place of the earlier wish.
    // A band handed back is not rendered again at the resolution until it is forgotten.
    void want(std::vector<PagePart> parts, Resolution resolution);
    // The receiver no longer keeps that band.
    void forget(PagePart part);

    struct Job;

private:
    std::shared_ptr<Job> job_;
};

}  // namespace tavo::platform
