#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/WindowFocus.h"

// A window-focus service that records every call instead of touching the desktop, installed for its
// lifetime. Every window is owned by an owner of the same number unless owners says otherwise.
namespace tavo::test {

class RecordingWindowFocus : public tavo::platform::WindowFocus {
public:
    using WindowHandle = tavo::platform::WindowHandle;
    using InputOwner = tavo::platform::InputOwner;

    RecordingWindowFocus();
    ~RecordingWindowFocus() override;
    RecordingWindowFocus(const RecordingWindowFocus&) = delete;
    RecordingWindowFocus& operator=(const RecordingWindowFocus&) = delete;

    // Calls as text: "owner(5)", "attach(5,9,1)", "top(5)", "foreground(5)", "focus(5)",
    // "getForeground", "isWindow(5)".
    std::vector<std::string> calls;
    bool attachSucceeds = true;
    WindowHandle foreground = 0;
    std::set<WindowHandle> windows;
    std::map<WindowHandle, InputOwner> owners;

    InputOwner windowOwner(WindowHandle window) override;
    bool attachInput(InputOwner from, InputOwner to, bool attach) override;
    void bringToTop(WindowHandle window) override;
    void setForeground(WindowHandle window) override;
    void setFocus(WindowHandle window) override;
    WindowHandle foregroundWindow() override;
    bool isWindow(WindowHandle window) override;
};

}  // namespace tavo::test
