#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <utility>

#include "platform/accessibility/AccessibleControl.h"
#include "platform/accessibility/AccessibleExposedGtk.h"

namespace tavo::platform {
namespace {

using detail::Exposed;
using detail::exposedOf;

// The accessible object of a pressable: the toolkit's widget accessible plus the action interface.
struct PressAccessible {
    GtkWidgetAccessible parent;
};
struct PressAccessibleClass {
    GtkWidgetAccessibleClass parentClass;
};

gboolean pressLater(gpointer data) {
    auto* widget = static_cast<GtkWidget*>(data);
    // A widget destroyed meanwhile has lost its record.
    if (Exposed* pressable = exposedOf(widget);
        pressable != nullptr && pressable->press && gtk_widget_is_sensitive(widget)) {
        pressable->press();
    }
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

gboolean doAction(AtkAction* action, gint index) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
    if (index != 0 || widget == nullptr || !gtk_widget_is_sensitive(widget)) {
        return FALSE;
    }
    // The bus call returns first, as for the toolkit's own buttons.
    g_idle_add(pressLater, g_object_ref(widget));
    return TRUE;
}

gint actionCount(AtkAction*) { return 1; }

const gchar* actionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

void initActionInterface(gpointer interface, gpointer) {
    auto* iface = static_cast<AtkActionIface*>(interface);
    iface->do_action = doAction;
    iface->get_n_actions = actionCount;
    iface->get_name = actionName;
    iface->get_localized_name = actionName;
}

GType pressAccessibleType() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(GTK_TYPE_WIDGET_ACCESSIBLE, "TavoPressAccessible",
                                                               sizeof(PressAccessibleClass), nullptr,
                                                               sizeof(PressAccessible), nullptr, GTypeFlags(0));
        const GInterfaceInfo action = {initActionInterface, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
        return registered;
    }();
    return type;
}

// The widget that shows a text field's text: a multi-line field is a text view in a scrolling frame.
GtkWidget* textWidgetOf(GtkWidget* widget) {
    if (GTK_IS_SCROLLED_WINDOW(widget)) {
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)); child != nullptr && GTK_IS_TEXT_VIEW(child)) {
            return child;
        }
    }
    return widget;
}

// Sets a text of the widget's accessible object: on an exposed widget also in its record, for the
// object made later; else on the toolkit's own object.
void setAccessibleText(void* toolkitWidget, const std::string& text, std::string Exposed::*kept,
                       void (*set)(AtkObject*, const gchar*)) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    GtkWidget* widget = textWidgetOf(GTK_WIDGET(toolkitWidget));
    if (Exposed* exposed = exposedOf(widget); exposed != nullptr) {
        exposed->*kept = text;
        if (exposed->accessible != nullptr) {
            set(exposed->accessible, text.c_str());
        }
        return;
    }
    set(gtk_widget_get_accessible(widget), text.c_str());
}

// The words of a text, one space between two: a message wrapped over lines reads as the one it is.
std::string wordsOf(const char* text) {
    std::string words;
    for (const char* c = text; *c != '\0'; ++c) {
        const bool blank = *c == ' ' || *c == '\n' || *c == '\t';
        if (!blank) {
            words += *c;
        } else if (!words.empty() && words.back() != ' ') {
            words += ' ';
        }
    }
    if (!words.empty() && words.back() == ' ') {
        words.pop_back();
    }
    return words;
}

struct MessageSearch {
    std::string words;
    GtkWidget* label = nullptr;
};

void findMessage(GtkWidget* widget, gpointer data) {
    auto* search = static_cast<MessageSearch*>(data);
    if (search->label != nullptr) {
        return;
    }
    if (GTK_IS_LABEL(widget) && wordsOf(gtk_label_get_text(GTK_LABEL(widget))) == search->words) {
        search->label = widget;
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), findMessage, data);
    }
}

// The label that shows a box's message describes the box: a reader reads a box by the texts in it that
// describe nothing, and then by its description, which would be the message again.
void describeByMessage(GtkWidget* toplevel, AtkObject* window, const std::string& description) {
    MessageSearch search{wordsOf(description.c_str())};
    if (search.words.empty() || !GTK_IS_CONTAINER(toplevel)) {
        return;
    }
    gtk_container_forall(GTK_CONTAINER(toplevel), findMessage, &search);
    if (search.label != nullptr) {
        AtkObject* message = gtk_widget_get_accessible(search.label);
        atk_object_add_relationship(window, ATK_RELATION_DESCRIBED_BY, message);
        atk_object_add_relationship(message, ATK_RELATION_DESCRIPTION_FOR, window);
    }
}

AtkRole atkRole(AccessibleRole role) { return role == AccessibleRole::Link ? ATK_ROLE_LINK : ATK_ROLE_PUSH_BUTTON; }

}  // namespace

void exposePressable(void* toolkitWidget, AccessibleRole role, const std::string& name, std::function<void()> press) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    auto* exposed = new Exposed;
    exposed->type = pressAccessibleType();
    exposed->role = atkRole(role);
    exposed->name = name;
    exposed->press = std::move(press);
    detail::expose(GTK_WIDGET(toolkitWidget), exposed);
}

void exposeWindow(void* toolkitWidget, WindowRole role, const std::string& name, const std::string& description) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(toolkitWidget));
    detail::keepTextsFromLabelling(toplevel);
    // The toolkit shows every top-level window as a frame named by its caption.
    AtkObject* window = gtk_widget_get_accessible(toplevel);
    atk_object_set_role(window, role == WindowRole::Alert ? ATK_ROLE_ALERT : ATK_ROLE_DIALOG);
    // A reader reads out every change it is told while the window is open, the same text again too.
    if (const gchar* was = atk_object_get_name(window); was == nullptr || name != was) {
        atk_object_set_name(window, name.c_str());
    }
    if (const gchar* was = atk_object_get_description(window); was == nullptr || description != was) {
        atk_object_set_description(window, description.c_str());
    }
    if (role == WindowRole::Alert) {
        describeByMessage(toplevel, window, description);
    }
}

void setAccessibleName(void* toolkitWidget, const std::string& name) {
    setAccessibleText(toolkitWidget, name, &Exposed::name, atk_object_set_name);
}

void setAccessibleDescription(void* toolkitWidget, const std::string& description) {
    setAccessibleText(toolkitWidget, description, &Exposed::description, atk_object_set_description);
}

}  // namespace tavo::platform
