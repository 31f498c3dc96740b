#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility/AccessibleExposedGtk.h"
#include "platform/pdf/PdfView.h"
#include "platform/pdf/PdfViewCaret.h"
#include "platform/pdf/PdfViewPoppler.h"
#include "platform/pdf/PdfViewState.h"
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
constexpr double kPageOverlap = 0.9;  // Page Up and Down keep a tenth of the view in sight
constexpr double kFocusRingWidth = 2;
// More pages than any agreement has: such a document is not shown.
constexpr int kMostPages = 1000;
// The document's text offered to the accessibility bus, far more than any agreement's, and the
// processor time its gathering may take.
constexpr TextBounds kTextBounds{4 * 1024 * 1024, 10.0};
// Rendered bands kept beyond those in sight, the least recently shown given up first.
constexpr std::size_t kKeptPictureBytes = 64 * 1024 * 1024;

// Lays the pages out at a new width, keeping the same part of the document in sight.
void layOut(PdfViewState& view, double width, double height) {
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

std::size_t bytesOf(const Picture& picture) {
    return picture ? static_cast<std::size_t>(cairo_image_surface_get_stride(picture.get())) *
                         static_cast<std::size_t>(cairo_image_surface_get_height(picture.get()))
                   : 0;
}

void giveUp(PdfViewState& view, std::map<PagePart, KeptBand>::iterator band) {
    view.keptBytes -= bytesOf(band->second.picture);
    view.worker->forget(band->first);
    view.kept.erase(band);
}

// A band from the worker is kept; beyond the bound, the bands shown longest ago (not those in sight)
// are given up.
void rendered(PdfViewState& view, PagePart part, Resolution resolution, Picture picture) {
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
void paintBand(PdfViewState& view, cairo_t* cr, PagePart part, double y, double pageHeight) {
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

gboolean draw(GtkWidget* area, cairo_t* cr, PdfViewState* view) {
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

void resized(GtkWidget*, GdkRectangle* allocation, PdfViewState* view) {
    if (allocation->width > 0) {
        layOut(*view, allocation->width, allocation->height);
    }
}

gboolean wheel(GtkWidget*, GdkEventScroll* event, PdfViewState* view) {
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

gboolean pressed(GtkWidget*, GdkEventButton*, PdfViewState* view) {
    // A click gives the view the keyboard and does nothing else: links are not followed.
    gtk_widget_grab_focus(view->frame);
    return TRUE;
}

gboolean focusChanged(GtkWidget*, GdkEventFocus*, PdfViewState* view) {
    gtk_widget_queue_draw(view->area);
    return FALSE;
}

void scrolled(GtkAdjustment*, PdfViewState* view) { gtk_widget_queue_draw(view->area); }

// The page area and the scroll bar go with the frame; nothing may reach the view's state through them.
void destroyed(GtkWidget* frame, PdfViewState* view) {
    view->text.firstAsked = nullptr;
    view->text.moveCaret = nullptr;
    view->text.extents = nullptr;
    view->text.offsetAt = nullptr;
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
void connect(gpointer instance, const char* signal, Handler handler, PdfViewState* view) {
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
    auto view = std::make_unique<PdfViewState>(*poppler);
    view->pageSizes.assign(static_cast<std::size_t>(pages), pageSizeOf(*poppler, document, 0));
    const std::string title = titleOf(*poppler, document);

    view->scroll = gtk_adjustment_new(0, 0, 0, kArrowStep, 0, 0);
    view->area = gtk_drawing_area_new();
    gtk_widget_add_events(view->area, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_BUTTON_PRESS_MASK);
    gtk_widget_set_hexpand(view->area, TRUE);
    gtk_widget_set_vexpand(view->area, TRUE);
    GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, view->scroll);
    view->frame = newPdfViewFrame();
    g_object_set_data(G_OBJECT(view->frame), detail::kBusTextKey, &view->text);
    // The frame takes the focus (not the page area inside it), so the toolkit sees the view focused.
    gtk_widget_set_can_focus(view->frame, TRUE);
    gtk_box_pack_start(GTK_BOX(view->frame), view->area, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(view->frame), bar, FALSE, FALSE, 0);
    gtk_widget_show(view->area);
    gtk_widget_show(bar);

    PdfViewState* state = view.get();
    view->text.firstAsked = [state] { state->worker->wantText(); };
    view->text.moveCaret = [state](int offset) { movePdfCaret(*state, offset); };
    view->text.extents = [state](int start, int end, GdkRectangle& box) {
        return pdfTextOnScreen(*state, start, end, box);
    };
    view->text.offsetAt = [state](int x, int y) { return pdfTextAt(*state, x, y); };
    connect(view->area, "draw", draw, state);
    connect(view->area, "size-allocate", resized, state);
    connect(view->area, "scroll-event", wheel, state);
    connect(view->area, "button-press-event", pressed, state);
    connect(view->scroll, "value-changed", scrolled, state);
    connect(view->frame, "key-press-event", pdfViewKey, state);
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
                           const BusText::Span own = appendPdfViewText(state->frame, text);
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
                           [](gpointer data) { delete static_cast<PdfViewState*>(data); });
    return {frame, {}};
}

}  // namespace tavo::platform
