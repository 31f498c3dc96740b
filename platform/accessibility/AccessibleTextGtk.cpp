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

// --- the one text interface ---

// The widget's text, from then on gathered; null once the widget is gone or when it holds none.
BusText* textIn(AtkText* accessible) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    auto* text =
        widget != nullptr ? static_cast<BusText*>(g_object_get_data(G_OBJECT(widget), detail::kBusTextKey)) : nullptr;
    if (text != nullptr) {
        text->asked();
    }
    return text;
}

const BusText& textOf(AtkText* accessible) {
    static const BusText none;
    const BusText* text = textIn(accessible);
    return text != nullptr ? *text : none;
}

gchar* spanText(const BusText& text, BusText::Span span, gint* start, gint* end) {
    *start = span.start;
    *end = span.end;
    return g_strdup(text.between(span.start, span.end).c_str());
}

BusText::Span spanAt(const BusText& text, gint offset, AtkTextBoundary boundary) {
    switch (boundary) {
        case ATK_TEXT_BOUNDARY_CHAR:
            return text.characterAt(offset);
        case ATK_TEXT_BOUNDARY_WORD_START:
            return text.wordStartingAt(offset);
        case ATK_TEXT_BOUNDARY_WORD_END:
            return text.wordEndingAt(offset);
        case ATK_TEXT_BOUNDARY_LINE_START:
            return text.lineAt(offset);
        case ATK_TEXT_BOUNDARY_LINE_END:
            return text.lineEndingAt(offset);
        default:
            return text.paragraphAt(offset);
    }
}

gchar* textAt(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const BusText& text = textOf(accessible);
    return spanText(text, spanAt(text, offset, boundary), start, end);
}

gchar* textBefore(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const BusText& text = textOf(accessible);
    const BusText::Span at = spanAt(text, offset, boundary);
    return spanText(text, at.start <= 0 ? BusText::Span{0, 0} : spanAt(text, at.start - 1, boundary), start, end);
}

gchar* textAfter(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const BusText& text = textOf(accessible);
    const BusText::Span at = spanAt(text, offset, boundary);
    const gint length = text.length();
    return spanText(text, at.end >= length ? BusText::Span{length, length} : spanAt(text, at.end, boundary), start,
                    end);
}

gchar* stringAt(AtkText* accessible, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    switch (granularity) {
        case ATK_TEXT_GRANULARITY_CHAR:
            return textAt(accessible, offset, ATK_TEXT_BOUNDARY_CHAR, start, end);
        case ATK_TEXT_GRANULARITY_WORD:
            return textAt(accessible, offset, ATK_TEXT_BOUNDARY_WORD_START, start, end);
        case ATK_TEXT_GRANULARITY_LINE:
            return textAt(accessible, offset, ATK_TEXT_BOUNDARY_LINE_START, start, end);
        default:
            return textAt(accessible, offset, ATK_TEXT_BOUNDARY_SENTENCE_START, start, end);
    }
}

// Where the coordinates asked in start, on the screen: at the origin of the widget's top-level window,
// or of its parent.
GdkPoint originOf(AtkText* accessible, AtkCoordType coordinates) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    GdkPoint origin{0, 0};
    if (coordinates == ATK_XY_SCREEN || widget == nullptr) {
        return origin;
    }
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (GdkWindow* window = gtk_widget_get_window(top); window != nullptr) {
        gdk_window_get_origin(window, &origin.x, &origin.y);
    }
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (coordinates == ATK_XY_PARENT && parent != nullptr) {
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(parent, top, 0, 0, &x, &y);
        origin.x += x;
        origin.y += y;
    }
    return origin;
}

// The box of the characters [start, end) within the text, or -1 everywhere when it is not known.
AtkTextRectangle rangeBox(AtkText* accessible, gint start, gint end, AtkCoordType coordinates) {
    const BusText& text = textOf(accessible);
    end = end < 0 ? text.length() : std::min(end, text.length());
    start = std::clamp(start, 0, text.length());
    GdkRectangle box{};
    if (!text.extents || start >= end || !text.extents(start, end, box)) {
        return {-1, -1, -1, -1};
    }
    const GdkPoint origin = originOf(accessible, coordinates);
    return {box.x - origin.x, box.y - origin.y, box.width, box.height};
}

void characterExtents(AtkText* accessible, gint offset, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
    const AtkTextRectangle box = rangeBox(accessible, offset, offset + 1, coordinates);
    *x = box.x;
    *y = box.y;
    *width = box.width;
    *height = box.height;
}

void rangeExtents(AtkText* accessible, gint start, gint end, AtkCoordType coordinates, AtkTextRectangle* box) {
    *box = rangeBox(accessible, start, end, coordinates);
}

gint offsetAtPoint(AtkText* accessible, gint x, gint y, AtkCoordType coordinates) {
    const BusText& text = textOf(accessible);
    if (!text.offsetAt) {
        return -1;
    }
    const GdkPoint origin = originOf(accessible, coordinates);
    const int offset = text.offsetAt(x + origin.x, y + origin.y);
    return offset >= 0 && offset < text.length() ? offset : -1;
}

gint caretOffset(AtkText* accessible) { return textOf(accessible).caret; }

gboolean setCaretOffset(AtkText* accessible, gint offset) {
    BusText* text = textIn(accessible);
    if (text == nullptr || !text->moveCaret) {
        return FALSE;
    }
    text->moveCaret(std::clamp(offset, 0, text->length()));
    return TRUE;
}

// Nothing of a text is selected, and nothing can be.
gint noSelections(AtkText*) { return 0; }
gchar* noSelection(AtkText*, gint, gint* start, gint* end) {
    *start = *end = 0;
    return nullptr;
}
gboolean refuseSelection(AtkText*, gint, gint) { return FALSE; }
gboolean refuseSelectionChange(AtkText*, gint, gint, gint) { return FALSE; }
gboolean refuseSelectionRemoval(AtkText*, gint) { return FALSE; }

// One run without attributes over the whole text: a reader cuts each line it speaks into the runs it is
// given, and a line in no run is not spoken at all.
AtkAttributeSet* oneRun(AtkText* accessible, gint, gint* start, gint* end) {
    *start = 0;
    *end = textOf(accessible).length();
    return nullptr;
}

}  // namespace

void detail::initTextInterface(gpointer interface, gpointer) {
    auto* iface = static_cast<AtkTextIface*>(interface);
    iface->get_text = [](AtkText* accessible, gint start, gint end) {
        return g_strdup(textOf(accessible).between(start, end).c_str());
    };
    iface->get_character_count = [](AtkText* accessible) { return textOf(accessible).length(); };
    iface->get_character_at_offset = [](AtkText* accessible, gint offset) { return textOf(accessible).at(offset); };
    iface->get_text_at_offset = textAt;
    iface->get_text_before_offset = textBefore;
    iface->get_text_after_offset = textAfter;
    iface->get_string_at_offset = stringAt;
    iface->get_character_extents = characterExtents;
    iface->get_range_extents = rangeExtents;
    iface->get_offset_at_point = offsetAtPoint;
    iface->get_caret_offset = caretOffset;
    iface->set_caret_offset = setCaretOffset;
    iface->get_n_selections = noSelections;
    iface->get_selection = noSelection;
    iface->add_selection = refuseSelection;
    iface->remove_selection = refuseSelectionRemoval;
    iface->set_selection = refuseSelectionChange;
    iface->get_run_attributes = oneRun;
}

namespace {

// --- the line labels of a paragraph ---

// The toolkit's text interface of a label, for where one line shows its characters.
AtkTextIface* labelTextInterface() {
    static AtkTextIface* const iface =
        static_cast<AtkTextIface*>(g_type_interface_peek(g_type_class_ref(GTK_TYPE_LABEL_ACCESSIBLE), ATK_TYPE_TEXT));
    return iface;
}

gint characterCountOf(GtkWidget* line) {
    return static_cast<gint>(g_utf8_strlen(gtk_label_get_text(GTK_LABEL(line)), -1));
}

// Each line of the paragraph that is still there, with its span in the whole text.
template <class Visit>
void forEachLine(const Exposed& paragraph, Visit visit) {
    int start = 0;
    for (GtkWidget* line : paragraph.lines) {
        const BusText::Span span = paragraph.text.lineAt(start);
        if (line != nullptr && visit(line, span)) {
            return;
        }
        if (span.end <= start) {
            return;
        }
        start = span.end;
    }
}

// Where the paragraph's lines show the characters [start, end): the box around those of each line.
bool linesExtents(const Exposed& paragraph, int start, int end, GdkRectangle& box) {
    bool found = false;
    forEachLine(paragraph, [&](GtkWidget* line, BusText::Span span) {
        const gint last = characterCountOf(line) - 1;
        if (span.end <= start || span.start >= end || last < 0) {
            return span.start >= end;
        }
        // The space after a line lies where its last character does.
        for (const gint at : {std::clamp(start - span.start, 0, last), std::clamp(end - 1 - span.start, 0, last)}) {
            GdkRectangle character{};
            labelTextInterface()->get_character_extents(ATK_TEXT(gtk_widget_get_accessible(line)), at, &character.x,
                                                        &character.y, &character.width, &character.height,
                                                        ATK_XY_SCREEN);
            if (character.width > 0 && character.height > 0) {
                if (found) {
                    gdk_rectangle_union(&box, &character, &box);
                } else {
                    box = character;
                }
                found = true;
            }
        }
        return false;
    });
    return found;
}

int lineOffsetAt(const Exposed& paragraph, int x, int y) {
    int offset = -1;
    forEachLine(paragraph, [&](GtkWidget* line, BusText::Span span) {
        // A label answers its first character for any point above or left of it.
        AtkObject* shown = gtk_widget_get_accessible(line);
        GdkRectangle place{};
        atk_component_get_extents(ATK_COMPONENT(shown), &place.x, &place.y, &place.width, &place.height, ATK_XY_SCREEN);
        if (x < place.x || y < place.y || x >= place.x + place.width || y >= place.y + place.height) {
            return false;
        }
        const gint at = labelTextInterface()->get_offset_at_point(ATK_TEXT(shown), x, y, ATK_XY_SCREEN);
        if (at >= 0) {
            offset = span.start + at;
        }
        return at >= 0;
    });
    return offset;
}

// Where the pieces of a text that are not lines show it: the whole container's place.
bool containerExtents(GtkWidget* container, GdkRectangle& box) {
    atk_component_get_extents(ATK_COMPONENT(gtk_widget_get_accessible(container)), &box.x, &box.y, &box.width,
                              &box.height, ATK_XY_SCREEN);
    return box.width > 0 && box.height > 0;
}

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
        const GInterfaceInfo text = {detail::initTextInterface, nullptr, nullptr};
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
        const GInterfaceInfo text = {detail::initTextInterface, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_TEXT, &text);
        return registered;
    }();
    return type;
}

// Exposes widget as the text, whose text interface reads the record's text.
void exposeText(GtkWidget* widget, Exposed* exposed, AtkRole role, const std::string& text) {
    exposed->role = role;
    exposed->name = text;
    detail::expose(widget, exposed);
    g_object_set_data(G_OBJECT(widget), detail::kBusTextKey, &exposed->text);
}

}  // namespace

void exposeAsOneText(void* toolkitContainer, const std::string& text) {
    if (toolkitContainer == nullptr || !GTK_IS_CONTAINER(toolkitContainer)) {
        return;
    }
    auto* container = GTK_WIDGET(toolkitContainer);
    auto* exposed = new Exposed;
    exposed->type = oneTextAccessibleType();
    exposed->text = BusText(text, {});
    exposed->text.extents = [container](int, int, GdkRectangle& box) { return containerExtents(container, box); };
    // A section, not a label: a reader that reaches a link inside it names no label before the link.
    exposeText(container, exposed, ATK_ROLE_SECTION, text);
}

void nameByTextBeside(void* toolkitControl, const std::vector<void*>& toolkitLabels, const std::string& name) {
    setAccessibleName(toolkitControl, name);
    for (void* handle : toolkitLabels) {
        if (handle == nullptr || !GTK_IS_LABEL(handle)) {
            continue;
        }
        auto* label = GTK_WIDGET(handle);
        Exposed* exposed = detail::exposedOf(label);
        if (exposed == nullptr) {
            exposed = new Exposed;
            exposed->type = lineAccessibleType();
            detail::expose(label, exposed);
        }
        exposed->role = ATK_ROLE_REDUNDANT_OBJECT;
        exposed->name.clear();
        exposed->hidden = true;
        g_object_set_data(G_OBJECT(label), detail::kBusTextKey, nullptr);
        if (exposed->accessible != nullptr) {
            atk_object_set_role(exposed->accessible, ATK_ROLE_REDUNDANT_OBJECT);
            atk_object_set_name(exposed->accessible, "");
        }
    }
}

void exposeAsParagraph(const std::vector<void*>& toolkitLines, const std::string& text) {
    if (toolkitLines.empty() ||
        !std::all_of(toolkitLines.begin(), toolkitLines.end(), [](void* line) { return GTK_IS_LABEL(line); })) {
        return;
    }
    auto* first = new Exposed;
    first->type = lineAccessibleType();
    // The lines are the words in order, one space between two; a line ends after the space that follows it.
    std::vector<int> lineStarts;
    int start = 0;
    for (void* line : toolkitLines) {
        first->lines.push_back(GTK_WIDGET(line));
        start += characterCountOf(GTK_WIDGET(line)) + 1;
        lineStarts.push_back(start);
    }
    first->text = BusText(text, lineStarts);
    first->text.extents = [first](int from, int to, GdkRectangle& box) { return linesExtents(*first, from, to, box); };
    first->text.offsetAt = [first](int x, int y) { return lineOffsetAt(*first, x, y); };
    exposeText(GTK_WIDGET(toolkitLines.front()), first, ATK_ROLE_LABEL, text);
    for (auto line = toolkitLines.begin() + 1; line != toolkitLines.end(); ++line) {
        auto* piece = new Exposed;
        piece->type = lineAccessibleType();
        piece->role = ATK_ROLE_REDUNDANT_OBJECT;
        piece->hidden = true;
        detail::expose(GTK_WIDGET(*line), piece);
    }
}

}  // namespace tavo::platform
