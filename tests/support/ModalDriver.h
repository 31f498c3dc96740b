#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>

namespace tavo::test {

// Drives dialogs that the code under test creates and shows modally itself: each step, in order, runs
// on the innermost modal dialog once one is running (a step that leaves the dialog open lets the next
// step act on it again). Dialogs still modal when the time-out passes are ended with kModalTimedOut
// (GuiTest.h) and the test fails.
class ModalDriver {
public:
    using Step = std::function<void(wxDialog&)>;

    explicit ModalDriver(std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& then(Step step);
    // How many steps have not run yet.
    size_t pending() const { return steps_.size(); }

private:
    void OnTick();

    std::deque<Step> steps_;
    wxTimer ticker_;
    std::chrono::steady_clock::time_point deadline_;
};

// The innermost dialog that is running modally now, or nullptr.
wxDialog* innermostModalDialog();

// Ticks (or clears) the first check box inside top.
void setFirstCheckBox(wxWindow& top, bool checked);

}  // namespace tavo::test
