#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/AccessibleHiding.h"

namespace tavo::platform {
namespace {

GQuark hiddenQuark() {
    static const GQuark quark = g_quark_from_static_string("tavo-hidden-from-bus");
    return quark;
}

bool isHidden(GtkWidget* widget) { return g_object_get_qdata(G_OBJECT(widget), hiddenQuark()) != nullptr; }

// The toolkit's own answers of a container's accessible object, before the ones below took their place.
struct ContainerCalls {
    gint (*count)(AtkObject*) = nullptr;
    AtkObject* (*child)(AtkObject*, gint) = nullptr;
};

ContainerCalls& toolkitCalls() {
    static ContainerCalls calls;
    return calls;
}

// The container's children that are on the bus; false when none is hidden (the toolkit answers then).
bool shownChildren(AtkObject* accessible, std::vector<GtkWidget*>& shown) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (widget == nullptr || !GTK_IS_CONTAINER(widget)) {
        return false;
    }
    bool anyHidden = false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
        if (isHidden(GTK_WIDGET(child->data))) {
            anyHidden = true;
        } else {
            shown.push_back(GTK_WIDGET(child->data));
        }
    }
    g_list_free(children);
    return anyHidden;
}

gint shownCount(AtkObject* accessible) {
    std::vector<GtkWidget*> shown;
    return shownChildren(accessible, shown) ? static_cast<gint>(shown.size()) : toolkitCalls().count(accessible);
}

AtkObject* shownChild(AtkObject* accessible, gint index) {
    std::vector<GtkWidget*> shown;
    if (!shownChildren(accessible, shown)) {
        return toolkitCalls().child(accessible, index);
    }
    if (index < 0 || static_cast<size_t>(index) >= shown.size()) {
        return nullptr;
    }
    AtkObject* child = gtk_widget_get_accessible(shown[index]);
    // A child whose parent is set explicitly counts its place among the shown children, not the widget's.
    if (child->accessible_parent != accessible) {
        atk_object_set_parent(child, accessible);
    }
    return ATK_OBJECT(g_object_ref(child));
}

// The containers of the program's windows (the toolkit's plain container accessible, which lists every
// child widget) answer with the children that are not hidden.
void filterContainers() {
    static const bool filtered = [] {
        auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_CONTAINER_ACCESSIBLE));
        toolkitCalls() = {klass->get_n_children, klass->ref_child};
        klass->get_n_children = shownCount;
        klass->ref_child = shownChild;
        return true;
    }();
    (void)filtered;
}

}  // namespace

void hideFromAccessibilityBus(void* toolkitWidget) {
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return;
    }
    filterContainers();
    g_object_set_qdata(G_OBJECT(toolkitWidget), hiddenQuark(), GINT_TO_POINTER(1));
}

}  // namespace tavo::platform
