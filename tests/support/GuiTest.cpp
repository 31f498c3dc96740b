/*
 * Helpers for driving wxWidgets windows from tests. They pump the event loop until a condition
 * holds, run a modal dialog under a watchdog timer with a deferred step, and send button and key
 * events straight to window handlers. They also take a per-display file lock that makes tests
 * needing the real input take turns, and install a log target that records toolkit messages.
 */
#include "tests/support/GuiTest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/gdicmn.h>
#include <wx/timer.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavo::test {

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Outside any running loop (for example, test code before a dialog is shown), a temporary GUI
    // loop is made active so that DispatchTimeout has a loop to wait in. activation is destroyed
    // before own, which deactivates it first.
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    std::unique_ptr<wxGUIEventLoop> own;
    std::unique_ptr<wxEventLoopActivator> activation;
    if (active == nullptr) {
        own = std::make_unique<wxGUIEventLoop>();
        activation = std::make_unique<wxEventLoopActivator>(own.get());
        active = own.get();
    }
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // done() is checked once more at the deadline, so a condition met during the last
            // dispatch still counts.
            return done();
        }
        wxTheApp->ProcessPendingEvents();
        // Waits for the next event (a timer, a window event) at most 10 ms.
        active->DispatchTimeout(10);
    }
    return true;
}

void flushEvents() {
    // Bounded at one second, so a steady stream of new events cannot keep it running.
    runEventsUntil([] { return !wxTheApp->HasPendingEvents(); }, std::chrono::milliseconds(1000));
    // Idle time is when the toolkit deletes the windows destroyed meanwhile.
    wxTheApp->ProcessIdle();
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (active != nullptr) {
        while (active->Pending()) {
            active->Dispatch();
        }
    }
}

int showModalAndDrive(wxDialog& dialog, const std::function<void(wxDialog&)>& step, std::chrono::milliseconds timeout) {
    wxTimer watchdog;
    // The handler captures dialog by reference; the timer is stopped and destroyed before this
    // function returns.
    watchdog.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) {
        ADD_FAILURE() << "the modal dialog was still open at the time-out";
        dialog.EndModal(kModalTimedOut);
    });
    watchdog.StartOnce(static_cast<int>(timeout.count()));
    if (step) {
        // CallAfter queues the step, so it runs only once ShowModal's own loop processes events,
        // with the dialog already shown.
        dialog.CallAfter([&dialog, step] { step(dialog); });
    }
    const int result = dialog.ShowModal();
    watchdog.Stop();
    return result;
}

wxWindow& controlById(wxWindow& top, int id) {
    // top itself is matched first, then its descendants are searched.
    wxWindow* window = top.GetId() == id ? &top : top.FindWindow(id);
    if (window == nullptr) {
        ADD_FAILURE() << "no control with id " << id;
        // Throws after recording the failure, so the caller does not go on with a missing control.
        throw std::runtime_error("missing control");
    }
    return *window;
}

void clickControl(wxWindow& top, int id) {
    wxWindow& control = controlById(top, id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(&control);
    // Processed through the control's own handler chain, so the command event propagates to its
    // parents as a real click would.
    control.ProcessWindowEvent(event);
}

void pressKey(wxWindow& top, int keyCode) {
    // wxEVT_CHAR_HOOK is the event a top-level window receives before its focused control does.
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = keyCode;
    event.SetEventObject(&top);
    top.ProcessWindowEvent(event);
}

void closeByCloseBox(wxWindow& top) { top.Close(false); }

ExclusiveInput::ExclusiveInput() {
    const char* display = std::getenv("DISPLAY");
    std::string path = "/tmp/tavo-gui-input";
    // Every non-alphanumeric character of DISPLAY becomes '_': ":99" gives
    // /tmp/tavo-gui-input_99.lock, and an unset DISPLAY gives /tmp/tavo-gui-input.lock.
    for (const char* c = display != nullptr ? display : ""; *c != 0; ++c) {
        path += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock blocks until the process holding the lock closes its descriptor, which the destructor
    // does.
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock the display input");
    }
}

ExclusiveInput::~ExclusiveInput() { close(fd_); }

wxPoint ExclusiveInput::corner(const wxSize& size) {
    const wxSize screen = wxGetDisplaySize();
    // Leaves a 40 pixel margin to the right and bottom screen edges.
    return wxPoint(screen.x - size.x - 40, screen.y - size.y - 40);
}

// Becomes the active log target at once, and the destructor puts back the previous target.
ToolkitLogCapture::ToolkitLogCapture() : previous_(wxLog::SetActiveTarget(this)) {}

ToolkitLogCapture::~ToolkitLogCapture() { wxLog::SetActiveTarget(previous_); }

void ToolkitLogCapture::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) {
    records_.push_back({level, message});
}

}  // namespace tavo::test
