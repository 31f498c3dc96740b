#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "platform/AccessibleControl.h"

namespace tavo::platform {
namespace {

// What the bus learns of a widget in place of the toolkit's own accessible object: a pressable control,
// or a container that shows one text in pieces.
struct Exposed {
    GType type;
    AtkRole role;
    std::string name;
    std::string description;
    // Only for pressables.
    std::function<void()> press;
    AtkObject* accessible = nullptr;
};

GQuark exposedQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-exposed");
    return quark;
}

GQuark originalGetAccessibleQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-original-get-accessible");
    return quark;
}

Exposed* exposedOf(GtkWidget* widget) {
    return static_cast<Exposed*>(g_object_get_qdata(G_OBJECT(widget), exposedQuark()));
}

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

// The accessible object of a container that shows one text in pieces: a label of the whole text whose
// children are only the container's controls that take the focus (its links), not the pieces.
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
    static const GType type = g_type_register_static_simple(GTK_TYPE_CONTAINER_ACCESSIBLE, "TavoOneTextAccessible",
                                                            sizeof(OneTextAccessibleClass), initOneTextClass,
                                                            sizeof(OneTextAccessible), nullptr, GTypeFlags(0));
    return type;
}

using GetAccessible = AtkObject* (*)(GtkWidget*);

AtkObject* exposedAccessible(GtkWidget* widget) {
    Exposed* exposed = exposedOf(widget);
    if (exposed == nullptr) {
        // A class made after the hook inherited it; the toolkit's function is kept on the hooked class.
        GetAccessible original = nullptr;
        for (GType type = G_TYPE_FROM_INSTANCE(widget); original == nullptr && type != 0; type = g_type_parent(type)) {
            original = reinterpret_cast<GetAccessible>(g_type_get_qdata(type, originalGetAccessibleQuark()));
        }
        return original(widget);
    }
    if (exposed->accessible == nullptr) {
        AtkObject* accessible = ATK_OBJECT(g_object_new(exposed->type, "widget", widget, nullptr));
        atk_object_initialize(accessible, widget);
        atk_object_set_role(accessible, exposed->role);
        atk_object_set_name(accessible, exposed->name.c_str());
        if (!exposed->description.empty()) {
            atk_object_set_description(accessible, exposed->description.c_str());
        }
        exposed->accessible = accessible;
    }
    return exposed->accessible;
}

// Widget classes hand out their accessible objects through one class function; the exposed widgets'
// class answers with theirs and leaves every other widget of the class to the toolkit.
void hookAccessibleOf(GtkWidget* widget) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_GET_CLASS(widget);
    if (widgetClass->get_accessible == exposedAccessible) {
        return;
    }
    g_type_set_qdata(G_TYPE_FROM_CLASS(widgetClass), originalGetAccessibleQuark(),
                     reinterpret_cast<gpointer>(widgetClass->get_accessible));
    widgetClass->get_accessible = exposedAccessible;
}

void forgetExposed(GtkWidget* widget, gpointer) {
    if (Exposed* exposed = exposedOf(widget); exposed != nullptr && exposed->accessible != nullptr) {
        gtk_accessible_set_widget(GTK_ACCESSIBLE(exposed->accessible), nullptr);
    }
    g_object_set_qdata(G_OBJECT(widget), exposedQuark(), nullptr);
}

void freeExposed(gpointer data) {
    auto* exposed = static_cast<Exposed*>(data);
    if (exposed->accessible != nullptr) {
        g_object_unref(exposed->accessible);
    }
    delete exposed;
}

void expose(GtkWidget* widget, Exposed* exposed) {
    hookAccessibleOf(widget);
    g_object_set_qdata_full(G_OBJECT(widget), exposedQuark(), exposed, freeExposed);
    g_signal_connect(widget, "destroy", G_CALLBACK(forgetExposed), nullptr);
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

AtkRole atkRole(AccessibleRole role) { return role == AccessibleRole::Link ? ATK_ROLE_LINK : ATK_ROLE_PUSH_BUTTON; }

}  // namespace

void exposePressable(void* toolkitWidget, AccessibleRole role, const std::string& name, std::function<void()> press) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    expose(GTK_WIDGET(toolkitWidget), new Exposed{pressAccessibleType(), atkRole(role), name, {}, std::move(press)});
}

void exposeAsOneText(void* toolkitContainer, const std::string& text) {
    if (toolkitContainer == nullptr || !GTK_IS_CONTAINER(toolkitContainer)) {
        return;
    }
    expose(GTK_WIDGET(toolkitContainer), new Exposed{oneTextAccessibleType(), ATK_ROLE_LABEL, text, {}, {}});
}

void exposeWindow(void* toolkitWidget, WindowRole role, const std::string& name, const std::string& description) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    // The toolkit shows every top-level window as a frame named by its caption.
    AtkObject* window = gtk_widget_get_accessible(gtk_widget_get_toplevel(GTK_WIDGET(toolkitWidget)));
    atk_object_set_role(window, role == WindowRole::Alert ? ATK_ROLE_ALERT : ATK_ROLE_DIALOG);
    atk_object_set_name(window, name.c_str());
    atk_object_set_description(window, description.c_str());
}

void setAccessibleName(void* toolkitWidget, const std::string& name) {
    setAccessibleText(toolkitWidget, name, &Exposed::name, atk_object_set_name);
}

void setAccessibleDescription(void* toolkitWidget, const std::string& description) {
    setAccessibleText(toolkitWidget, description, &Exposed::description, atk_object_set_description);
}

}  // namespace tavo::platform
