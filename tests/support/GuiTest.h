#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/log.h>

#include <chrono>
#include <functional>
#include <vector>

// The GUI test fixture: dialogs are driven by control ids, keys and thread events from inside their
// modal loop, and the test waits for events (never for a fixed time).
namespace tavo::test {

// Runs the toolkit's event loop until done() holds or timeout passes; returns done().
bool runEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Processes whatever events are waiting now (deferred calls, thread events, paints).
void flushEvents();

// Shows dialog modally and runs step inside its modal loop once it runs; returns the end code. A dialog
// still open after timeout is ended with kModalTimedOut.
inline constexpr int kModalTimedOut = -2;
int showModalAndDrive(wxDialog& dialog, const std::function<void(wxDialog&)>& step,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The window with that id inside top (top itself included); fails the test when there is none.
wxWindow& controlById(wxWindow& top, int id);

// A button click of the control with that id, as its owner sees it.
void clickControl(wxWindow& top, int id);

// A key pressed in top-level window top as its key hook sees it (Escape, Enter ...).
void pressKey(wxWindow& top, int keyCode);

// Closing with the close box of the caption.
void closeByCloseBox(wxWindow& top);

// Held by a test that uses the display's real pointer or keyboard focus, so that the tests running in
// parallel processes on the same display take turns for them. Such a test puts its window in corner(),
// away from the top left and the centre where the other tests' windows appear.
class ExclusiveInput {
public:
    ExclusiveInput();
    ~ExclusiveInput();
    ExclusiveInput(const ExclusiveInput&) = delete;
    ExclusiveInput& operator=(const ExclusiveInput&) = delete;

    // Where a window of that size lies out of the others' way: the screen's bottom right corner.
    static wxPoint corner(const wxSize& size);

private:
    int fd_;
};

// Records the toolkit's log reports while it lives.
class ToolkitLogCapture : public wxLog {
public:
    struct Record {
        wxLogLevel level;
        wxString message;
    };

    ToolkitLogCapture();
    ~ToolkitLogCapture() override;
    ToolkitLogCapture(const ToolkitLogCapture&) = delete;
    ToolkitLogCapture& operator=(const ToolkitLogCapture&) = delete;

    const std::vector<Record>& records() const { return records_; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    std::vector<Record> records_;
    wxLog* previous_;
};

}  // namespace tavo::test
