/*
 * Builds a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW and sends it straight to the
 * window over a connection of its own; without a display it does nothing.
 */
#include "tests/support/WindowClose.h"

#include <X11/Xlib.h>

namespace tavo::test {

void askToClose(const std::string& window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    // XCloseDisplay flushes the queued request, so the event goes out without a separate XFlush.
    XCloseDisplay(display);
}

}  // namespace tavo::test
