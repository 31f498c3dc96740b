/*
 * Makes a GTK combo box report its focus on the accessibility bus. Its accessible object becomes
 * an instance of a subclass of the toolkit's combo box accessible. That subclass adds focusable to
 * the state set while the choice is sensitive, and focused while the focus is in it within a
 * window that has the keyboard. Every focusable widget inside the choice turns its focus-in and
 * focus-out events into a state change of the choice's accessible object.
 */
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "platform/accessibility/AccessibleChoice.h"
#include "platform/accessibility/AccessibleExposedGtk.h"
#include "platform/desktop/ToolkitDialog.h"

namespace tavo::platform {
namespace {

// The toolkit's combo box accessible, with the choice's focus states.
struct ChoiceAccessible {
    GtkComboBoxAccessible parent;
};
struct ChoiceAccessibleClass {
    GtkComboBoxAccessibleClass parentClass;
};

// Whether the keyboard focus is on choice or on a widget inside it, in a window that has the keyboard.
bool hasKeyboardFocus(GtkWidget* choice) {
    return platform::holdsFocus(choice) && gtk_window_has_toplevel_focus(GTK_WINDOW(gtk_widget_get_toplevel(choice)));
}

AtkStateSet* choiceStates(AtkObject* accessible) {
    // Starts from the combo box accessible's own state set, so its states stay and only the focus
    // ones are added.
    AtkStateSet* states = ATK_OBJECT_CLASS(g_type_class_peek(GTK_TYPE_COMBO_BOX_ACCESSIBLE))->ref_state_set(accessible);
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (widget != nullptr && gtk_widget_is_sensitive(widget)) {
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (hasKeyboardFocus(widget)) {
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        }
    }
    return states;
}

void initChoiceClass(gpointer klass, gpointer) { ATK_OBJECT_CLASS(klass)->ref_state_set = choiceStates; }

GType choiceAccessibleType() {
    // Registered once, on the first call, through the function-local static.
    static const GType type = g_type_register_static_simple(GTK_TYPE_COMBO_BOX_ACCESSIBLE, "TavoChoiceAccessible",
                                                            sizeof(ChoiceAccessibleClass), initChoiceClass,
                                                            sizeof(ChoiceAccessible), nullptr, GTypeFlags(0));
    return type;
}

gboolean announceFocus(GtkWidget*, GdkEventFocus* event, gpointer choice) {
    // event->in is set on focus-in, so the choice is announced focused or not; FALSE lets the
    // event go on to other handlers.
    atk_object_notify_state_change(gtk_widget_get_accessible(GTK_WIDGET(choice)), ATK_STATE_FOCUSED, event->in != 0);
    return FALSE;
}

// Every widget inside the choice that can take the focus announces it as the choice's.
void watchFocusOf(GtkWidget* widget, gpointer choice) {
    if (gtk_widget_get_can_focus(widget)) {
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(announceFocus), choice);
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(announceFocus), choice);
    }
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), watchFocusOf, choice);
    }
}

}  // namespace

void exposeChoiceFocus(void* toolkitChoice) {
    if (toolkitChoice == nullptr || !GTK_IS_COMBO_BOX(toolkitChoice)) {
        return;
    }
    auto* choice = GTK_WIDGET(toolkitChoice);
    // expose takes ownership of the record, which is freed with the widget's data.
    auto* exposed = new detail::Exposed;
    exposed->type = choiceAccessibleType();
    detail::expose(choice, exposed);
    // Only the children present now are watched; one added later sends no announcement.
    gtk_container_forall(GTK_CONTAINER(choice), watchFocusOf, choice);
}

}  // namespace tavo::platform
