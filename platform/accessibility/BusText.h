#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::platform {

// A text as a screen reader moves through it over the accessibility bus: by character, word, line and
// paragraph, in characters from the start, with where each character is shown. Every text the program
// puts on the bus (a document, a paragraph shown a line per label) is one of these, read through one
// text interface. Every question is answered within the text's bounds.
class BusText {
public:
    struct Span {
        int start;
        int end;
        bool operator==(const Span&) const = default;
    };

    BusText() = default;
    // A text shown over lines that follow each other without a line end (a wrapped paragraph): each line
    // after the first starts at the character offset given, in order.
    BusText(std::string text, const std::vector<int>& lineStarts);

    // Appends a page's text (valid UTF-8) after a line end; the characters it added.
    Span append(std::string_view page);

    int length() const { return length_; }
    const std::string& all() const { return text_; }
    // The characters [start, end) of it, within its bounds; end -1 is its end.
    std::string between(int start, int end) const;
    // The character at offset; 0 outside the text.
    gunichar at(int offset) const;
    Span characterAt(int offset) const;
    // The line with what ends it (its line end, or the space after a wrapped line).
    Span lineAt(int offset) const;
    // From the end of the line before (before what ends it) to the end of offset's line.
    Span lineEndingAt(int offset) const;
    // From the start of the word at offset (or before it) to the next word's start, within the line.
    Span wordStartingAt(int offset) const;
    // From the end of the word before offset to the end of the word after it, within the line.
    Span wordEndingAt(int offset) const;
    // The text between two line ends, with the one after it: a text has no sentences of its own.
    Span paragraphAt(int offset) const;

    int caret = 0;
    // Moves the caret there and tells the bus; none: the caret stays where it is.
    std::function<void(int offset)> moveCaret;
    // Run once, on the first question the bus asks: a text may be gathered only from then on.
    std::function<void()> firstAsked;
    void asked();
    // Where the characters [start, end) are shown, in screen pixels; false when nowhere known.
    std::function<bool(int start, int end, GdkRectangle& onScreen)> extents;
    // The offset of the character shown at the screen point (x, y); -1 when none.
    std::function<int(int x, int y)> offsetAt;

private:
    struct Line {
        int start;  // in characters
        std::size_t byte;
    };
    std::size_t byteOf(int offset) const;
    std::size_t lineIndex(int offset) const;
    bool endsWithBreak(std::size_t index) const;
    // The offset before what ends the line (its line end, or the space after a wrapped line), or its end.
    int lineEnd(std::size_t index) const;
    template <class Boundary>
    Span withinLine(int offset, Boundary boundary) const;

    std::string text_;
    std::vector<Line> lines_;
    int length_ = 0;
    bool asked_ = false;
};

}  // namespace tavo::platform
