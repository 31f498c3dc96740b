#include "platform/pdf/PdfViewCaret.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavo::platform {
namespace {

constexpr double kCaretMargin = 8;  // pixels kept in sight around the caret's line

// Where the characters [start, end) lie in the document laid out, in pixels from its top left.
std::optional<GdkRectangle> placeOf(const PdfViewState& view, int start, int end) {
    double left = INFINITY;
    double top = INFINITY;
    double right = -INFINITY;
    double bottom = -INFINITY;
    auto page = std::upper_bound(view.placed.begin(), view.placed.end(), start,
                                 [](int offset, const PlacedPageText& placed) { return offset < placed.start; });
    if (page != view.placed.begin()) {
        --page;
    }
    for (; page != view.placed.end() && page->start < end; ++page) {
        const auto index = static_cast<std::size_t>(page->page);
        if (index >= view.tops.size()) {
            break;
        }
        const double scale = view.width / view.pageSizes[index].width;
        const int from = std::max(start, page->start) - page->start;
        const int to = std::min<int>(end - page->start, static_cast<int>(page->boxes.size()));
        for (int i = from; i < to; ++i) {
            const CharacterBox& box = page->boxes[static_cast<std::size_t>(i)];
            left = std::min(left, box.x1 * scale);
            right = std::max(right, box.x2 * scale);
            top = std::min(top, view.tops[index] + box.y1 * scale);
            bottom = std::max(bottom, view.tops[index] + box.y2 * scale);
        }
    }
    if (!(left <= right && top <= bottom)) {
        return std::nullopt;
    }
    GdkRectangle place{static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)), 0, 0};
    place.width = std::max(1, static_cast<int>(std::ceil(right)) - place.x);
    place.height = std::max(1, static_cast<int>(std::ceil(bottom)) - place.y);
    return place;
}

std::optional<GdkRectangle> placeOfLine(const PdfViewState& view, int offset) {
    const BusText::Span line = view.text.lineAt(offset);
    return placeOf(view, line.start, line.end);
}

// The line before or after offset's; none at either end.
std::optional<BusText::Span> lineBeside(const PdfViewState& view, int offset, int direction) {
    const BusText::Span line = view.text.lineAt(offset);
    if (direction < 0 ? line.start <= 0 : line.end >= view.text.length() || line.end <= line.start) {
        return std::nullopt;
    }
    return view.text.lineAt(direction < 0 ? line.start - 1 : line.end);
}

// Up and Down: the caret to the line before or after, the view scrolled by as much as the lines lie
// apart, so that the caret stays where it was shown; without a line there, by an arrow's step.
void arrow(PdfViewState& view, int direction) {
    view.text.asked();
    const std::optional<BusText::Span> next = lineBeside(view, view.text.caret, direction);
    const std::optional<GdkRectangle> from = placeOfLine(view, view.text.caret);
    const std::optional<GdkRectangle> to = next ? placeOf(view, next->start, next->end) : std::nullopt;
    scrollBy(view, from && to ? to->y - from->y : direction * kArrowStep);
    if (next) {
        movePdfCaret(view, next->start);
    }
}

// Page Up and Down: the view scrolled by its page, the caret to the farthest line that lies no more than a
// page from its own that way, so to the first or last line within the last page.
void page(PdfViewState& view, int direction) {
    view.text.asked();
    const double step = direction * gtk_adjustment_get_page_increment(view.scroll);
    scrollBy(view, step);
    const std::optional<GdkRectangle> from = placeOfLine(view, view.text.caret);
    if (!from) {
        return;
    }
    int target = view.text.lineAt(view.text.caret).start;
    while (const std::optional<BusText::Span> next = lineBeside(view, target, direction)) {
        const std::optional<GdkRectangle> place = placeOf(view, next->start, next->end);
        if (!place || (direction > 0 ? place->y > from->y + step : place->y < from->y + step)) {
            break;
        }
        target = next->start;
    }
    if (target != view.text.caret) {
        movePdfCaret(view, target);
    }
}

// Home and End: the view to either end, the caret to the start of the first or the last line.
void toEnd(PdfViewState& view, int direction) {
    view.text.asked();
    scrollTo(view, direction < 0 ? 0 : documentHeight(view));
    movePdfCaret(view, direction < 0 ? 0 : view.text.lineAt(view.text.length()).start);
}

}  // namespace

// The caret's line in sight, scrolled as little as it takes.
void keepPdfCaretInSight(PdfViewState& view) {
    const std::optional<GdkRectangle> line = placeOfLine(view, view.text.caret);
    if (!line) {
        return;
    }
    const double value = gtk_adjustment_get_value(view.scroll);
    const double height = gtk_adjustment_get_page_size(view.scroll);
    if (line->y < value) {
        scrollTo(view, line->y - kCaretMargin);
    } else if (line->y + line->height > value + height) {
        scrollTo(view, line->y + line->height + kCaretMargin - height);
    }
}

void movePdfCaret(PdfViewState& view, int offset) {
    view.text.caret = std::clamp(offset, 0, view.text.length());
    keepPdfCaretInSight(view);
    g_signal_emit_by_name(gtk_widget_get_accessible(view.frame), "text-caret-moved", view.text.caret);
}

int pdfTextAt(const PdfViewState& view, int x, int y) {
    GdkWindow* window = view.area != nullptr ? gtk_widget_get_window(view.area) : nullptr;
    if (window == nullptr || view.width <= 0) {
        return -1;
    }
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    const double px = x - originX;
    const double py = y - originY + gtk_adjustment_get_value(view.scroll);
    for (const PlacedPageText& placed : view.placed) {
        const auto index = static_cast<std::size_t>(placed.page);
        if (index >= view.tops.size() || py < view.tops[index] || py >= view.tops[index] + view.heights[index]) {
            continue;
        }
        const double scale = view.width / view.pageSizes[index].width;
        const double pageX = px / scale;
        const double pageY = (py - view.tops[index]) / scale;
        for (std::size_t i = 0; i < placed.boxes.size(); ++i) {
            const CharacterBox& box = placed.boxes[i];
            if (pageX >= box.x1 && pageX < box.x2 && pageY >= box.y1 && pageY < box.y2) {
                return placed.start + static_cast<int>(i);
            }
        }
    }
    return -1;
}

bool pdfTextOnScreen(const PdfViewState& view, int start, int end, GdkRectangle& box) {
    const std::optional<GdkRectangle> place = placeOf(view, start, end);
    GdkWindow* window = view.area != nullptr ? gtk_widget_get_window(view.area) : nullptr;
    if (!place || window == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    box = *place;
    box.x += x;
    box.y += y - static_cast<int>(std::lround(gtk_adjustment_get_value(view.scroll)));
    return true;
}

gboolean pdfViewKey(GtkWidget*, GdkEventKey* event, PdfViewState* view) {
    if ((event->state & GDK_MOD1_MASK) != 0) {
        return FALSE;  // Alt and a key belong to the dialog's mnemonics
    }
    switch (event->keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            arrow(*view, -1);
            return TRUE;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            arrow(*view, 1);
            return TRUE;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            page(*view, -1);
            return TRUE;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            page(*view, 1);
            return TRUE;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            toEnd(*view, -1);
            return TRUE;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            toEnd(*view, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace tavo::platform
