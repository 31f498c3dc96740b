/*
 * BusText keeps a UTF-8 string, its length in characters and a table of lines sorted by start,
 * each holding its character start and its byte offset. A character offset maps to a byte by a
 * binary search of that table and then a walk within one line. The constructor takes the lines
 * from given starts, and append adds pages split at their newlines. The queries clamp offsets and
 * answer spans of a character, line, line end, paragraph or word, the words taken from Pango's log
 * attributes of one line.
 */
#include "platform/accessibility/BusText.h"

#include <pango/pango.h>

#include <algorithm>
#include <utility>

namespace tavo::platform {

// Starts that do not rise, or that lie at or past the end, are skipped. Each kept start's byte is
// found by walking from the previous line's byte. Example: "ab cd" with starts {3, 9} gives lines
// {0,0} and {3,3}.
BusText::BusText(std::string text, const std::vector<int>& lineStarts) : text_(std::move(text)) {
    length_ = static_cast<int>(g_utf8_strlen(text_.c_str(), static_cast<gssize>(text_.size())));
    // An empty text has no lines, and every line query then answers {0, 0}.
    if (text_.empty()) {
        return;
    }
    lines_.push_back({0, 0});
    for (const int start : lineStarts) {
        if (start > lines_.back().start && start < length_) {
            const char* from = text_.c_str() + lines_.back().byte;
            const char* at = g_utf8_offset_to_pointer(from, start - lines_.back().start);
            lines_.push_back({start, static_cast<std::size_t>(at - text_.c_str())});
        }
    }
}

void BusText::asked() {
    if (!asked_) {
        asked_ = true;
        if (firstAsked) {
            firstAsked();
        }
    }
}

// A newline is added before the page unless the text is empty or already ends with one, so the
// page begins a line. The returned span counts that newline. Example: "ab" plus "cd\nef" gives
// "ab\ncd\nef", lines at 0, 3 and 6, and returns {2, 8}.
BusText::Span BusText::append(std::string_view page) {
    if (page.empty()) {
        return {length_, length_};
    }
    const int start = length_;
    if (!text_.empty() && text_.back() != '\n') {
        text_ += '\n';
        ++length_;
    }
    lines_.push_back({length_, text_.size()});
    std::size_t from = text_.size();
    text_ += page;
    while (from < text_.size()) {
        const std::size_t lineEnd = text_.find('\n', from);
        const std::size_t to = lineEnd == std::string::npos ? text_.size() : lineEnd + 1;
        length_ += static_cast<int>(g_utf8_strlen(text_.data() + from, static_cast<gssize>(to - from)));
        if (lineEnd != std::string::npos && to < text_.size()) {
            lines_.push_back({length_, to});
        }
        from = to;
    }
    return {start, length_};
}

std::size_t BusText::lineIndex(int offset) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](int wanted, const Line& line) { return wanted < line.start; });
    return after == lines_.begin() ? 0 : static_cast<std::size_t>(after - lines_.begin()) - 1;
}

std::size_t BusText::byteOf(int offset) const {
    offset = std::clamp(offset, 0, length_);
    if (lines_.empty()) {
        return 0;
    }
    const Line& line = lines_[lineIndex(offset)];
    const char* start = text_.c_str() + line.byte;
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(start, offset - line.start) - text_.c_str());
}

// A line with no bytes never ends with a break.
bool BusText::endsWithBreak(std::size_t index) const {
    const std::size_t nextByte = index + 1 < lines_.size() ? lines_[index + 1].byte : text_.size();
    return nextByte > lines_[index].byte && text_[nextByte - 1] == '\n';
}

int BusText::lineEnd(std::size_t index) const {
    const bool last = index + 1 >= lines_.size();
    const int next = last ? length_ : lines_[index + 1].start;
    // The space after a wrapped line stands where a line end would.
    const bool wrapped = !last && next > lines_[index].start && text_[lines_[index + 1].byte - 1] == ' ';
    return endsWithBreak(index) || wrapped ? next - 1 : next;
}

// A negative end, or one past the text, means the text's end.
std::string BusText::between(int start, int end) const {
    if (end < 0 || end > length_) {
        end = length_;
    }
    start = std::clamp(start, 0, end);
    const std::size_t from = byteOf(start);
    return text_.substr(from, byteOf(end) - from);
}

// Offsets outside the text answer character 0.
gunichar BusText::at(int offset) const {
    return offset >= 0 && offset < length_ ? g_utf8_get_char(text_.c_str() + byteOf(offset)) : 0;
}

BusText::Span BusText::characterAt(int offset) const {
    offset = std::clamp(offset, 0, length_);
    return {offset, std::min(offset + 1, length_)};
}

BusText::Span BusText::lineAt(int offset) const {
    if (lines_.empty()) {
        return {0, 0};
    }
    const std::size_t index = lineIndex(std::clamp(offset, 0, length_));
    return {lines_[index].start, index + 1 < lines_.size() ? lines_[index + 1].start : length_};
}

BusText::Span BusText::lineEndingAt(int offset) const {
    if (lines_.empty()) {
        return {0, 0};
    }
    offset = std::clamp(offset, 0, length_);
    std::size_t index = lineIndex(offset);
    // A line's line end starts the next one.
    if (offset >= lineEnd(index) && index + 1 < lines_.size()) {
        ++index;
    }
    return {index == 0 ? 0 : lineEnd(index - 1), lineEnd(index)};
}

// Lines joined without a newline, wrapped ones, form one paragraph, and the span keeps the closing
// newline.
BusText::Span BusText::paragraphAt(int offset) const {
    if (lines_.empty()) {
        return {0, 0};
    }
    std::size_t first = lineIndex(std::clamp(offset, 0, length_));
    std::size_t last = first;
    while (first > 0 && !endsWithBreak(first - 1)) {
        --first;
    }
    while (last + 1 < lines_.size() && !endsWithBreak(last)) {
        ++last;
    }
    return {lines_[first].start, lineAt(lines_[last].start).end};
}

// The span from the last boundary at or before offset to the first after it, both within offset's line
// (its start and end count as boundaries); boundary(attributes) tells one, from the line's log attributes.
template <class Boundary>
BusText::Span BusText::withinLine(int offset, Boundary boundary) const {
    const Span line = lineAt(offset);
    const std::string text = between(line.start, line.end);
    const int characters = line.end - line.start;
    // Pango wants one attribute more than there are characters, for the position after the last.
    std::vector<PangoLogAttr> attributes(static_cast<std::size_t>(characters) + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_get_default(),
                        attributes.data(), characters + 1);
    const int within = std::clamp(offset - line.start, 0, characters);
    int start = within;
    while (start > 0 && !boundary(attributes[static_cast<std::size_t>(start)])) {
        --start;
    }
    // The end search starts one past offset, so the span holds at least offset's character unless
    // offset is at the line's end.
    int end = within + 1;
    while (end < characters && !boundary(attributes[static_cast<std::size_t>(end)])) {
        ++end;
    }
    return {line.start + start, line.start + std::min(end, characters)};
}

BusText::Span BusText::wordStartingAt(int offset) const {
    return withinLine(offset, [](const PangoLogAttr& a) { return a.is_word_start != 0; });
}

BusText::Span BusText::wordEndingAt(int offset) const {
    return withinLine(offset, [](const PangoLogAttr& a) { return a.is_word_end != 0; });
}

}  // namespace tavo::platform
