#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/PdfView.h"
#include "platform/SharedLibrary.h"

namespace tavo::platform {
namespace {

// poppler-glib is loaded when the first view is made, not at start-up: it brings libpoppler, NSS,
// lcms2 and OpenJPEG, which nothing else of the program needs (a dozen objects and 3 MB resident).
std::string& popplerGlibFile() {
    static std::string file = "libpoppler-glib.so.8";
    return file;
}

// The library's calls the view makes, with the types its header declares.
struct PopplerCalls {
    SharedLibrary library;
    decltype(&poppler_document_new_from_file) documentFromFile = nullptr;
    decltype(&poppler_document_get_n_pages) pageCount = nullptr;
    decltype(&poppler_document_get_page) page = nullptr;
    decltype(&poppler_document_get_title) title = nullptr;
    decltype(&poppler_page_get_size) pageSize = nullptr;
    decltype(&poppler_page_render) render = nullptr;
    decltype(&poppler_page_get_text) text = nullptr;

    bool load(std::string& error) {
        return library.load(popplerGlibFile(), error) &&
               library.resolve(documentFromFile, "poppler_document_new_from_file", error) &&
               library.resolve(pageCount, "poppler_document_get_n_pages", error) &&
               library.resolve(page, "poppler_document_get_page", error) &&
               library.resolve(title, "poppler_document_get_title", error) &&
               library.resolve(pageSize, "poppler_page_get_size", error) &&
               library.resolve(render, "poppler_page_render", error) &&
               library.resolve(text, "poppler_page_get_text", error);
    }
};

constexpr double kPageGap = 8;    // between two pages, in pixels
constexpr double kArrowStep = 40;  // an arrow key's scroll, in pixels
constexpr double kPageOverlap = 0.9;  // Page Up and Down keep a tenth of the view in sight
constexpr double kFocusRingWidth = 2;

struct Size {
    double width;
    double height;
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The state of one view; the frame widget owns it and frees it when the frame is finalized.
struct View {
    explicit View(const PopplerCalls& calls) : poppler(calls) {}

    const PopplerCalls& poppler;
    std::unique_ptr<PopplerDocument, GObjectUnref> document;
    std::vector<Size> pageSizes;  // in points
    // Where each page starts and how high it is at the current width, in pixels from the top.
    std::vector<double> tops;
    std::vector<double> heights;
    double width = 0;
    GtkWidget* frame = nullptr;
    GtkWidget* area = nullptr;
    GtkAdjustment* scroll = nullptr;
    // The document's text for the accessibility bus, gathered a page per idle turn.
    guint textSource = 0;
    int textPage = 0;
    std::string text;
};

double documentHeight(const View& view) {
    return view.tops.empty() ? 0 : view.tops.back() + view.heights.back();
}

// Lays the pages out at a new width, keeping the same part of the document in sight.
void layOut(View& view, double width, double height) {
    const double oldHeight = documentHeight(view);
    const double position = oldHeight > 0 ? gtk_adjustment_get_value(view.scroll) / oldHeight : 0;
    view.width = width;
    view.tops.clear();
    view.heights.clear();
    double top = 0;
    for (const Size& page : view.pageSizes) {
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

gboolean draw(GtkWidget* area, cairo_t* cr, View* view) {
    const double width = gtk_widget_get_allocated_width(area);
    const double height = gtk_widget_get_allocated_height(area);
    cairo_set_source_rgb(cr, 220 / 255.0, 220 / 255.0, 220 / 255.0);
    cairo_paint(cr);

    double clipTop = 0;
    double clipBottom = height;
    double ignored = 0;
    cairo_clip_extents(cr, &ignored, &clipTop, &ignored, &clipBottom);
    const double offset = gtk_adjustment_get_value(view->scroll);
    const double from = offset + clipTop;
    const double to = offset + clipBottom;
    // Only the pages in the part to be drawn are rendered.
    auto first = std::upper_bound(view->tops.begin(), view->tops.end(), from);
    std::size_t page = first == view->tops.begin() ? 0 : static_cast<std::size_t>(first - view->tops.begin()) - 1;
    for (; page < view->tops.size() && view->tops[page] < to; ++page) {
        if (view->tops[page] + view->heights[page] <= from) {
            continue;
        }
        cairo_save(cr);
        cairo_translate(cr, 0, view->tops[page] - offset);
        cairo_rectangle(cr, 0, 0, view->width, view->heights[page]);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        const double scale = view->width / view->pageSizes[page].width;
        cairo_scale(cr, scale, scale);
        std::unique_ptr<PopplerPage, GObjectUnref> rendered(
            view->poppler.page(view->document.get(), static_cast<int>(page)));
        if (rendered) {
            view->poppler.render(rendered.get(), cr);
        }
        cairo_restore(cr);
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

gboolean key(GtkWidget*, GdkEventKey* event, View* view) {
    if ((event->state & GDK_MOD1_MASK) != 0) {
        return FALSE;  // Alt and a key belong to the dialog's mnemonics
    }
    const double page = gtk_adjustment_get_page_increment(view->scroll);
    switch (event->keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            scrollBy(*view, -kArrowStep);
            return TRUE;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            scrollBy(*view, kArrowStep);
            return TRUE;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            scrollBy(*view, -page);
            return TRUE;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            scrollBy(*view, page);
            return TRUE;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            scrollTo(*view, 0);
            return TRUE;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            scrollTo(*view, documentHeight(*view));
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

// One page's text per idle turn, so that a long document does not hold the dialog up; the whole text
// becomes the view's accessible description at the end.
gboolean gatherText(View* view) {
    std::unique_ptr<PopplerPage, GObjectUnref> page(view->poppler.page(view->document.get(), view->textPage));
    if (page) {
        gchar* text = view->poppler.text(page.get());
        if (text != nullptr) {
            if (!view->text.empty()) {
                view->text += '\n';
            }
            view->text += text;
            g_free(text);
        }
    }
    if (++view->textPage < static_cast<int>(view->pageSizes.size())) {
        return G_SOURCE_CONTINUE;
    }
    view->textSource = 0;
    atk_object_set_description(gtk_widget_get_accessible(view->frame), view->text.c_str());
    return G_SOURCE_REMOVE;
}

// The page area and the scroll bar go with the frame; nothing may reach the view's state through them.
void destroyed(GtkWidget* frame, View* view) {
    if (view->textSource != 0) {
        g_source_remove(view->textSource);
        view->textSource = 0;
    }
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

void usePdfLibraryForTests(const std::string& fileName) { popplerGlibFile() = fileName; }

PdfView createPdfView(const std::string& path, const std::string& untitledName) {
    std::string whyNot;
    const PopplerCalls* poppler = loadedOnce<PopplerCalls>(whyNot);
    if (poppler == nullptr) {
        return {nullptr, "the PDF library could not be loaded: " + whyNot};
    }
    GError* error = nullptr;
    std::error_code ignored;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path, ignored).c_str(), nullptr, &error);
    PopplerDocument* document = uri != nullptr ? poppler->documentFromFile(uri, nullptr, &error) : nullptr;
    g_free(uri);
    if (document == nullptr) {
        PdfView failed{nullptr, error != nullptr ? error->message : "unknown error"};
        g_clear_error(&error);
        return failed;
    }
    auto view = std::make_unique<View>(*poppler);
    view->document.reset(document);
    const int pages = poppler->pageCount(document);
    if (pages <= 0) {
        return {nullptr, "the document has no pages"};
    }
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<PopplerPage, GObjectUnref> page(poppler->page(document, i));
        Size size{0, 0};
        if (page) {
            poppler->pageSize(page.get(), &size.width, &size.height);
        }
        // A page without a usable size still gets a place, as a square.
        if (!(size.width > 0) || !(size.height > 0)) {
            size = {1, 1};
        }
        view->pageSizes.push_back(size);
    }

    view->scroll = gtk_adjustment_new(0, 0, 0, kArrowStep, 0, 0);
    view->area = gtk_drawing_area_new();
    gtk_widget_add_events(view->area, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_BUTTON_PRESS_MASK);
    gtk_widget_set_hexpand(view->area, TRUE);
    gtk_widget_set_vexpand(view->area, TRUE);
    GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, view->scroll);
    view->frame = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The frame takes the focus (not the page area inside it), so the toolkit sees the view focused.
    gtk_widget_set_can_focus(view->frame, TRUE);
    gtk_box_pack_start(GTK_BOX(view->frame), view->area, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(view->frame), bar, FALSE, FALSE, 0);
    gtk_widget_show(view->area);
    gtk_widget_show(bar);

    View* state = view.get();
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
    const std::string title = titleOf(*poppler, document);
    atk_object_set_name(accessible, title.empty() ? untitledName.c_str() : title.c_str());
    view->textSource = g_idle_add_full(G_PRIORITY_LOW, reinterpret_cast<GSourceFunc>(gatherText), state, nullptr);

    GtkWidget* frame = view->frame;
    g_object_set_data_full(G_OBJECT(frame), "tavo-pdf-view", view.release(),
                           [](gpointer data) { delete static_cast<View*>(data); });
    return {frame, {}};
}

}  // namespace tavo::platform
