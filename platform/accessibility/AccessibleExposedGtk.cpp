#include "platform/accessibility/AccessibleExposedGtk.h"

#include <gtk/gtk-a11y.h>

namespace tavo::platform::detail {
namespace {

GQuark exposedQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-exposed");
    return quark;
}

GQuark originalGetAccessibleQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-original-get-accessible");
    return quark;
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
        if (exposed->role != ATK_ROLE_INVALID) {
            atk_object_set_role(accessible, exposed->role);
        }
        if (!exposed->name.empty() || exposed->hidden) {
            atk_object_set_name(accessible, exposed->name.c_str());
        }
        if (!exposed->description.empty()) {
            atk_object_set_description(accessible, exposed->description.c_str());
        }
        exposed->accessible = accessible;
    }
    return exposed->accessible;
}

// GTK 3 has no call that gives one widget an accessible object of another type: a widget's object comes
// from its class's get_accessible, and the widget types are the toolkit's (wxWidgets makes the GtkLabel,
// the GtkComboBox and its own container), so this one class function is replaced, here only. It answers
// with the program's object for an exposed widget and leaves every other widget to the toolkit. The
// replacement goes on the widget's own class, whenever that class was set up: a subclass made earlier
// keeps its own function and is hooked itself when one of its widgets is exposed.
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
    g_object_set_data(G_OBJECT(widget), kBusTextKey, nullptr);
    g_object_set_qdata(G_OBJECT(widget), exposedQuark(), nullptr);
}

void freeExposed(gpointer data) { delete static_cast<Exposed*>(data); }

}  // namespace

Exposed::~Exposed() {
    for (GtkWidget*& line : lines) {
        if (line != nullptr) {
            g_object_remove_weak_pointer(G_OBJECT(line), reinterpret_cast<gpointer*>(&line));
        }
    }
    if (accessible != nullptr) {
        g_object_unref(accessible);
    }
}

Exposed* exposedOf(GtkWidget* widget) {
    return static_cast<Exposed*>(g_object_get_qdata(G_OBJECT(widget), exposedQuark()));
}

Exposed* exposedFor(AtkObject* accessible) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    return widget != nullptr ? exposedOf(widget) : nullptr;
}

void expose(GtkWidget* widget, Exposed* exposed) {
    hookAccessibleOf(widget);
    // The lines are fixed from here on: their slots may hold weak pointers.
    for (GtkWidget*& line : exposed->lines) {
        g_object_add_weak_pointer(G_OBJECT(line), reinterpret_cast<gpointer*>(&line));
    }
    g_object_set_qdata_full(G_OBJECT(widget), exposedQuark(), exposed, freeExposed);
    g_signal_connect(widget, "destroy", G_CALLBACK(forgetExposed), nullptr);
}

}  // namespace tavo::platform::detail
