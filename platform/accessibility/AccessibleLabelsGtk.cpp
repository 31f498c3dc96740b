#include <gtk/gtk.h>

#include "platform/accessibility/AccessibleExposedGtk.h"

// wxWidgets gives every text the next control of its window that takes the focus as its mnemonic widget
// (so that a mnemonic in the text would focus that control), and GTK then shows the control on the bus
// as labelled by the text: a screen reader read the text before a button with the button ("Format:
// Between 4 and 12 digits Authenticate push button"), a section's heading as its check box's name, and
// a wrapped text's last line as the name of the panel after it. The program's texts have no mnemonics,
// so a text labels no control: each is read by its own name.
namespace tavo::platform::detail {
namespace {

GQuark watchedQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-text-watched");
    return quark;
}

// Marks the program's own windows: the toolkit's dialogs (its file chooser) keep their labels.
GQuark ownWindowQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-own-window");
    return quark;
}

bool inOwnWindow(GtkWidget* widget) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(toplevel) && g_object_get_qdata(G_OBJECT(toplevel), ownWindowQuark()) != nullptr;
}

void removeRelation(GtkWidget* from, AtkRelationType type, GtkWidget* to) {
    atk_object_remove_relationship(gtk_widget_get_accessible(from), type, gtk_widget_get_accessible(to));
}

// A label inside its own control (a toolkit button's) stays that control's label.
void dropMnemonicWidget(GtkLabel* label) {
    GtkWidget* control = gtk_label_get_mnemonic_widget(label);
    if (control == nullptr || gtk_widget_is_ancestor(GTK_WIDGET(label), control)) {
        return;
    }
    gtk_label_set_mnemonic_widget(label, nullptr);
    // Relations the bus may have been told while it was set.
    removeRelation(control, ATK_RELATION_LABELLED_BY, GTK_WIDGET(label));
    removeRelation(GTK_WIDGET(label), ATK_RELATION_LABEL_FOR, control);
}

void onMnemonicWidget(GObject* label, GParamSpec*, gpointer) { dropMnemonicWidget(GTK_LABEL(label)); }

void watchText(GtkWidget* widget) {
    if (!GTK_IS_LABEL(widget) || g_object_get_qdata(G_OBJECT(widget), watchedQuark()) != nullptr) {
        return;
    }
    g_object_set_qdata(G_OBJECT(widget), watchedQuark(), GINT_TO_POINTER(1));
    g_signal_connect(widget, "notify::mnemonic-widget", G_CALLBACK(onMnemonicWidget), nullptr);
    dropMnemonicWidget(GTK_LABEL(widget));
}

void watchTree(GtkWidget* widget, gpointer) {
    watchText(widget);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), watchTree, nullptr);
    }
}

// Texts put into one of the program's windows later (an error line, a new step's texts, a panel of them)
// are watched as they, or the panel they are in, get a parent there.
gboolean onParentSet(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    if (auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
        widget != nullptr && inOwnWindow(widget)) {
        watchTree(widget, nullptr);
    }
    return TRUE;
}

}  // namespace

void keepTextsFromLabelling(GtkWidget* window) {
    static const bool hooked = [] {
        g_signal_add_emission_hook(g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, onParentSet, nullptr, nullptr);
        return true;
    }();
    (void)hooked;
    g_object_set_qdata(G_OBJECT(window), ownWindowQuark(), GINT_TO_POINTER(1));
    watchTree(window, nullptr);
}

}  // namespace tavo::platform::detail
