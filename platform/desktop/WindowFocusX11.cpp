/*
 * Implements WindowFocus with Xlib over a display connection of its own, made once on first use.
 * Calls that may name a window that is already gone run under an ErrorTrap, so the resulting X
 * errors are recorded instead of reaching Xlib's default handler. setForeground asks the window
 * manager through a _NET_ACTIVE_WINDOW message when the root's _NET_SUPPORTED lists it, and
 * otherwise raises and focuses the window itself. windowFocus returns a test's replacement, when
 * one is set, in place of this object.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "platform/desktop/WindowFocus.h"

namespace tavo::platform {
namespace {

// Collects the X errors of the calls made while it lives, instead of ending the process.
class ErrorTrap {
public:
    // failed_ is static because an Xlib error handler receives no object. Resetting it here makes
    // a trap report only the errors that come after it was made.
    explicit ErrorTrap(Display* display) : display_(display) {
        failed_ = false;
        previous_ = XSetErrorHandler(&ErrorTrap::onError);
    }
    // Syncing before the previous handler is restored makes errors from requests made under the
    // trap arrive while onError is still installed.
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // X errors come back asynchronously; without this round trip failed_ might not yet reflect the
    // last request.
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

private:
    static int onError(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }

    static inline bool failed_ = false;
    Display* display_;
    XErrorHandler previous_;
};

class X11WindowFocus : public WindowFocus {
public:
    // Null when no X display can be opened. Every method then returns 0 or false, or does nothing.
    X11WindowFocus() : display_(XOpenDisplay(nullptr)) {}
    ~X11WindowFocus() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    X11WindowFocus(const X11WindowFocus&) = delete;
    X11WindowFocus& operator=(const X11WindowFocus&) = delete;

    InputOwner windowOwner(WindowHandle window) override {
        // A window that is gone has no owner, so 0 (none) is returned for it.
        if (!isWindow(window)) {
            return 0;
        }
        // Every window has an owner; one that does not name its process still counts as owned.
        return cardinalProperty(static_cast<Window>(window), "_NET_WM_PID").value_or(1);
    }

    // X11 has no per-thread input state: any client may raise and focus any window.
    bool attachInput(InputOwner from, InputOwner to, bool) override {
        // The attach flag is unused: there is nothing to join or separate, only a working display
        // and two real owners to check.
        return display_ != nullptr && from != 0 && to != 0;
    }

    void bringToTop(WindowHandle window) override {
        if (display_ == nullptr || window == 0) {
            return;
        }
        // Raising a window that no longer exists gives BadWindow, which the trap swallows.
        ErrorTrap trap(display_);
        XRaiseWindow(display_, static_cast<Window>(window));
    }

    void setForeground(WindowHandle window) override {
        if (display_ == nullptr || window == 0) {
            return;
        }
        ErrorTrap trap(display_);
        if (windowManagerActivates()) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = static_cast<Window>(window);
            event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;  // a request on the user's behalf, which window managers honour
            // CurrentTime instead of a real event timestamp.
            event.xclient.data.l[1] = CurrentTime;
            // The EWMH convention for client messages meant for the window manager: sent to the
            // root window with both substructure masks.
            XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
        } else {
            // No window manager takes activation requests, so the window is raised and focused
            // directly.
            XRaiseWindow(display_, static_cast<Window>(window));
            XSetInputFocus(display_, static_cast<Window>(window), RevertToParent, CurrentTime);
        }
    }

    void setFocus(WindowHandle window) override {
        if (display_ == nullptr || window == 0) {
            return;
        }
        ErrorTrap trap(display_);
        // RevertToParent: focus passes to the parent window if this window becomes unviewable.
        XSetInputFocus(display_, static_cast<Window>(window), RevertToParent, CurrentTime);
    }

    WindowHandle foregroundWindow() override {
        if (display_ == nullptr) {
            return 0;
        }
        ErrorTrap trap(display_);
        // 0 when the root has no _NET_ACTIVE_WINDOW of type WINDOW.
        return windowProperty(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW").value_or(0);
    }

    bool isWindow(WindowHandle window) override {
        if (display_ == nullptr || window == 0) {
            return false;
        }
        ErrorTrap trap(display_);
        XWindowAttributes attributes;
        const Status status = XGetWindowAttributes(display_, static_cast<Window>(window), &attributes);
        // A nonexistent id makes XGetWindowAttributes fail with BadWindow. failed() syncs so that
        // the error is counted before the zero status is checked.
        return !trap.failed() && status != 0;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // One 32-bit item of a property, as Xlib hands it out (in a long).
    std::optional<unsigned long> longProperty(Window window, const char* name, Atom type) {
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Offset 0 and length 1 (in 32-bit units) of the requested type; delete is False, so the
        // property stays.
        const int result = XGetWindowProperty(display_, window, atom(name), 0, 1, False, type, &actualType,
                                              &actualFormat, &count, &after, &data);
        // Xlib allocates data even when the type does not match, so it is freed on every path; a
        // null pointer is never passed to XFree.
        std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        if (result != Success || actualType != type || actualFormat != 32 || count != 1 || data == nullptr) {
            return std::nullopt;
        }
        // Xlib returns format-32 items as longs, so one item is read as an unsigned long even
        // where long is 64 bits.
        return *reinterpret_cast<unsigned long*>(data);
    }

    std::optional<InputOwner> cardinalProperty(Window window, const char* name) {
        ErrorTrap trap(display_);
        const auto value = longProperty(window, name, XA_CARDINAL);
        // 0 is treated as absent, so an owner of 0 keeps its meaning of none.
        if (trap.failed() || !value || *value == 0) {
            return std::nullopt;
        }
        return *value;
    }

    std::optional<WindowHandle> windowProperty(Window window, const char* name) {
        // No trap of its own: foregroundWindow, its caller, holds one.
        const auto value = longProperty(window, name, XA_WINDOW);
        if (!value) {
            return std::nullopt;
        }
        return *value;
    }

    // Whether a window manager runs that takes activation requests; without one the window is raised
    // and focused directly.
    bool windowManagerActivates() {
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads up to 4096 atoms of the root's supported list.
        const int result = XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_SUPPORTED"), 0, 4096,
                                              False, XA_ATOM, &actualType, &actualFormat, &count, &after, &data);
        std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        if (result != Success || actualType != XA_ATOM || actualFormat != 32 || data == nullptr) {
            return false;
        }
        const Atom wanted = atom("_NET_ACTIVE_WINDOW");
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (atoms[i] == wanted) {
                return true;
            }
        }
        return false;
    }

    Display* display_;
};

// Set by replaceWindowFocus. While it is non-null, windowFocus returns it instead of the desktop
// object.
WindowFocus* replaced = nullptr;

}  // namespace

WindowFocus& windowFocus() {
    if (replaced != nullptr) {
        return *replaced;
    }
    // Made on the first call that finds no replacement, opening the display then; it is closed at
    // exit.
    static X11WindowFocus desktop;
    return desktop;
}

void replaceWindowFocus(WindowFocus* replacement) { replaced = replacement; }

}  // namespace tavo::platform
