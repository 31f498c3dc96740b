/*
 * A 10 ms timer looks for the innermost modal dialog and runs one queued step on it per tick. It
 * ends the dialog with kModalTimedOut once the deadline passes. The free helpers walk the
 * top-level and child windows to find modal dialogs and check boxes.
 */
#include "tests/support/ModalDriver.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/toplevel.h>

#include "tests/support/GuiTest.h"

namespace tavo::test {

namespace {

// Depth-first search in child order: the first check box found at any depth wins.
wxCheckBox* findCheckBox(wxWindow& top) {
    for (wxWindow* child : top.GetChildren()) {
        if (auto* box = dynamic_cast<wxCheckBox*>(child)) {
            return box;
        }
        if (wxCheckBox* inner = findCheckBox(*child)) {
            return inner;
        }
    }
    return nullptr;
}

}  // namespace

wxDialog* innermostModalDialog() {
    wxDialog* innermost = nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal()) {
            // Later entries overwrite earlier ones, so the last modal dialog in wxTopLevelWindows
            // counts as the innermost.
            innermost = dialog;
        }
    }
    return innermost;
}

void setFirstCheckBox(wxWindow& top, bool checked) {
    wxCheckBox* box = findCheckBox(top);
    // ASSERT_NE fails the test and returns from this function without touching the box.
    ASSERT_NE(box, nullptr) << "no check box";
    box->SetValue(checked);
}

ModalDriver::ModalDriver(std::chrono::milliseconds timeout) : deadline_(std::chrono::steady_clock::now() + timeout) {
    ticker_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
    ticker_.Start(10);
}

ModalDriver::~ModalDriver() { ticker_.Stop(); }

ModalDriver& ModalDriver::then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

void ModalDriver::OnTick() {
    wxDialog* dialog = innermostModalDialog();
    if (dialog == nullptr) {
        // Ticks without a modal dialog do nothing, so the deadline is checked only while a dialog
        // is open.
        return;
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
        ADD_FAILURE() << "a modal dialog was still open at the time-out";
        dialog->EndModal(kModalTimedOut);
        return;
    }
    if (!steps_.empty()) {
        // The step is taken off the queue before it runs, so a step that opens a nested modal loop
        // lets later ticks run the following steps inside it.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*dialog);
    }
}

}  // namespace tavo::test
