#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalDriver.h"

namespace tavo::test {

// Acts once on each modal dialog that opens while it lives (on the main thread, from its event
// loop); a dialog still open after the time-out is ended and the test fails.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::function<void(wxDialog&)> answer,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60))
        : answer_(std::move(answer)), deadline_(std::chrono::steady_clock::now() + timeout) {
        ticker_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        ticker_.Start(5);
    }
    ~DialogAnswerer() { ticker_.Stop(); }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

private:
    void tick() {
        wxDialog* dialog = innermostModalDialog();
        if (dialog == nullptr) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            ADD_FAILURE() << "a modal dialog was still open at the time-out";
            dialog->EndModal(kModalTimedOut);
        } else if (answered_.get() != dialog) {
            answered_ = dialog;
            answer_(*dialog);
        }
    }

    std::function<void(wxDialog&)> answer_;
    std::chrono::steady_clock::time_point deadline_;
    wxTimer ticker_;
    wxWeakRef<wxDialog> answered_;  // cleared when that dialog goes, so a new one at its address counts
};

// Types the PIN into the text field with that id and confirms it with Enter.
inline void enterPin(wxDialog& dialog, int fieldId, const std::string& pin) {
    auto& field = static_cast<wxTextCtrl&>(controlById(dialog, fieldId));
    field.SetValue(pin);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, fieldId);
    field.ProcessWindowEvent(enter);
}

// The requester of a signing tool's bulk-sign request, as the program's shell expects one: its own
// reply target (whose thread events reach the application object) and its own result holder.
class BulkSignRequester {
public:
    using Outcome = std::variant<std::vector<std::string>, Code>;

    // Sends the request and runs the event loop until its result is there and the request's return to
    // idle has been handled; a request still running after the time-out fails the test.
    Outcome request(const BulkSignData& data, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        auto promise = std::make_shared<SignaturesRequestResult>();
        sendAppEvent(BulkSignEvent{&replyTarget_, promise, data});
        EXPECT_TRUE(runEventsUntil(
            [&] {
                std::lock_guard lock(promise->mutex);
                return promise->ready;
            },
            timeout))
            << "the request never ended";
        flushEvents();
        std::lock_guard lock(promise->mutex);
        return promise->result;
    }

private:
    wxEvtHandler replyTarget_;
};

}  // namespace tavo::test
