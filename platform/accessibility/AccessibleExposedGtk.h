#pragma once

// Inside the platform layer only: the accessible objects of the program's own that stand on the
// accessibility bus for some widgets, in place of the toolkit's.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/accessibility/BusText.h"

namespace tavo::platform::detail {

// What the bus learns of one widget: an accessible object of type (a type of the program's own, derived
// from the toolkit's accessible of the widget's kind), made on the first request.
struct Exposed {
    GType type;
    // ATK_ROLE_INVALID: the role the toolkit gives it.
    AtkRole role = ATK_ROLE_INVALID;
    // Empty: the name the toolkit gives it.
    std::string name;
    std::string description;
    // Pressables: what their action runs.
    std::function<void()> press;
    // Texts: what their text interface holds, and the labels that show it, one per line (weak pointers,
    // empty when gone); no label: the widget itself shows it.
    BusText text;
    std::vector<GtkWidget*> lines;
    // Off the bus's reading: neither showing nor visible, no name, no text.
    bool hidden = false;
    AtkObject* accessible = nullptr;

    Exposed() = default;
    Exposed(const Exposed&) = delete;
    Exposed& operator=(const Exposed&) = delete;
    ~Exposed();
};

// The widget's record, or null when the toolkit's accessible stands for it.
Exposed* exposedOf(GtkWidget* widget);

// From now on the bus asks exposed for widget's accessible object. Call once per widget, before
// anything asked the toolkit for that widget's accessible object.
void expose(GtkWidget* widget, Exposed* exposed);

// The exposed record of the widget an accessible object of the program's own stands for, or null.
Exposed* exposedFor(AtkObject* accessible);

// The widget data under which a widget holds the BusText (not owned) that its accessible object's text
// interface reads.
inline constexpr char kBusTextKey[] = "tavo-bus-text";

// The one text interface of every text of the program's on the bus: it reads the BusText of its widget
// (none: an empty text). Passed to g_type_add_interface_static as the interface's init function.
void initTextInterface(gpointer iface, gpointer);

// No text of window, one of the program's own, nor any text put into it later, labels the control after
// it (a text is read by its own name, a control by its own). The toolkit's own windows (its file chooser)
// keep the labels they give their fields.
void keepTextsFromLabelling(GtkWidget* window);

}  // namespace tavo::platform::detail
