#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/PdfView.h"
#include "platform/pdf/PdfViewPoppler.h"
#include "platform/pdf/PdfViewText.h"
#include "platform/pdf/PdfViewWorker.h"

namespace tavo::platform {
namespace {

// poppler-glib is loaded when the first view is made, not at start-up: it brings libpoppler, NSS,
// lcms2 and OpenJPEG, which nothing else of the program needs (a dozen objects and 3 MB resident).
std::string& popplerGlibFile() {
    static std::string file = "libpoppler-glib.so.8";
    return file;
}

constexpr double kPageGap = 8;        // between two pages, in pixels
constexpr double kArrowStep = 40;     // an arrow key's scroll, in pixels
constexpr double kPageOverlap = 0.9;  // Page Up and Down keep a tenth of the view in sight
constexpr double kFocusRingWidth = 2;
// More pages than any agreement has: such a document is not shown.
constexpr int kMostPages = 1000;
// The document's text offered to the accessibility bus, far more than any agreement's, and the
// processor time its gathering may take.
constexpr TextBounds kTextBounds{4 * 1024 * 1024, 10.0};
constexpr double kCaretMargin = 8;  // pixels kept in sight around the caret's line
// Rendered bands kept beyond those in sight, the least recently shown given up first.
constexpr std::size_t kKeptPictureBytes = 64 * 1024 * 1024;

// A rendered band and the draw that last showed it.
struct Kept {
    Picture picture;
    std::uint64_t shown = 0;
};

// The characters of one page's text where the page shows them: from start in the view's text.
struct PlacedText {
    int page = 0;
    int start = 0;
    std::vector<CharacterBox> boxes;
};

// The state of one view; the frame widget owns it and frees it when the frame is finalized.
struct View {
    explicit View(const PopplerCalls& calls) : poppler(calls) {}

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
    PdfViewText text;
    // In the order of the text.
    std::vector<PlacedText> placed;
    // The bands rendered at the current resolution.
    std::map<PagePart, Kept> kept;
    std::size_t keptBytes = 0;
    Resolution resolution;
    std::uint64_t draws = 0;
    std::vector<PagePart> wanted;
    std::unique_ptr<PdfViewWorker> worker;
};

double documentHeight(const View& view) { return view.tops.empty() ? 0 : view.tops.back() + view.heights.back(); }

// Lays the pages out at a new width, keeping the same part of the document in sight.
void layOut(View& view, double width, double height) {
    const double oldHeight = documentHeight(view);
    const double position = oldHeight > 0 ? gtk_adjustment_get_value(view.scroll) / oldHeight : 0;
    view.width = width;
    view.tops.clear();
    view.heights.clear();
    double top = 0;
    for (const PageSize& page : view.pageSizes) {
        view.tops.push_back(top);
        view.heights.push_back(page.height * width / page.width);
        top += view.heights.back() + kPageGap;
    }
    const double total = documentHeight(view);
    gtk_adjustment_configure(view.scroll, position * total, 0, total, kArrowStep, height * kPageOverlap, height);
}

void scrollTo(View& view, double value) {
    // The adjustment keeps the value within the document.
    gtk_adjustment_set_value(view.scroll, value);
}

void scrollBy(View& view, double delta) { scrollTo(view, gtk_adjustment_get_value(view.scroll) + delta); }

// Where the characters [start, end) lie in the document laid out, in pixels from its top left.
std::optional<GdkRectangle> placeOf(const View& view, int start, int end) {
    double left = INFINITY;
    double top = INFINITY;
    double right = -INFINITY;
    double bottom = -INFINITY;
    auto page = std::upper_bound(view.placed.begin(), view.placed.end(), start,
                                 [](int offset, const PlacedText& placed) { return offset < placed.start; });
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

std::optional<GdkRectangle> placeOfLine(const View& view, int offset) {
    const PdfViewText::Span line = view.text.lineAt(offset);
    return placeOf(view, line.start, line.end);
}

// The caret's line in sight, scrolled as little as it takes.
void keepCaretInSight(View& view) {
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

bool onScreen(const View& view, int start, int end, GdkRectangle& box) {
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

std::size_t bytesOf(const Picture& picture) {
    return picture ? static_cast<std::size_t>(cairo_image_surface_get_stride(picture.get())) *
                         static_cast<std::size_t>(cairo_image_surface_get_height(picture.get()))
                   : 0;
}

void giveUp(View& view, std::map<PagePart, Kept>::iterator band) {
    view.keptBytes -= bytesOf(band->second.picture);
    view.worker->forget(band->first);
    view.kept.erase(band);
}

// A band from the worker is kept; beyond the bound, the bands shown longest ago (not those in sight)
// are given up.
void rendered(View& view, PagePart part, Resolution resolution, Picture picture) {
    if (resolution != view.resolution || view.kept.contains(part)) {
        return;
    }
    view.keptBytes += bytesOf(picture);
    view.kept[part] = {std::move(picture), view.draws};
    while (view.keptBytes > kKeptPictureBytes) {
        auto oldest = std::min_element(view.kept.begin(), view.kept.end(),
                                       [](const auto& a, const auto& b) { return a.second.shown < b.second.shown; });
        if (oldest->second.shown >= view.draws) {
            break;
        }
        giveUp(view, oldest);
    }
    gtk_widget_queue_draw(view.area);
}

// Paints the band of a page whose top is at y (in pixels in the area), or white while it is rendered.
void paintBand(View& view, cairo_t* cr, PagePart part, double y, double pageHeight) {
    const double bandTop = static_cast<double>(part.band) * kBandRows / view.resolution.scale;
    const double bandBottom = std::min(pageHeight, bandTop + static_cast<double>(kBandRows) / view.resolution.scale);
    cairo_save(cr);
    cairo_rectangle(cr, 0, y + bandTop, view.width, bandBottom - bandTop);
    cairo_clip(cr);
    const auto band = view.kept.find(part);
    if (band != view.kept.end() && band->second.picture) {
        band->second.shown = view.draws;
        cairo_set_source_surface(cr, band->second.picture.get(), 0, y + bandTop);
    } else {
        if (band == view.kept.end()) {
            view.wanted.push_back(part);
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    cairo_paint(cr);
    cairo_restore(cr);
}

gboolean draw(GtkWidget* area, cairo_t* cr, View* view) {
    const double width = gtk_widget_get_allocated_width(area);
    const double height = gtk_widget_get_allocated_height(area);
    cairo_set_source_rgb(cr, 220 / 255.0, 220 / 255.0, 220 / 255.0);
    cairo_paint(cr);

    const int scale = gtk_widget_get_scale_factor(area);
    const Resolution resolution{static_cast<int>(std::lround(view->width * scale)), scale};
    const bool resized = resolution != view->resolution;
    if (resized) {
        view->kept.clear();
        view->keptBytes = 0;
        view->resolution = resolution;
    }
    ++view->draws;
    const std::vector<PagePart> wantedBefore = std::move(view->wanted);
    view->wanted.clear();

    // The bands in sight are painted (the toolkit clips them to the part to be drawn), those not rendered
    // yet asked for: all of them, so that a draw of a part does not take back the wish for the rest.
    const double offset = gtk_adjustment_get_value(view->scroll);
    const double from = offset;
    const double to = offset + height;
    auto first = std::upper_bound(view->tops.begin(), view->tops.end(), from);
    std::size_t page = first == view->tops.begin() ? 0 : static_cast<std::size_t>(first - view->tops.begin()) - 1;
    for (; resolution.width > 0 && page < view->tops.size() && view->tops[page] < to; ++page) {
        const double top = view->tops[page];
        if (top + view->heights[page] <= from) {
            continue;
        }
        // On a whole device pixel, so that the picture is not blurred.
        const double y = std::round((top - offset) * scale) / scale;
        const auto bandAt = [&](double position) {
            return static_cast<int>(std::clamp(std::floor((position - top) * scale / kBandRows), 0.0, 1e6));
        };
        for (int band = bandAt(from); band <= bandAt(std::min(to, top + view->heights[page]) - 1e-3); ++band) {
            paintBand(*view, cr, {static_cast<int>(page), band}, y, view->heights[page]);
        }
    }
    if (resized || view->wanted != wantedBefore) {
        view->worker->want(view->wanted, resolution);
    }

    if (gtk_widget_has_focus(view->frame)) {
        cairo_set_source_rgb(cr, 15 / 255.0, 108 / 255.0, 189 / 255.0);
        cairo_set_line_width(cr, kFocusRingWidth);
        cairo_rectangle(cr, kFocusRingWidth / 2, kFocusRingWidth / 2, width - kFocusRingWidth,
                        height - kFocusRingWidth);
        cairo_stroke(cr);
    }
    return TRUE;
}

void resized(GtkWidget*, GdkRectangle* allocation, View* view) {
    if (allocation->width > 0) {
        layOut(*view, allocation->width, allocation->height);
    }
}

gboolean wheel(GtkWidget*, GdkEventScroll* event, View* view) {
    // The same distance per wheel notch as the toolkit's own scrolled windows.
    const double notch = std::pow(gtk_adjustment_get_page_size(view->scroll), 2.0 / 3.0);
    double dx = 0;
    double dy = 0;
    if (gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy)) {
        scrollBy(*view, dy * notch);
    } else if (event->direction == GDK_SCROLL_UP) {
        scrollBy(*view, -notch);
    } else if (event->direction == GDK_SCROLL_DOWN) {
        scrollBy(*view, notch);
    }
    return TRUE;
}

gboolean pressed(GtkWidget*, GdkEventButton*, View* view) {
    // A click gives the view the keyboard and does nothing else: links are not followed.
    gtk_widget_grab_focus(view->frame);
    return TRUE;
}

// The line before or after the caret's; none at either end.
std::optional<PdfViewText::Span> lineBeside(const View& view, int direction) {
    const PdfViewText::Span line = view.text.lineAt(view.text.caret);
    if (direction < 0 ? line.start <= 0 : line.end >= view.text.length() || line.end <= line.start) {
        return std::nullopt;
    }
    return view.text.lineAt(direction < 0 ? line.start - 1 : line.end);
}

// Up and Down: the caret to the line before or after, the view scrolled by as much as the lines lie
// apart, so that the caret stays where it was shown; without a line there, by an arrow's step.
void arrow(View& view, int direction) {
    view.text.asked();
    const std::optional<PdfViewText::Span> next = lineBeside(view, direction);
    const std::optional<GdkRectangle> from = placeOfLine(view, view.text.caret);
    const std::optional<GdkRectangle> to = next ? placeOf(view, next->start, next->end) : std::nullopt;
    scrollBy(view, from && to ? to->y - from->y : direction * kArrowStep);
    if (next) {
        movePdfViewCaret(view.frame, next->start);
    }
}

// Page Up and Down: the view scrolled by its page, the caret to the first line then wholly in sight
// (searched from the caret's line on, either way).
void page(View& view, int direction) {
    view.text.asked();
    scrollBy(view, direction * gtk_adjustment_get_page_increment(view.scroll));
    const double value = gtk_adjustment_get_value(view.scroll);
    const auto inSight = [&](int offset) {
        const std::optional<GdkRectangle> line = placeOfLine(view, offset);
        return line && line->y >= value;
    };
    int target = view.text.lineAt(view.text.caret).start;
    if (direction > 0) {
        while (!inSight(target) && view.text.lineAt(target).end < view.text.length()) {
            target = view.text.lineAt(target).end;
        }
    } else {
        while (target > 0 && inSight(view.text.lineAt(target - 1).start)) {
            target = view.text.lineAt(target - 1).start;
        }
    }
    if (inSight(target) && target != view.text.caret) {
        movePdfViewCaret(view.frame, target);
    }
}

gboolean key(GtkWidget*, GdkEventKey* event, View* view) {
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
            view->text.asked();
            scrollTo(*view, 0);
            movePdfViewCaret(view->frame, 0);
            return TRUE;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            view->text.asked();
            scrollTo(*view, documentHeight(*view));
            movePdfViewCaret(view->frame, view->text.length());
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean focusChanged(GtkWidget*, GdkEventFocus*, View* view) {
    gtk_widget_queue_draw(view->area);
    return FALSE;
}

void scrolled(GtkAdjustment*, View* view) { gtk_widget_queue_draw(view->area); }

// The page area and the scroll bar go with the frame; nothing may reach the view's state through them.
void destroyed(GtkWidget* frame, View* view) {
    view->text.firstAsked = nullptr;
    view->text.caretMoved = nullptr;
    view->text.extents = nullptr;
    view->worker.reset();
    g_signal_handlers_disconnect_by_data(frame, view);
    g_signal_handlers_disconnect_by_data(view->area, view);
    g_signal_handlers_disconnect_by_data(view->scroll, view);
}

std::string titleOf(const PopplerCalls& poppler, PopplerDocument* document) {
    gchar* title = poppler.title(document);
    std::string text = title != nullptr ? title : "";
    g_free(title);
    return text.find_first_not_of(" \t\r\n") == std::string::npos ? std::string() : text;
}

template <class Handler>
void connect(gpointer instance, const char* signal, Handler handler, View* view) {
    g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), view);
}

}  // namespace

const std::string& popplerLibraryFile() { return popplerGlibFile(); }

void usePdfLibraryForTests(const std::string& fileName) { popplerGlibFile() = fileName; }

PdfView createPdfView(const std::string& path, const std::string& untitledName) {
    std::string whyNot;
    const PopplerCalls* poppler = loadedOnce<PopplerCalls>(whyNot);
    if (poppler == nullptr) {
        return {nullptr, "the PDF library could not be loaded: " + whyNot};
    }
    GError* error = nullptr;
    // Read through a stream that can be stopped, so that no page holds up the view's end or the process's.
    GCancellable* reads = g_cancellable_new();
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInputStream* stream = g_file_read(file, reads, &error);
    g_object_unref(file);
    PopplerDocument* document =
        stream != nullptr ? poppler->documentFromStream(G_INPUT_STREAM(stream), -1, nullptr, reads, &error) : nullptr;
    if (stream != nullptr) {
        g_object_unref(stream);  // the document keeps its own reference
    }
    if (document == nullptr) {
        g_object_unref(reads);
        PdfView failed{nullptr, error != nullptr ? error->message : "unknown error"};
        g_clear_error(&error);
        return failed;
    }
    std::unique_ptr<GCancellable, GObjectUnref> stoppable(reads);
    std::unique_ptr<PopplerDocument, GObjectUnref> opened(document);
    const int pages = poppler->pageCount(document);
    if (pages <= 0) {
        return {nullptr, "the document has no pages"};
    }
    if (pages > kMostPages) {
        return {nullptr, "the document has " + std::to_string(pages) + " pages, more than the " +
                             std::to_string(kMostPages) + " an agreement may have"};
    }
    auto view = std::make_unique<View>(*poppler);
    view->pageSizes.assign(static_cast<std::size_t>(pages), pageSizeOf(*poppler, document, 0));
    const std::string title = titleOf(*poppler, document);

    view->scroll = gtk_adjustment_new(0, 0, 0, kArrowStep, 0, 0);
    view->area = gtk_drawing_area_new();
    gtk_widget_add_events(view->area, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_BUTTON_PRESS_MASK);
    gtk_widget_set_hexpand(view->area, TRUE);
    gtk_widget_set_vexpand(view->area, TRUE);
    GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, view->scroll);
    view->frame = newPdfViewFrame();
    g_object_set_data(G_OBJECT(view->frame), kPdfViewTextKey, &view->text);
    // The frame takes the focus (not the page area inside it), so the toolkit sees the view focused.
    gtk_widget_set_can_focus(view->frame, TRUE);
    gtk_box_pack_start(GTK_BOX(view->frame), view->area, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(view->frame), bar, FALSE, FALSE, 0);
    gtk_widget_show(view->area);
    gtk_widget_show(bar);

    View* state = view.get();
    view->text.firstAsked = [state] { state->worker->wantText(); };
    view->text.caretMoved = [state] { keepCaretInSight(*state); };
    view->text.extents = [state](int start, int end, GdkRectangle& box) { return onScreen(*state, start, end, box); };
    connect(view->area, "draw", draw, state);
    connect(view->area, "size-allocate", resized, state);
    connect(view->area, "scroll-event", wheel, state);
    connect(view->area, "button-press-event", pressed, state);
    connect(view->scroll, "value-changed", scrolled, state);
    connect(view->frame, "key-press-event", key, state);
    connect(view->frame, "focus-in-event", focusChanged, state);
    connect(view->frame, "focus-out-event", focusChanged, state);
    connect(view->frame, "destroy", destroyed, state);

    AtkObject* accessible = gtk_widget_get_accessible(view->frame);
    atk_object_set_role(accessible, ATK_ROLE_DOCUMENT_FRAME);
    atk_object_set_name(accessible, title.empty() ? untitledName.c_str() : title.c_str());
    view->worker = std::make_unique<PdfViewWorker>(
        *poppler, opened.release(), stoppable.release(), pages, kTextBounds,
        PdfViewResults{[state](std::vector<PageSize> sizes) {
                           state->pageSizes = std::move(sizes);
                           if (state->width > 0) {
                               layOut(*state, state->width, gtk_adjustment_get_page_size(state->scroll));
                               gtk_widget_queue_draw(state->area);
                           }
                       },
                       [state](PagePart part, Resolution resolution, Picture picture) {
                           rendered(*state, part, resolution, std::move(picture));
                       },
                       [state](int page, const std::string& text, std::vector<CharacterBox> boxes) {
                           const PdfViewText::Span own = appendPdfViewText(state->frame, text);
                           if (!boxes.empty()) {
                               state->placed.push_back({page, own.start, std::move(boxes)});
                           }
                       },
                       [state] {
                           // The whole text is also the description, for readers without the text interface.
                           atk_object_set_description(gtk_widget_get_accessible(state->frame),
                                                      state->text.all().c_str());
                       }});

    GtkWidget* frame = view->frame;
    g_object_set_data_full(G_OBJECT(frame), "tavo-pdf-view", view.release(),
                           [](gpointer data) { delete static_cast<View*>(data); });
    return {frame, {}};
}

}  // namespace tavo::platform
