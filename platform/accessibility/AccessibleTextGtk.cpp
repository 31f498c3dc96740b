#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "platform/accessibility/AccessibleControl.h"
#include "platform/accessibility/AccessibleExposedGtk.h"

// Texts that the dialogs show in pieces (a label per line, or per word) stand on the bus as one object
// each, whose name and text interface hold the whole text, so that a screen reader reads it, and lets
// the user review it, as the one sentence or paragraph that the user sees.
namespace tavo::platform {
namespace {

using detail::Exposed;
using detail::exposedFor;

// --- the text interface over a whole text ---

// Offsets count characters, as the bus does.
struct Span {
    gint start = 0;
    gint end = 0;
};

const std::string& textOf(AtkText* accessible) {
    static const std::string none;
    const Exposed* exposed = exposedFor(ATK_OBJECT(accessible));
    return exposed != nullptr ? exposed->text : none;
}

gint characterCount(AtkText* accessible) {
    const std::string& text = textOf(accessible);
    return static_cast<gint>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

gchar* textBetween(AtkText* accessible, gint start, gint end) {
    const gint count = characterCount(accessible);
    start = std::clamp(start, 0, count);
    end = end < 0 ? count : std::clamp(end, start, count);
    return g_utf8_substring(textOf(accessible).c_str(), start, end);
}

gunichar characterAt(AtkText* accessible, gint offset) {
    if (offset < 0 || offset >= characterCount(accessible)) {
        return 0;
    }
    return g_utf8_get_char(g_utf8_offset_to_pointer(textOf(accessible).c_str(), offset));
}

// Where each shown line lies in the whole text: the lines are its words in order, one space between two.
std::vector<Span> lineSpans(AtkText* accessible) {
    std::vector<Span> spans;
    const Exposed* exposed = exposedFor(ATK_OBJECT(accessible));
    const gint count = characterCount(accessible);
    if (exposed == nullptr || exposed->lines.empty()) {
        spans.push_back({0, count});
        return spans;
    }
    gint start = 0;
    for (GtkWidget* line : exposed->lines) {
        const gchar* shown = line != nullptr ? gtk_label_get_text(GTK_LABEL(line)) : "";
        const auto length = static_cast<gint>(g_utf8_strlen(shown, -1));
        // A line ends after the space that follows it.
        const gint end = std::min(count, start + length + 1);
        spans.push_back({start, end});
        start = end;
    }
    spans.back().end = count;
    return spans;
}

bool isWordCharacter(gunichar c) { return c != 0 && !g_unichar_isspace(c); }

Span spanAt(AtkText* accessible, gint offset, AtkTextGranularity granularity) {
    const gint count = characterCount(accessible);
    offset = std::clamp(offset, 0, count);
    switch (granularity) {
        case ATK_TEXT_GRANULARITY_CHAR:
            return {offset, std::min(offset + 1, count)};
        case ATK_TEXT_GRANULARITY_WORD: {
            gint start = offset;
            while (start > 0 && isWordCharacter(characterAt(accessible, start - 1))) {
                --start;
            }
            gint end = offset;
            while (end < count && isWordCharacter(characterAt(accessible, end))) {
                ++end;
            }
            while (end < count && !isWordCharacter(characterAt(accessible, end))) {
                ++end;
            }
            return {start, end};
        }
        case ATK_TEXT_GRANULARITY_LINE:
            for (const Span& line : lineSpans(accessible)) {
                if (offset < line.end || line.end == count) {
                    return line;
                }
            }
            return {0, count};
        default:
            // One text is one sentence or paragraph.
            return {0, count};
    }
}

gchar* stringAt(AtkText* accessible, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const Span span = spanAt(accessible, offset, granularity);
    *start = span.start;
    *end = span.end;
    return textBetween(accessible, span.start, span.end);
}

AtkTextGranularity granularityOf(AtkTextBoundary boundary) {
    switch (boundary) {
        case ATK_TEXT_BOUNDARY_CHAR:
            return ATK_TEXT_GRANULARITY_CHAR;
        case ATK_TEXT_BOUNDARY_WORD_START:
        case ATK_TEXT_BOUNDARY_WORD_END:
            return ATK_TEXT_GRANULARITY_WORD;
        case ATK_TEXT_BOUNDARY_LINE_START:
        case ATK_TEXT_BOUNDARY_LINE_END:
            return ATK_TEXT_GRANULARITY_LINE;
        default:
            return ATK_TEXT_GRANULARITY_SENTENCE;
    }
}

gchar* textAt(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return stringAt(accessible, offset, granularityOf(boundary), start, end);
}

gchar* textBefore(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Span at = spanAt(accessible, offset, granularityOf(boundary));
    if (at.start == 0) {
        *start = *end = 0;
        return g_strdup("");
    }
    return stringAt(accessible, at.start - 1, granularityOf(boundary), start, end);
}

gchar* textAfter(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Span at = spanAt(accessible, offset, granularityOf(boundary));
    if (at.end >= characterCount(accessible)) {
        *start = *end = characterCount(accessible);
        return g_strdup("");
    }
    return stringAt(accessible, at.end, granularityOf(boundary), start, end);
}

// The toolkit's text interface of a label, for the extents of what one line shows.
AtkTextIface* labelTextInterface() {
    static AtkTextIface* const iface =
        static_cast<AtkTextIface*>(g_type_interface_peek(g_type_class_ref(GTK_TYPE_LABEL_ACCESSIBLE), ATK_TYPE_TEXT));
    return iface;
}

// The line's label (null when it is gone) and the offset in it of an offset in the whole text.
GtkWidget* lineAt(AtkText* accessible, gint offset, gint& inLine) {
    const Exposed* exposed = exposedFor(ATK_OBJECT(accessible));
    if (exposed == nullptr || exposed->lines.empty()) {
        return nullptr;
    }
    const std::vector<Span> spans = lineSpans(accessible);
    for (size_t i = 0; i < spans.size(); ++i) {
        if (offset < spans[i].end || i + 1 == spans.size()) {
            GtkWidget* line = exposed->lines[i];
            const gint length =
                line != nullptr ? static_cast<gint>(g_utf8_strlen(gtk_label_get_text(GTK_LABEL(line)), -1)) : 0;
            // The space after a line lies where its last character does.
            inLine = std::clamp(offset - spans[i].start, 0, std::max(0, length - 1));
            return line;
        }
    }
    return nullptr;
}

void characterExtents(AtkText* accessible, gint offset, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    gint inLine = 0;
    if (GtkWidget* line = lineAt(accessible, offset, inLine); line != nullptr) {
        labelTextInterface()->get_character_extents(ATK_TEXT(gtk_widget_get_accessible(line)), inLine, x, y, width,
                                                    height, coords);
        return;
    }
    // Pieces that are not lines: the whole object's place.
    atk_component_get_extents(ATK_COMPONENT(accessible), x, y, width, height, coords);
}

void rangeExtents(AtkText* accessible, gint start, gint end, AtkCoordType coords, AtkTextRectangle* rect) {
    end = end < 0 ? characterCount(accessible) : end;
    gint left = G_MAXINT;
    gint top = G_MAXINT;
    gint right = G_MININT;
    gint bottom = G_MININT;
    for (gint offset = std::max(0, start); offset < end; ++offset) {
        gint x = 0;
        gint y = 0;
        gint width = 0;
        gint height = 0;
        characterExtents(accessible, offset, &x, &y, &width, &height, coords);
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + width);
        bottom = std::max(bottom, y + height);
    }
    if (left > right) {
        *rect = {0, 0, 0, 0};
        return;
    }
    *rect = {left, top, right - left, bottom - top};
}

gint offsetAtPoint(AtkText* accessible, gint x, gint y, AtkCoordType coords) {
    const Exposed* exposed = exposedFor(ATK_OBJECT(accessible));
    if (exposed == nullptr) {
        return -1;
    }
    const std::vector<Span> spans = lineSpans(accessible);
    for (size_t i = 0; i < exposed->lines.size() && i < spans.size(); ++i) {
        if (GtkWidget* line = exposed->lines[i]; line != nullptr) {
            const gint at =
                labelTextInterface()->get_offset_at_point(ATK_TEXT(gtk_widget_get_accessible(line)), x, y, coords);
            if (at >= 0) {
                return spans[i].start + at;
            }
        }
    }
    return -1;
}

gint noCaret(AtkText*) { return 0; }
gboolean refuseCaret(AtkText*, gint) { return FALSE; }
gint noSelections(AtkText*) { return 0; }
gchar* noSelection(AtkText*, gint, gint* start, gint* end) {
    *start = *end = 0;
    return nullptr;
}
gboolean refuseSelection(AtkText*, gint, gint) { return FALSE; }
gboolean refuseSelectionChange(AtkText*, gint, gint, gint) { return FALSE; }
gboolean refuseSelectionRemoval(AtkText*, gint) { return FALSE; }

AtkAttributeSet* oneRun(AtkText* accessible, gint, gint* start, gint* end) {
    *start = 0;
    *end = characterCount(accessible);
    return nullptr;
}

void initWholeText(gpointer interface, gpointer) {
    auto* iface = static_cast<AtkTextIface*>(interface);
    iface->get_text = textBetween;
    iface->get_character_at_offset = characterAt;
    iface->get_character_count = characterCount;
    iface->get_text_at_offset = textAt;
    iface->get_text_before_offset = textBefore;
    iface->get_text_after_offset = textAfter;
    iface->get_string_at_offset = stringAt;
    iface->get_character_extents = characterExtents;
    iface->get_range_extents = rangeExtents;
    iface->get_offset_at_point = offsetAtPoint;
    iface->get_caret_offset = noCaret;
    iface->set_caret_offset = refuseCaret;
    iface->get_n_selections = noSelections;
    iface->get_selection = noSelection;
    iface->add_selection = refuseSelection;
    iface->remove_selection = refuseSelectionRemoval;
    iface->set_selection = refuseSelectionChange;
    iface->get_run_attributes = oneRun;
}

// --- the line labels of a paragraph ---

// Derived from the toolkit's label accessible, which the label itself keeps informed of its changes.
struct LineAccessible {
    GtkLabelAccessible parent;
};
struct LineAccessibleClass {
    GtkLabelAccessibleClass parentClass;
};

AtkStateSet* lineStates(AtkObject* accessible) {
    AtkStateSet* states =
        ATK_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(accessible)))->ref_state_set(accessible);
    // The paragraph's other lines: what they show, its first line holds.
    if (const Exposed* exposed = exposedFor(accessible); exposed != nullptr && exposed->hidden) {
        atk_state_set_remove_state(states, ATK_STATE_SHOWING);
        atk_state_set_remove_state(states, ATK_STATE_VISIBLE);
    }
    return states;
}

void initLineClass(gpointer klass, gpointer) { ATK_OBJECT_CLASS(klass)->ref_state_set = lineStates; }

GType lineAccessibleType() {
    static const GType type = [] {
        const GType registered =
            g_type_register_static_simple(GTK_TYPE_LABEL_ACCESSIBLE, "TavoLineAccessible", sizeof(LineAccessibleClass),
                                          initLineClass, sizeof(LineAccessible), nullptr, GTypeFlags(0));
        // Before the class is first used, so that this text interface takes the label's place.
        const GInterfaceInfo text = {initWholeText, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_TEXT, &text);
        return registered;
    }();
    return type;
}

// --- a container that shows one text in pieces (a label per word, with links among them) ---

struct OneTextAccessible {
    GtkContainerAccessible parent;
};
struct OneTextAccessibleClass {
    GtkContainerAccessibleClass parentClass;
};

std::vector<GtkWidget*> controlsOf(AtkObject* accessible) {
    std::vector<GtkWidget*> controls;
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (widget == nullptr || !GTK_IS_CONTAINER(widget)) {
        return controls;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
        if (gtk_widget_get_can_focus(GTK_WIDGET(child->data))) {
            controls.push_back(GTK_WIDGET(child->data));
        }
    }
    g_list_free(children);
    return controls;
}

gint oneTextChildCount(AtkObject* accessible) { return static_cast<gint>(controlsOf(accessible).size()); }

// Its children are only its controls that take the focus (its links), not the words.
AtkObject* oneTextChild(AtkObject* accessible, gint index) {
    const std::vector<GtkWidget*> controls = controlsOf(accessible);
    if (index < 0 || static_cast<size_t>(index) >= controls.size()) {
        return nullptr;
    }
    AtkObject* child = gtk_widget_get_accessible(controls[index]);
    // A child's place among the widget's children is not its place here; one whose parent is set
    // explicitly counts its place among these.
    if (child->accessible_parent != accessible) {
        atk_object_set_parent(child, accessible);
    }
    return ATK_OBJECT(g_object_ref(child));
}

void initOneTextClass(gpointer klass, gpointer) {
    auto* atkClass = ATK_OBJECT_CLASS(klass);
    atkClass->get_n_children = oneTextChildCount;
    atkClass->ref_child = oneTextChild;
}

GType oneTextAccessibleType() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(GTK_TYPE_CONTAINER_ACCESSIBLE, "TavoOneTextAccessible",
                                                               sizeof(OneTextAccessibleClass), initOneTextClass,
                                                               sizeof(OneTextAccessible), nullptr, GTypeFlags(0));
        const GInterfaceInfo text = {initWholeText, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_TEXT, &text);
        return registered;
    }();
    return type;
}

Exposed* wholeText(GType type, const std::string& text) {
    auto* exposed = new Exposed;
    exposed->type = type;
    exposed->role = ATK_ROLE_LABEL;
    exposed->name = text;
    exposed->text = text;
    return exposed;
}

}  // namespace

void exposeAsOneText(void* toolkitContainer, const std::string& text) {
    if (toolkitContainer == nullptr || !GTK_IS_CONTAINER(toolkitContainer)) {
        return;
    }
    detail::expose(GTK_WIDGET(toolkitContainer), wholeText(oneTextAccessibleType(), text));
}

void exposeAsParagraph(const std::vector<void*>& toolkitLines, const std::string& text) {
    if (toolkitLines.empty() ||
        !std::all_of(toolkitLines.begin(), toolkitLines.end(), [](void* line) { return GTK_IS_LABEL(line); })) {
        return;
    }
    Exposed* first = wholeText(lineAccessibleType(), text);
    for (void* line : toolkitLines) {
        first->lines.push_back(GTK_WIDGET(line));
    }
    detail::expose(GTK_WIDGET(toolkitLines.front()), first);
    for (auto line = toolkitLines.begin() + 1; line != toolkitLines.end(); ++line) {
        auto* piece = new Exposed;
        piece->type = lineAccessibleType();
        piece->role = ATK_ROLE_REDUNDANT_OBJECT;
        piece->hidden = true;
        detail::expose(GTK_WIDGET(*line), piece);
    }
}

}  // namespace tavo::platform
