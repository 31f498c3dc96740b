#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <utility>

#include "platform/AccessibleControl.h"

namespace tavo::platform {
namespace {

struct Pressable {
    AtkRole role;
    std::string name;
    std::function<void()> press;
    AtkObject* accessible = nullptr;
};

GQuark pressableQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-pressable");
    return quark;
}

GQuark originalGetAccessibleQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-original-get-accessible");
    return quark;
}

Pressable* pressableOf(GtkWidget* widget) {
    return static_cast<Pressable*>(g_object_get_qdata(G_OBJECT(widget), pressableQuark()));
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
    if (Pressable* pressable = pressableOf(widget); pressable != nullptr && gtk_widget_is_sensitive(widget)) {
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
        const GType registered = g_type_register_static_simple(
            GTK_TYPE_WIDGET_ACCESSIBLE, "TavoPressAccessible", sizeof(PressAccessibleClass), nullptr,
            sizeof(PressAccessible), nullptr, GTypeFlags(0));
        const GInterfaceInfo action = {initActionInterface, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
        return registered;
    }();
    return type;
}

using GetAccessible = AtkObject* (*)(GtkWidget*);

AtkObject* pressableAccessible(GtkWidget* widget) {
    Pressable* pressable = pressableOf(widget);
    if (pressable == nullptr) {
        // A class made after the hook inherited it; the toolkit's function is kept on the hooked class.
        GetAccessible original = nullptr;
        for (GType type = G_TYPE_FROM_INSTANCE(widget); original == nullptr && type != 0; type = g_type_parent(type)) {
            original = reinterpret_cast<GetAccessible>(g_type_get_qdata(type, originalGetAccessibleQuark()));
        }
        return original(widget);
    }
    if (pressable->accessible == nullptr) {
        AtkObject* accessible = ATK_OBJECT(g_object_new(pressAccessibleType(), "widget", widget, nullptr));
        atk_object_initialize(accessible, widget);
        atk_object_set_role(accessible, pressable->role);
        atk_object_set_name(accessible, pressable->name.c_str());
        pressable->accessible = accessible;
    }
    return pressable->accessible;
}

// Widget classes hand out their accessible objects through one class function; the pressables' class
// answers with theirs and leaves every other widget of the class to the toolkit.
void hookAccessibleOf(GtkWidget* widget) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_GET_CLASS(widget);
    if (widgetClass->get_accessible == pressableAccessible) {
        return;
    }
    g_type_set_qdata(G_TYPE_FROM_CLASS(widgetClass), originalGetAccessibleQuark(),
                     reinterpret_cast<gpointer>(widgetClass->get_accessible));
    widgetClass->get_accessible = pressableAccessible;
}

void forgetPressable(GtkWidget* widget, gpointer) {
    if (Pressable* pressable = pressableOf(widget); pressable != nullptr && pressable->accessible != nullptr) {
        gtk_accessible_set_widget(GTK_ACCESSIBLE(pressable->accessible), nullptr);
    }
    g_object_set_qdata(G_OBJECT(widget), pressableQuark(), nullptr);
}

void freePressable(gpointer data) {
    auto* pressable = static_cast<Pressable*>(data);
    if (pressable->accessible != nullptr) {
        g_object_unref(pressable->accessible);
    }
    delete pressable;
}

AtkRole atkRole(AccessibleRole role) { return role == AccessibleRole::Link ? ATK_ROLE_LINK : ATK_ROLE_PUSH_BUTTON; }

}  // namespace

void exposePressable(void* toolkitWidget, AccessibleRole role, const std::string& name, std::function<void()> press) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    auto* widget = GTK_WIDGET(toolkitWidget);
    hookAccessibleOf(widget);
    g_object_set_qdata_full(G_OBJECT(widget), pressableQuark(), new Pressable{atkRole(role), name, std::move(press)},
                            freePressable);
    g_signal_connect(widget, "destroy", G_CALLBACK(forgetPressable), nullptr);
}

void setAccessibleName(void* toolkitWidget, const std::string& name) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    auto* widget = GTK_WIDGET(toolkitWidget);
    if (Pressable* pressable = pressableOf(widget); pressable != nullptr) {
        pressable->name = name;
        if (pressable->accessible != nullptr) {
            atk_object_set_name(pressable->accessible, name.c_str());
        }
        return;
    }
    atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

}  // namespace tavo::platform
