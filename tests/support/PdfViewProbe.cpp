/*
 * Test probes for the PDF view widget. They reach its GTK children (page area first, scroll bar
 * second) and draw the page area off-screen into grey pictures. They render the expected page with
 * the pdftoppm program and compare the two, allowing small shifts. Other helpers read the scroll
 * bar and set the X11 window scale. Others build small PDF files byte by byte, with a matching
 * cross-reference table, and read the text and names the view exposes for accessibility.
 */
#include "tests/support/PdfViewProbe.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/accessibility/AccessibleExposedGtk.h"
#include "platform/pdf/PdfViewText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestHome.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <gdk/gdkx.h>

namespace tavo::test {
namespace {

// The view is its frame with the page area and the scroll bar beside it.
GtkWidget* child(void* view, unsigned index) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(view));
    auto* widget = static_cast<GtkWidget*>(g_list_nth_data(children, index));
    // Only the list is freed; the widgets belong to the container.
    g_list_free(children);
    if (widget == nullptr) {
        throw std::runtime_error("not a PDF view");
    }
    return widget;
}

GtkWidget* pageArea(void* view) { return child(view, 0); }
GtkAdjustment* scrolling(void* view) { return gtk_range_get_adjustment(GTK_RANGE(child(view, 1))); }

// RGB24 keeps each pixel as a 32-bit word with red in bits 16 to 23. Grey is (299r + 587g + 114b)
// / 1000, so pure red 255 becomes 76. memcpy reads each word without assuming alignment.
GreyPicture fromSurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    GreyPicture picture;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            const unsigned r = (pixel >> 16) & 0xff;
            const unsigned g = (pixel >> 8) & 0xff;
            const unsigned b = pixel & 0xff;
            picture.pixels.push_back(static_cast<uint8_t>((r * 299 + g * 587 + b * 114) / 1000));
        }
    }
    return picture;
}

// A binary PGM file as pdftoppm -gray writes it.
GreyPicture readPgm(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    GreyPicture picture;
    file >> magic >> picture.width >> picture.height >> maximum;
    // Skips the single whitespace byte between the header and the pixel data.
    file.get();
    // Only a maximum of 255 is accepted, so each pixel is one byte.
    if (magic != "P5" || maximum != 255 || picture.width <= 0 || picture.height <= 0) {
        throw std::runtime_error("no picture from pdftoppm in " + path);
    }
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    file.read(reinterpret_cast<char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
    return picture;
}

}  // namespace

double inkOf(const GreyPicture& picture) {
    size_t dark = 0;
    for (uint8_t value : picture.pixels) {
        dark += value < 128 ? 1 : 0;
    }
    // Ink is the share of pixels darker than 128. An empty picture has ink 0.
    return picture.pixels.empty() ? 0 : static_cast<double>(dark) / picture.pixels.size();
}

GreyPicture GreyPicture::part(int left, int top, int partWidth, int partHeight) const {
    GreyPicture piece;
    piece.width = partWidth;
    piece.height = partHeight;
    for (int y = top; y < top + partHeight; ++y) {
        // The rectangle must lie inside the picture: rows are copied by offset without bounds
        // checks.
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + left;
        piece.pixels.insert(piece.pixels.end(), row, row + partWidth);
    }
    return piece;
}

GreyPicture shownPages(void* view) {
    // Drawn by the toolkit into a picture of the display's resolution, as it draws on the screen: other
    // tests' windows on the shared display cannot cover it there.
    GtkWidget* area = pageArea(view);
    // A 300 by 200 area at scale 2 gets a 600 by 400 surface. The device scale lets the widget
    // draw in its own pixels.
    const int scale = gtk_widget_get_scale_factor(area);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(area) * scale,
                                   gtk_widget_get_allocated_height(area) * scale);
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(area, cr);
    cairo_destroy(cr);
    GreyPicture picture = fromSurface(surface);
    cairo_surface_destroy(surface);
    return picture;
}

GreyPicture popplerPage(const std::string& pdfPath, int page, int width) {
    // The name carries page and width, so pictures for different requests do not overwrite each
    // other. With -singlefile, pdftoppm writes prefix.pgm without a page number. A -scale-to-y of
    // -1 keeps the page's proportions.
    const std::string prefix =
        (testHome() / ("pdftoppm-" + std::to_string(page) + "-" + std::to_string(width))).string();
    ChildProcess pdftoppm({"pdftoppm", "-gray", "-singlefile", "-f", std::to_string(page), "-l", std::to_string(page),
                           "-scale-to-x", std::to_string(width), "-scale-to-y", "-1", pdfPath, prefix});
    const auto status = pdftoppm.waitForExit(std::chrono::seconds(60));
    // No status means pdftoppm had not exited within 60 seconds.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        throw std::runtime_error("pdftoppm failed on " + pdfPath);
    }
    return readPgm(prefix + ".pgm");
}

PictureDifference compare(const GreyPicture& expected, const GreyPicture& shown) {
    if (expected.width != shown.width || expected.height != shown.height) {
        throw std::runtime_error("pictures of different sizes");
    }
    // Two renderers may place a glyph a pixel or two apart (hinting, rounding of the page's height):
    // the best of the small shifts counts.
    constexpr int kShift = 2;
    double best = 255;
    for (int dy = -kShift; dy <= kShift; ++dy) {
        for (int dx = -kShift; dx <= kShift; ++dx) {
            double sum = 0;
            size_t count = 0;
            // A border of kShift pixels is left out, so every shifted read stays inside the
            // picture. For 100 by 100 pictures, each of the 25 shifts compares 96 by 96 pixels.
            for (int y = kShift; y < expected.height - kShift; ++y) {
                for (int x = kShift; x < expected.width - kShift; ++x) {
                    sum += std::abs(static_cast<int>(expected.at(x, y)) - static_cast<int>(shown.at(x + dx, y + dy)));
                    ++count;
                }
            }
            // Pictures of four pixels or less in width or height compare no pixels and count as
            // difference 0.
            best = std::min(best, count == 0 ? 0 : sum / count);
        }
    }
    return {best, inkOf(expected), inkOf(shown)};
}

bool showsTheSamePage(const GreyPicture& expected, const GreyPicture& shown, std::string& message) {
    const PictureDifference difference = compare(expected, shown);
    message = "mean difference " + std::to_string(difference.meanDifference) + ", ink expected " +
              std::to_string(difference.inkExpected) + ", ink shown " + std::to_string(difference.inkShown);
    // A match needs expected ink above 0.1%, a mean difference below 6 grey levels, and shown ink
    // within 25% of expected. With expected ink 0.04, the shown ink must lie between 0.03 and
    // 0.05.
    return difference.inkExpected > 0.001 && difference.meanDifference < 6 &&
           std::abs(difference.inkShown - difference.inkExpected) < 0.25 * difference.inkExpected;
}

WindowDrawing drawWindow(void* window, void* part) {
    auto* top = GTK_WIDGET(window);
    // The layout the next frame would do first, so that the window can be drawn now.
    gtk_container_check_resize(GTK_CONTAINER(top));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(top),
                                                          gtk_widget_get_allocated_height(top));
    cairo_t* cr = cairo_create(surface);
    // Painted white first, so anything the widgets leave undrawn reads as paper, not black.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(top, cr);
    WindowDrawing drawing;
    // Records whether drawing left the cairo context in an error state.
    drawing.contextIntact = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    const GreyPicture whole = fromSurface(surface);
    cairo_surface_destroy(surface);
    int x = 0;
    int y = 0;
    // Fails when part and window have no common top-level widget.
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(part), top, 0, 0, &x, &y)) {
        throw std::runtime_error("the part is not in the window");
    }
    // Clipped to the window's picture, so part() never reads past its edge.
    const int width = std::min(gtk_widget_get_allocated_width(GTK_WIDGET(part)), whole.width - x);
    const int height = std::min(gtk_widget_get_allocated_height(GTK_WIDGET(part)), whole.height - y);
    drawing.part = whole.part(x, y, width, height);
    return drawing;
}

::testing::AssertionResult showsPage(void* view, const std::string& pdfPath, int page, bool atBottom) {
    // In device pixels, which are more than the view's pixels on a scaled display.
    const int width = shownPages(view).width;
    // Four view pixels in device pixels: 1200 device pixels over a 600 pixel area gives an edge of
    // 8.
    const int edge = 4 * width / pageAreaWidth(view);
    // The expected page is rendered once at the shown width; the view is redrawn each round until
    // it matches or 10 seconds pass.
    const GreyPicture expected = popplerPage(pdfPath, page, width);
    std::string message;
    const bool same = runEventsUntil(
        [&] {
            const GreyPicture shown = shownPages(view);
            // The shorter height minus both edges. With atBottom, the bottom rows of both pictures
            // are compared instead of the top ones.
            const int rows = std::min(expected.height, shown.height) - 2 * edge;
            const auto inner = [&](const GreyPicture& picture) {
                return picture.part(edge, atBottom ? picture.height - edge - rows : edge, width - 2 * edge, rows);
            };
            return showsTheSamePage(inner(expected), inner(shown), message);
        },
        std::chrono::seconds(10));
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "page " << page << " of " << pdfPath << ": " << message;
}

double scrollPosition(void* view) { return gtk_adjustment_get_value(scrolling(view)); }

double scrollEnd(void* view) {
    GtkAdjustment* adjustment = scrolling(view);
    // The largest value the scroll position can take.
    return gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
}

double documentLength(void* view) { return gtk_adjustment_get_upper(scrolling(view)); }

int pageAreaWidth(void* view) { return gtk_widget_get_allocated_width(pageArea(view)); }
int pageAreaHeight(void* view) { return gtk_widget_get_allocated_height(pageArea(view)); }

bool setDisplayScale(int scale) {
    GdkDisplay* display = gdk_display_get_default();
    // The window scale can only be set on an X11 display; elsewhere nothing changes.
    if (!GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    gdk_x11_display_set_window_scale(display, scale);
    return true;
}

std::string pdfOf(const std::vector<std::string>& objects, const std::string& trailerEntries) {
    std::string pdf = "%PDF-1.4\n";
    // Object 0 is the free-list head, so objects[i] becomes object i + 1 and the catalogue is
    // always object 1.
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        char entry[24];
        // Each entry is exactly 20 bytes: a 10-digit offset of the object's first byte, the
        // generation and "n".
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref must give the offset of the "xref" keyword, which follows the last object.
    const size_t start = pdf.size();
    return pdf + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailerEntries +
           " >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

std::string streamObject(const std::string& bytes) {
    return "<< /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream";
}

std::string pdfOfPages(int pages) {
    // Object 2 is filled in once the kids are known. Pages are objects 3 on: pages = 2 gives kids
    // "3 0 R 4 0 R ".
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        kids += std::to_string(page + 3) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdfOf(objects);
}

namespace {

// A stream object of these bytes, compressed.
std::string compressedStreamObject(const std::string& content) {
    // Level 9 zlib compression.
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    std::string packed;
    char chunk[64 * 1024];
    gsize from = 0;
    GConverterResult result = G_CONVERTER_CONVERTED;
    while (result != G_CONVERTER_FINISHED && result != G_CONVERTER_ERROR) {
        gsize read = 0;
        gsize written = 0;
        // G_CONVERTER_INPUT_AT_END lets each call finish the stream. The loop repeats while the
        // output does not fit in one chunk.
        result = g_converter_convert(G_CONVERTER(compressor), content.data() + from, content.size() - from, chunk,
                                     sizeof chunk, G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
        from += read;
        packed.append(chunk, written);
    }
    g_object_unref(compressor);
    if (result != G_CONVERTER_FINISHED) {
        throw std::runtime_error("the content did not compress");
    }
    return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
           "\nendstream";
}

// That many A4 pages (objects from 4 on) sharing one content stream (object 3) and resources.
std::string pdfOfSharedContent(int pages, const std::string& content, const std::string& resources = "") {
    // The single compressed content stream is object 3, so the pages start at object 4.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", compressedStreamObject(content)};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        kids += std::to_string(page + 4) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R " + resources + " >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdfOf(objects);
}

}  // namespace

std::string costlyPdf(int pages, int strokes) {
    // Two rows of strokes over and over: within what the compression looks back on, so that the file
    // stays small.
    constexpr int kPeriod = 1110;
    std::string period;
    for (int i = 0; i < kPeriod; ++i) {
        // Period entries cover x from 20 to 574 in two rows, y 400 and 401.
        const int x = 20 + i % 555;
        const int y = 400 + i / 555;
        period += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 3) + " " +
                  std::to_string(y + 2) + " l S\n";
    }
    std::string content = "0.2 w\n";
    content.reserve(period.size() * static_cast<std::size_t>(strokes / kPeriod + 1));
    // Whole periods are appended until strokes is reached, rounding up: strokes = 3000 gives three
    // periods, 3330 strokes.
    for (int done = 0; done < strokes; done += kPeriod) {
        content += period;
    }
    return pdfOfSharedContent(pages, content);
}

std::string strewnWordsPdf(int pages, int words) {
    const char* const kWords[] = {"holder", "agrees", "terms", "signing", "service", "card", "key", "the", "of"};
    // A fixed seed gives the same places on every run. The ranges keep the 6-point words inside
    // the 595 by 842 page.
    std::mt19937 places(7);
    std::uniform_int_distribution<int> across(20, 560);
    std::uniform_int_distribution<int> down(20, 820);
    std::string content = "BT /F1 6 Tf\n";
    for (int word = 0; word < words; ++word) {
        const int x = across(places);
        content += "1 0 0 1 " + std::to_string(x) + " " + std::to_string(down(places)) + " Tm (" +
                   kWords[word % std::size(kWords)] + ") Tj\n";
    }
    return pdfOfSharedContent(
        pages, content + "ET",
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

ScreenBox pageAreaOnScreen(void* view) {
    GtkWidget* area = pageArea(view);
    ScreenBox box{0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area)};
    // Fills x and y with the area's origin in root window coordinates.
    gdk_window_get_origin(gtk_widget_get_window(area), &box.x, &box.y);
    return box;
}

std::string gatheredText(void* view) {
    // The text the view keeps under kBusTextKey. A view without it yields an empty string.
    const auto* text =
        static_cast<const platform::BusText*>(g_object_get_data(G_OBJECT(view), platform::detail::kBusTextKey));
    return text != nullptr ? text->all() : std::string();
}

std::string accessibleName(void* view) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(view)));
    return name != nullptr ? name : "";
}

std::string accessibleText(void* view) {
    // Offsets 0 to -1 ask for the whole text, which is returned as a newly allocated copy and
    // freed here.
    gchar* text = atk_text_get_text(ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(view))), 0, -1);
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

std::string accessibleDescription(void* view) {
    const char* description = atk_object_get_description(gtk_widget_get_accessible(GTK_WIDGET(view)));
    return description != nullptr ? description : "";
}

}  // namespace tavo::test
