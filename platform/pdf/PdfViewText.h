#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::platform {

// A document's text as a screen reader moves through it: by character, word and line, in characters
// from the start, with a caret. Pages follow each other, a line end apart.
class PdfViewText {
public:
    struct Span {
        int start;
        int end;
    };

    // Appends a page's text (valid UTF-8); the characters it added.
    Span append(std::string_view page);

    int length() const { return length_; }
    const std::string& all() const { return text_; }
    // The characters [start, end) of it, within its bounds; end -1 is its end.
    std::string between(int start, int end) const;
    gunichar at(int offset) const;
    Span characterAt(int offset) const;
    // The line with its line end.
    Span lineAt(int offset) const;
    // From the start of the word at offset (or before it) to the next word's start, within the line.
    Span wordStartingAt(int offset) const;
    // From the end of the word before offset to the end of the word after it, within the line.
    Span wordEndingAt(int offset) const;

    int caret = 0;

    // Run once, on the first question the text interface is asked: the text is gathered from then on.
    std::function<void()> firstAsked;
    void asked();
    // Run after the caret moved, by a key or from the bus.
    std::function<void()> caretMoved;
    // Where the characters [start, end) are shown, in screen pixels; false when nowhere known.
    std::function<bool(int start, int end, GdkRectangle& onScreen)> extents;

private:
    struct Line {
        int start;  // in characters
        std::size_t byte;
    };
    std::size_t byteOf(int offset) const;
    std::size_t lineIndex(int offset) const;
    template <class Boundary>
    Span withinLine(int offset, Boundary boundary) const;

    std::string text_;
    std::vector<Line> lines_;
    int length_ = 0;
    bool asked_ = false;
};

// A new view frame: a horizontal box whose accessible object offers the text of the PdfViewText held
// in its data under kPdfViewTextKey through the accessibility text interface.
GtkWidget* newPdfViewFrame();
inline constexpr char kPdfViewTextKey[] = "tavo-pdf-view-text";

// Appends a page's text to the frame's text and tells the accessibility bus; the characters the page's
// own text took (not the line end put before it).
PdfViewText::Span appendPdfViewText(GtkWidget* frame, std::string_view page);

// Moves the frame's caret there and tells the accessibility bus.
void movePdfViewCaret(GtkWidget* frame, int offset);

}  // namespace tavo::platform
