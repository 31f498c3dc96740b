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

// From now on every window of the program that appears on the screen (its dialogs, the toolkit's
// message boxes and file chooser; not menus, tool tips or the notification-area icon) asks for the
// foreground (setForeground) once it is mapped: before, the display would not give it the keyboard.
// Call when the toolkit runs; later calls do nothing.
void activateWindowsAsTheyAppear();

// Holds that request back for the top-level window of a toolkit widget until releaseActivation, so that
// the window can first place its keyboard focus: a screen reader then hears the window and that control,
// not another control first. Released, it asks at once when it is mapped already.
void holdActivation(void* toolkitWidget);
void releaseActivation(void* toolkitWidget);

}  // namespace tavo::platform
