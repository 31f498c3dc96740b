#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads a PDF view of the platform layer back as its user and a screen reader meet it: the pixels on the
// display, the scroll position, the accessible name and description; and renders pages with Poppler's
// own pdftoppm to compare with.
namespace tavo::test {

// A grey-scale picture, one byte per pixel, row by row.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The rectangle of it at (left, top), width x height.
    GreyPicture part(int left, int top, int partWidth, int partHeight) const;
};

// The page area of the view (its native widget) as it draws itself on the display now, in device pixels.
GreyPicture shownPages(void* view);

// Page `page` (from 1) of the file rendered by pdftoppm at that width in pixels.
GreyPicture popplerPage(const std::string& pdfPath, int page, int width);

// The share of its pixels that are dark, as text is.
double inkOf(const GreyPicture& picture);

// How far two pictures of the same size differ: the mean difference per pixel (0-255), and the share of
// dark ("inked") pixels in each.
struct PictureDifference {
    double meanDifference = 0;
    double inkExpected = 0;
    double inkShown = 0;
};
PictureDifference compare(const GreyPicture& expected, const GreyPicture& shown);

// Whether shown is expected, within what two renderers' smoothing of edges makes differ: the same text
// in the same places. Explains itself in message.
bool showsTheSamePage(const GreyPicture& expected, const GreyPicture& shown, std::string& message);

// The whole window (a top-level GtkWidget) drawn by the toolkit as on the display, cut to where `part`
// (a widget inside it) lies, over white; and whether the drawing context ended without an error, so
// that what is drawn after the window's last child would still appear.
struct WindowDrawing {
    GreyPicture part;
    bool contextIntact = false;
};
WindowDrawing drawWindow(void* window, void* part);

// Waits until the view shows page `page` of the file as pdftoppm renders it, at the view's top (or, the
// page's end, at its bottom), as far as the view shows it. The view's edges, where its focus ring is
// drawn, are left out.
::testing::AssertionResult showsPage(void* view, const std::string& pdfPath, int page, bool atBottom = false);

// The view's scroll position and its largest value, in pixels.
double scrollPosition(void* view);
double scrollEnd(void* view);
// How long the document is laid out, in pixels (the scroll range with the view's own height).
double documentLength(void* view);
// The page area's size in pixels (not device pixels).
int pageAreaWidth(void* view);
int pageAreaHeight(void* view);

// Windows made from now on get this many device pixels per pixel, as on a scaled display; false without X11.
bool setDisplayScale(int scale);

// A PDF file's bytes of these objects (numbered from 1, the first the catalogue) with their cross
// reference table; trailerEntries go into the trailer beside /Size and /Root.
std::string pdfOf(const std::vector<std::string>& objects, const std::string& trailerEntries = "");
// A stream object of these bytes, uncompressed.
std::string streamObject(const std::string& bytes);
// A PDF file of that many small empty pages, each its own object.
std::string pdfOfPages(int pages);
// A small PDF file that costs much to show: that many A4 pages sharing one compressed content stream of
// that many short strokes, and no text.
std::string costlyPdf(int pages, int strokes);
// A small PDF file of that many A4 pages, each holding that many short words strewn over it in no
// order: Poppler spends many seconds laying out such a page's text, when it draws the page and when it
// reads its text, after it has read the page, so that nothing stops it there.
std::string strewnWordsPdf(int pages, int words);

// Where the page area lies on the screen, in pixels.
struct ScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(const ScreenBox& inner) const {
        return inner.width > 0 && inner.height > 0 && inner.x >= x && inner.y >= y &&
               inner.x + inner.width <= x + width && inner.y + inner.height <= y + height;
    }
};
ScreenBox pageAreaOnScreen(void* view);

// The text the view has gathered for the accessibility bus so far, read without asking for it.
std::string gatheredText(void* view);

std::string accessibleName(void* view);
// The text as the text interface gives it to a client, which asks for it.
std::string accessibleText(void* view);
std::string accessibleDescription(void* view);

}  // namespace tavo::test
