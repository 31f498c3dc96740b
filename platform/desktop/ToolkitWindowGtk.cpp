#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#endif

#include "platform/desktop/InputEventTime.h"
#include "platform/desktop/WindowFocus.h"

namespace tavo::platform {

WindowHandle windowHandleOf(void* toolkitWidget) {
#ifdef GDK_WINDOWING_X11
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return 0;
    }
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(toolkitWidget));
    // The desktop window exists once the widget is realized; a window about to be shown may not be yet.
    if (!gtk_widget_get_realized(top)) {
        gtk_widget_realize(top);
    }
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
        return 0;
    }
    return gdk_x11_window_get_xid(window);
#else
    (void)toolkitWidget;
    return 0;
#endif
}

#ifdef GDK_WINDOWING_X11
namespace {

// What a top-level window's request waits for, kept on the window.
constexpr char kActivationKey[] = "tavo-activation";
enum Activation { Free = 0, Held = 1, HeldAndMapped = 2 };

Activation activationOf(GObject* window) {
    return static_cast<Activation>(GPOINTER_TO_INT(g_object_get_data(window, kActivationKey)));
}

void setActivation(GObject* window, Activation state) {
    g_object_set_data(window, kActivationKey, GINT_TO_POINTER(state));
}

// The windows that ask: top-level ones. The icon is a window embedded in the notification area's; menus
// and tool tips are pop-ups.
bool asksForForeground(GObject* widget) {
    return GTK_IS_WINDOW(widget) && !GTK_IS_PLUG(widget) &&
           gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL;
}

// With the time of the user's act that the window answers, by which a window manager decides.
void askForeground(GObject* window) {
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
    if (shown == nullptr || !GDK_IS_X11_WINDOW(shown)) {
        return;
    }
    gdk_x11_window_set_user_time(shown, lastUserInputTime());
    windowFocus().setForeground(gdk_x11_window_get_xid(shown));
}

GObject* instanceOf(const GValue* parameters) { return static_cast<GObject*>(g_value_get_object(&parameters[0])); }

// A window manager would activate a window as it maps it, by its own rule: the request asks instead.
gboolean keepFromActivatingOnMap(GSignalInvocationHint*, guint, const GValue* parameters, gpointer) {
    if (GObject* widget = instanceOf(parameters); asksForForeground(widget)) {
        gtk_window_set_focus_on_map(GTK_WINDOW(widget), FALSE);
    }
    return TRUE;  // stays installed
}

gboolean askForegroundOnMap(GSignalInvocationHint*, guint, const GValue* parameters, gpointer) {
    if (GObject* widget = instanceOf(parameters); asksForForeground(widget)) {
        if (activationOf(widget) == Free) {
            askForeground(widget);
        } else {
            setActivation(widget, HeldAndMapped);
        }
    }
    return TRUE;
}

GObject* topLevelOf(void* toolkitWidget) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return nullptr;
    }
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(toolkitWidget));
    return GTK_IS_WINDOW(top) ? G_OBJECT(top) : nullptr;
}

}  // namespace
#endif

void activateWindowsAsTheyAppear() {
#ifdef GDK_WINDOWING_X11
    static const bool installed = [] {
        // The signals exist once the widget class does.
        gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
        // Before the toolkit's own handler maps the window.
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, keepFromActivatingOnMap, nullptr,
                                   nullptr);
        g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, askForegroundOnMap, nullptr,
                                   nullptr);
        g_type_class_unref(widgetClass);
        return true;
    }();
    (void)installed;
#endif
}

void holdActivation(void* toolkitWidget) {
#ifdef GDK_WINDOWING_X11
    if (GObject* window = topLevelOf(toolkitWidget); window != nullptr && activationOf(window) == Free) {
        setActivation(window, Held);
    }
#else
    (void)toolkitWidget;
#endif
}

void releaseActivation(void* toolkitWidget) {
#ifdef GDK_WINDOWING_X11
    GObject* window = topLevelOf(toolkitWidget);
    if (window == nullptr) {
        return;
    }
    const Activation state = activationOf(window);
    setActivation(window, Free);
    if (state == HeldAndMapped) {
        askForeground(window);
    }
#else
    (void)toolkitWidget;
#endif
}

}  // namespace tavo::platform
