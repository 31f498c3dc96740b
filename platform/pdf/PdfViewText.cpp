#include "platform/pdf/PdfViewText.h"

#include <gtk/gtk-a11y.h>

#include "platform/accessibility/AccessibleExposedGtk.h"

namespace tavo::platform {

namespace {

struct PdfFrame {
    GtkBox parent;
};
struct PdfFrameClass {
    GtkBoxClass parent;
};
struct PdfFrameAccessible {
    GtkContainerAccessible parent;
};
struct PdfFrameAccessibleClass {
    GtkContainerAccessibleClass parent;
};

G_DEFINE_TYPE_WITH_CODE(PdfFrameAccessible, tavo_pdf_frame_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, detail::initTextInterface))
void tavo_pdf_frame_accessible_init(PdfFrameAccessible*) {}

// The frame's text; null once the frame is gone.
BusText* textOf(GtkWidget* frame) {
    return frame != nullptr ? static_cast<BusText*>(g_object_get_data(G_OBJECT(frame), detail::kBusTextKey)) : nullptr;
}

// The text is gathered for the text interface's questions only: the description is read without any
// client asking for text, so its reading starts nothing.
void tavo_pdf_frame_accessible_class_init(PdfFrameAccessibleClass*) {}

G_DEFINE_TYPE(PdfFrame, tavo_pdf_frame, GTK_TYPE_BOX)
void tavo_pdf_frame_init(PdfFrame*) {}
void tavo_pdf_frame_class_init(PdfFrameClass* type) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(type), tavo_pdf_frame_accessible_get_type());
}

}  // namespace

GtkWidget* newPdfViewFrame() {
    return GTK_WIDGET(g_object_new(tavo_pdf_frame_get_type(), "orientation", GTK_ORIENTATION_HORIZONTAL, nullptr));
}

BusText::Span appendPdfViewText(GtkWidget* frame, std::string_view page) {
    BusText* text = textOf(frame);
    if (text == nullptr) {
        return {0, 0};
    }
    const BusText::Span added = text->append(page);
    if (added.end > added.start) {
        g_signal_emit_by_name(gtk_widget_get_accessible(frame), "text-changed::insert", added.start,
                              added.end - added.start);
    }
    const auto own = static_cast<int>(g_utf8_strlen(page.data(), static_cast<gssize>(page.size())));
    return {added.end - own, added.end};
}

}  // namespace tavo::platform
