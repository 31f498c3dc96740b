#include "platform/pdf/PdfViewText.h"

#include <gtk/gtk-a11y.h>
#include <pango/pango.h>

#include <algorithm>

namespace tavo::platform {

void PdfViewText::asked() {
    if (!asked_) {
        asked_ = true;
        if (firstAsked) {
            firstAsked();
        }
    }
}

PdfViewText::Span PdfViewText::append(std::string_view page) {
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

std::size_t PdfViewText::lineIndex(int offset) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](int wanted, const Line& line) { return wanted < line.start; });
    return after == lines_.begin() ? 0 : static_cast<std::size_t>(after - lines_.begin()) - 1;
}

std::size_t PdfViewText::byteOf(int offset) const {
    offset = std::clamp(offset, 0, length_);
    if (lines_.empty()) {
        return 0;
    }
    const Line& line = lines_[lineIndex(offset)];
    const char* start = text_.c_str() + line.byte;
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(start, offset - line.start) - text_.c_str());
}

std::string PdfViewText::between(int start, int end) const {
    if (end < 0 || end > length_) {
        end = length_;
    }
    start = std::clamp(start, 0, end);
    const std::size_t from = byteOf(start);
    return text_.substr(from, byteOf(end) - from);
}

gunichar PdfViewText::at(int offset) const {
    return offset >= 0 && offset < length_ ? g_utf8_get_char(text_.c_str() + byteOf(offset)) : 0;
}

PdfViewText::Span PdfViewText::characterAt(int offset) const {
    offset = std::clamp(offset, 0, length_);
    return {offset, std::min(offset + 1, length_)};
}

PdfViewText::Span PdfViewText::lineAt(int offset) const {
    if (lines_.empty()) {
        return {0, 0};
    }
    const std::size_t index = lineIndex(std::clamp(offset, 0, length_));
    return {lines_[index].start, index + 1 < lines_.size() ? lines_[index + 1].start : length_};
}

// The span from the last boundary at or before offset to the first after it, both within offset's line
// (its start and end count as boundaries); boundary(attributes) tells one, from the line's log attributes.
template <class Boundary>
PdfViewText::Span PdfViewText::withinLine(int offset, Boundary boundary) const {
    const Span line = lineAt(offset);
    const std::string text = between(line.start, line.end);
    const int characters = line.end - line.start;
    std::vector<PangoLogAttr> attributes(static_cast<std::size_t>(characters) + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_get_default(),
                        attributes.data(), characters + 1);
    const int within = std::clamp(offset - line.start, 0, characters);
    int start = within;
    while (start > 0 && !boundary(attributes[static_cast<std::size_t>(start)])) {
        --start;
    }
    int end = within + 1;
    while (end < characters && !boundary(attributes[static_cast<std::size_t>(end)])) {
        ++end;
    }
    return {line.start + start, line.start + std::min(end, characters)};
}

PdfViewText::Span PdfViewText::wordStartingAt(int offset) const {
    return withinLine(offset, [](const PangoLogAttr& a) { return a.is_word_start != 0; });
}

PdfViewText::Span PdfViewText::wordEndingAt(int offset) const {
    return withinLine(offset, [](const PangoLogAttr& a) { return a.is_word_end != 0; });
}

namespace {

struct PdfFrame {
    GtkBox parent;
};
struct PdfFrameClass {
    GtkBoxClass parent;
};
struct PdfFrameAccessible {
    GtkContainerAccessible parent;
};
struct PdfFrameAccessibleClass {
    GtkContainerAccessibleClass parent;
};

void textInterfaceInit(AtkTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(PdfFrameAccessible, tavo_pdf_frame_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, textInterfaceInit))
void tavo_pdf_frame_accessible_init(PdfFrameAccessible*) {}

// The text is gathered for the text interface's questions only: the description is read without any
// client asking for text, so its reading starts nothing.
void tavo_pdf_frame_accessible_class_init(PdfFrameAccessibleClass*) {}

G_DEFINE_TYPE(PdfFrame, tavo_pdf_frame, GTK_TYPE_BOX)
void tavo_pdf_frame_init(PdfFrame*) {}
void tavo_pdf_frame_class_init(PdfFrameClass* type) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(type), tavo_pdf_frame_accessible_get_type());
}

// The frame's text, from then on gathered; null once the frame is gone.
PdfViewText* textIn(AtkText* accessible) {
    GtkWidget* frame = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    auto* text =
        frame != nullptr ? static_cast<PdfViewText*>(g_object_get_data(G_OBJECT(frame), kPdfViewTextKey)) : nullptr;
    if (text != nullptr) {
        text->asked();
    }
    return text;
}

const PdfViewText& textOf(AtkText* accessible) {
    static const PdfViewText none;
    const PdfViewText* text = textIn(accessible);
    return text != nullptr ? *text : none;
}

gchar* spanText(const PdfViewText& text, PdfViewText::Span span, gint* start, gint* end) {
    *start = span.start;
    *end = span.end;
    return g_strdup(text.between(span.start, span.end).c_str());
}

// PDF text has no sentences or paragraphs of its own: they are read as its lines.
gchar* stringAt(AtkText* accessible, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const PdfViewText& text = textOf(accessible);
    switch (granularity) {
        case ATK_TEXT_GRANULARITY_CHAR:
            return spanText(text, text.characterAt(offset), start, end);
        case ATK_TEXT_GRANULARITY_WORD:
            return spanText(text, text.wordStartingAt(offset), start, end);
        default:
            return spanText(text, text.lineAt(offset), start, end);
    }
}

gchar* textAt(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const PdfViewText& text = textOf(accessible);
    switch (boundary) {
        case ATK_TEXT_BOUNDARY_CHAR:
            return spanText(text, text.characterAt(offset), start, end);
        case ATK_TEXT_BOUNDARY_WORD_START:
            return spanText(text, text.wordStartingAt(offset), start, end);
        case ATK_TEXT_BOUNDARY_WORD_END:
            return spanText(text, text.wordEndingAt(offset), start, end);
        case ATK_TEXT_BOUNDARY_LINE_END: {
            // From the line end before the line to its own line end.
            PdfViewText::Span line = text.lineAt(offset);
            const bool ended = line.end > line.start && text.at(line.end - 1) == '\n';
            return spanText(text, {std::max(0, line.start - 1), ended ? line.end - 1 : line.end}, start, end);
        }
        default:
            return spanText(text, text.lineAt(offset), start, end);
    }
}

// Screen pixels in the coordinates asked for: the screen's, the top-level window's or the parent's.
void placeIn(AtkText* accessible, AtkCoordType coordinates, GdkRectangle& box) {
    GtkWidget* frame = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (coordinates == ATK_XY_SCREEN || frame == nullptr) {
        return;
    }
    GtkWidget* top = gtk_widget_get_toplevel(frame);
    GtkWidget* parent = gtk_widget_get_parent(frame);
    GdkWindow* window = gtk_widget_get_window(top);
    int x = 0;
    int y = 0;
    if (window != nullptr) {
        gdk_window_get_origin(window, &x, &y);
    }
    int parentX = 0;
    int parentY = 0;
    if (coordinates == ATK_XY_PARENT && parent != nullptr) {
        gtk_widget_translate_coordinates(parent, top, 0, 0, &parentX, &parentY);
    }
    box.x -= x + parentX;
    box.y -= y + parentY;
}

// The box of the characters [start, end), or -1 everywhere when it is not known.
AtkTextRectangle rangeBox(AtkText* accessible, gint start, gint end, AtkCoordType coordinates) {
    const PdfViewText* text = textIn(accessible);
    GdkRectangle box{};
    if (text == nullptr || !text->extents || start >= end || !text->extents(start, end, box)) {
        return {-1, -1, -1, -1};
    }
    placeIn(accessible, coordinates, box);
    return {box.x, box.y, box.width, box.height};
}

void textInterfaceInit(AtkTextIface* iface) {
    iface->get_text = [](AtkText* accessible, gint start, gint end) {
        return g_strdup(textOf(accessible).between(start, end).c_str());
    };
    iface->get_character_count = [](AtkText* accessible) { return textOf(accessible).length(); };
    iface->get_character_at_offset = [](AtkText* accessible, gint offset) { return textOf(accessible).at(offset); };
    iface->get_caret_offset = [](AtkText* accessible) { return textOf(accessible).caret; };
    iface->set_caret_offset = [](AtkText* accessible, gint offset) -> gboolean {
        GtkWidget* frame = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
        if (textIn(accessible) == nullptr) {
            return FALSE;
        }
        movePdfViewCaret(frame, offset);
        return TRUE;
    };
    iface->get_character_extents = [](AtkText* accessible, gint offset, gint* x, gint* y, gint* width, gint* height,
                                      AtkCoordType coordinates) {
        const AtkTextRectangle box = rangeBox(accessible, offset, offset + 1, coordinates);
        *x = box.x;
        *y = box.y;
        *width = box.width;
        *height = box.height;
    };
    iface->get_range_extents = [](AtkText* accessible, gint start, gint end, AtkCoordType coordinates,
                                  AtkTextRectangle* box) { *box = rangeBox(accessible, start, end, coordinates); };
    iface->get_string_at_offset = stringAt;
    iface->get_text_at_offset = textAt;
    // One run without attributes over the whole text: a reader cuts each line it speaks into the runs it
    // is given, and a line in no run is not spoken at all.
    iface->get_run_attributes = [](AtkText* accessible, gint, gint* start, gint* end) -> AtkAttributeSet* {
        *start = 0;
        *end = textOf(accessible).length();
        return nullptr;
    };
}

}  // namespace

GtkWidget* newPdfViewFrame() {
    return GTK_WIDGET(g_object_new(tavo_pdf_frame_get_type(), "orientation", GTK_ORIENTATION_HORIZONTAL, nullptr));
}

PdfViewText::Span appendPdfViewText(GtkWidget* frame, std::string_view page) {
    auto* text = static_cast<PdfViewText*>(g_object_get_data(G_OBJECT(frame), kPdfViewTextKey));
    if (text == nullptr) {
        return {0, 0};
    }
    const PdfViewText::Span added = text->append(page);
    if (added.end > added.start) {
        g_signal_emit_by_name(gtk_widget_get_accessible(frame), "text-changed::insert", added.start,
                              added.end - added.start);
    }
    const auto own = static_cast<int>(g_utf8_strlen(page.data(), static_cast<gssize>(page.size())));
    return {added.end - own, added.end};
}

void movePdfViewCaret(GtkWidget* frame, int offset) {
    auto* text = static_cast<PdfViewText*>(g_object_get_data(G_OBJECT(frame), kPdfViewTextKey));
    if (text == nullptr) {
        return;
    }
    text->caret = std::clamp(offset, 0, text->length());
    if (text->caretMoved) {
        text->caretMoved();
    }
    g_signal_emit_by_name(gtk_widget_get_accessible(frame), "text-caret-moved", text->caret);
}

}  // namespace tavo::platform
