/*
 * Turns a wx scrolling key code into a GDK key press and release. Both are fed through
 * gtk_main_do_event to the top-level window's GDK window, so the focused widget of that window
 * gets them without the display's keyboard focus being involved.
 */
#include "tests/support/KeyDispatch.h"

#include <gtk/gtk.h>
#include <wx/defs.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <stdexcept>
#include <string>

namespace tavo::test {
namespace {

guint keyvalOf(int key) {
    switch (key) {
        case WXK_UP: return GDK_KEY_Up;
        case WXK_DOWN: return GDK_KEY_Down;
        case WXK_PAGEUP: return GDK_KEY_Page_Up;
        case WXK_PAGEDOWN: return GDK_KEY_Page_Down;
        case WXK_HOME: return GDK_KEY_Home;
        case WXK_END: return GDK_KEY_End;
        // Only these six keys are mapped; any other code throws invalid_argument.
        default: throw std::invalid_argument("no key for wx key code " + std::to_string(key));
    }
}

void dispatch(GdkWindow* target, GdkEventType type, guint keyval) {
    GdkDisplay* display = gdk_window_get_display(target);
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference to the window.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The hardware keycode and group come from the first keymap entry, so handlers that look at
    // the keycode see a real key. A keyval with no entry leaves both at zero.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    // Gives the event the seat's keyboard as its device, as a key event from the keyboard carries.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);  // drops the window's reference too
}

}  // namespace

void dispatchKey(wxWindow& window, int key) {
    wxWindow* top = wxGetTopLevelParent(&window);
    // A window that was never realised has no GdkWindow yet, hence the check.
    GdkWindow* target = top != nullptr ? gtk_widget_get_window(GTK_WIDGET(top->GetHandle())) : nullptr;
    if (target == nullptr) {
        throw std::logic_error("dispatchKey: the window is not shown");
    }
    const guint keyval = keyvalOf(key);
    dispatch(target, GDK_KEY_PRESS, keyval);
    dispatch(target, GDK_KEY_RELEASE, keyval);
}

}  // namespace tavo::test
