/*
 * Installs itself as the window-focus service on construction and replaces that with nullptr on
 * destruction. Each override appends a text record of its call to calls and answers from the
 * public fields, so a test sets foreground, windows, owners and attachSucceeds first and checks
 * calls afterwards.
 */
#include "tests/support/RecordingWindowFocus.h"

namespace tavo::test {

RecordingWindowFocus::RecordingWindowFocus() { tavo::platform::replaceWindowFocus(this); }

RecordingWindowFocus::~RecordingWindowFocus() { tavo::platform::replaceWindowFocus(nullptr); }

RecordingWindowFocus::InputOwner RecordingWindowFocus::windowOwner(WindowHandle window) {
    calls.push_back("owner(" + std::to_string(window) + ")");
    const auto found = owners.find(window);
    // A window without an entry in owners is its own owner: window 5 with no entry gives owner 5.
    return found != owners.end() ? found->second : window;
}

bool RecordingWindowFocus::attachInput(InputOwner from, InputOwner to, bool attach) {
    calls.push_back("attach(" + std::to_string(from) + "," + std::to_string(to) + "," + (attach ? "1" : "0") + ")");
    return attachSucceeds;
}

void RecordingWindowFocus::bringToTop(WindowHandle window) { calls.push_back("top(" + std::to_string(window) + ")"); }

void RecordingWindowFocus::setForeground(WindowHandle window) {
    calls.push_back("foreground(" + std::to_string(window) + ")");
}

void RecordingWindowFocus::setFocus(WindowHandle window) { calls.push_back("focus(" + std::to_string(window) + ")"); }

RecordingWindowFocus::WindowHandle RecordingWindowFocus::foregroundWindow() {
    calls.push_back("getForeground");
    return foreground;
}

bool RecordingWindowFocus::isWindow(WindowHandle window) {
    calls.push_back("isWindow(" + std::to_string(window) + ")");
    // Only handles put in windows count, so an empty set rejects every handle.
    return windows.count(window) != 0;
}

}  // namespace tavo::test
