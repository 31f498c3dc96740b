#pragma once

#include <cstdint>

// Bringing a window to the front over another program's window and handing the foreground back.
// On X11 a window handle is the X window id; without X11 (Wayland, no display) every window is
// "no window" and every call does nothing.
namespace tavo::platform {

// A top-level window of the desktop; 0 is none.
using WindowHandle = std::uint64_t;
// The owner whose input a window receives (the owning process on X11); 0 is none.
using InputOwner = std::uint64_t;

class WindowFocus {
public:
    virtual ~WindowFocus() = default;

    virtual InputOwner windowOwner(WindowHandle window) = 0;
    // Joins (attach) or separates the input of two owners; false when that is not possible.
    virtual bool attachInput(InputOwner from, InputOwner to, bool attach) = 0;
    virtual void bringToTop(WindowHandle window) = 0;
    virtual void setForeground(WindowHandle window) = 0;
    virtual void setFocus(WindowHandle window) = 0;
    virtual WindowHandle foregroundWindow() = 0;
    virtual bool isWindow(WindowHandle window) = 0;
};

// The window-focus service in use: the desktop's, unless a test replaced it.
WindowFocus& windowFocus();

// Test hook: replaces the service until called again with nullptr. Not thread-safe; GUI thread only.
void replaceWindowFocus(WindowFocus* replacement);

// The desktop window of a toolkit window's top level (the widget handle the toolkit gives out);
// 0 when it has none.
WindowHandle windowHandleOf(void* toolkitWidget);

}  // namespace tavo::platform
