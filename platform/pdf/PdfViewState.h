#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/pdf/PdfViewPoppler.h"
#include "platform/pdf/PdfViewText.h"
#include "platform/pdf/PdfViewWorker.h"

namespace tavo::platform {

inline constexpr double kArrowStep = 40;  // an arrow key's scroll, in pixels

// A rendered band and the draw that last showed it.
struct KeptBand {
    Picture picture;
    std::uint64_t shown = 0;
};

// The characters of one page's text where the page shows them: from start in the view's text.
struct PlacedPageText {
    int page = 0;
    int start = 0;
    std::vector<CharacterBox> boxes;
};

// The state of one view; the frame widget owns it and frees it when the frame is finalized.
struct PdfViewState {
    explicit PdfViewState(const PopplerCalls& calls) : poppler(calls) {}

    const PopplerCalls& poppler;
    // Until the worker has read them, every page is taken to be the size of the first.
    std::vector<PageSize> pageSizes;
    // Where each page starts and how high it is at the current width, in pixels from the top.
    std::vector<double> tops;
    std::vector<double> heights;
    double width = 0;
    GtkWidget* frame = nullptr;
    GtkWidget* area = nullptr;
    GtkAdjustment* scroll = nullptr;
    // The document's text for the accessibility bus, filled by the worker page after page.
    BusText text;
    // In the order of the text.
    std::vector<PlacedPageText> placed;
    // The bands rendered at the current resolution.
    std::map<PagePart, KeptBand> kept;
    std::size_t keptBytes = 0;
    Resolution resolution;
    std::uint64_t draws = 0;
    std::vector<PagePart> wanted;
    std::unique_ptr<PdfViewWorker> worker;
};

inline double documentHeight(const PdfViewState& view) {
    return view.tops.empty() ? 0 : view.tops.back() + view.heights.back();
}

inline void scrollTo(PdfViewState& view, double value) {
    // The adjustment keeps the value within the document.
    gtk_adjustment_set_value(view.scroll, value);
}

inline void scrollBy(PdfViewState& view, double delta) {
    scrollTo(view, gtk_adjustment_get_value(view.scroll) + delta);
}

}  // namespace tavo::platform
