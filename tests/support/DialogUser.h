#pragma once

// A user who answers the modal dialogs of the program under test as they come, by their class names.
#include <cxxabi.h>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "tests/support/GuiTest.h"
#include "tests/support/ModalDriver.h"

namespace tavo::test {

// The class name of a dialog, as the tests name the dialogs they expect.
inline std::string typeName(const wxDialog& dialog) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(typeid(dialog).name(), nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 ? std::string(name.get()) : typeid(dialog).name();
}

// Answers the modal dialogs by their class name, from inside their modal loops. An answer that returns
// false is asked again at the next tick (it waits for something). A dialog without an answer stays
// open; one still open after the time-out is ended and the test fails. Records the names of the
// dialogs met, in order.
class DialogUser {
public:
    using Answer = std::function<bool(wxDialog&)>;

    explicit DialogUser(std::chrono::milliseconds timeout = std::chrono::seconds(30)) : timeout_(timeout) {
        ticker_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        ticker_.Start(10);
    }
    DialogUser(const DialogUser&) = delete;
    DialogUser& operator=(const DialogUser&) = delete;

    DialogUser& on(const std::string& dialog, Answer answer) {
        answers_[dialog] = std::move(answer);
        return *this;
    }

    const std::vector<std::string>& met() const { return met_; }
    void forget() { met_.clear(); }

private:
    void tick() {
        wxDialog* dialog = innermostModalDialog();
        if (dialog == nullptr) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!known(*dialog)) {
            met_.push_back(typeName(*dialog));
            seen_.emplace_back(dialog);
            shown_ = now;
        } else if (dialog == latest() && now - shown_ >= timeout_) {
            ADD_FAILURE() << typeName(*dialog) << " was still open at the time-out";
            dialog->EndModal(kModalTimedOut);
            return;
        }
        const auto answer = answers_.find(typeName(*dialog));
        if (answered(*dialog) || answer == answers_.end()) {
            return;
        }
        // Answered after this tick returns: a dialog that the answer opens runs its loop outside the
        // timer's handler, where the timer still ticks.
        done_.emplace_back(dialog);
        dialog->CallAfter([this, dialog, act = answer->second] {
            if (!act(*dialog)) {
                forgetAnswer(*dialog);
            }
        });
    }

    void forgetAnswer(const wxDialog& dialog) {
        std::erase_if(done_, [&dialog](const wxWeakRef<wxDialog>& known) { return known.get() == &dialog; });
    }

    static bool among(const std::vector<wxWeakRef<wxDialog>>& dialogs, const wxDialog& dialog) {
        for (const auto& known : dialogs) {
            if (known.get() == &dialog) {
                return true;
            }
        }
        return false;
    }
    bool known(const wxDialog& dialog) const { return among(seen_, dialog); }
    const wxDialog* latest() const { return seen_.empty() ? nullptr : seen_.back().get(); }
    bool answered(const wxDialog& dialog) const { return among(done_, dialog); }

    std::map<std::string, Answer> answers_;
    // Weak: a dialog that is gone is forgotten, so the next one at the same address is new.
    std::vector<wxWeakRef<wxDialog>> seen_;
    std::vector<wxWeakRef<wxDialog>> done_;
    std::vector<std::string> met_;
    wxTimer ticker_;
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point shown_;  // when the latest dialog met was first seen
};

inline DialogUser::Answer click(int id) {
    return [id](wxDialog& dialog) {
        clickControl(dialog, id);
        return true;
    };
}

inline DialogUser::Answer tickAndClick(int box, int button) {
    return [box, button](wxDialog& dialog) {
        auto& check = dynamic_cast<wxCheckBox&>(controlById(dialog, box));
        check.SetValue(true);
        wxCommandEvent ticked(wxEVT_CHECKBOX, box);
        ticked.SetInt(1);
        ticked.SetEventObject(&check);
        check.ProcessWindowEvent(ticked);
        clickControl(dialog, button);
        return true;
    };
}

// The PIN typed into the field, then the confirm button clicked.
inline DialogUser::Answer typePin(int field, int confirm, std::string pin) {
    return [field, confirm, pin = std::move(pin)](wxDialog& dialog) {
        dynamic_cast<wxTextCtrl&>(controlById(dialog, field)).SetValue(pin);
        clickControl(dialog, confirm);
        return true;
    };
}

// The PIN typed into the field and confirmed with Enter.
inline DialogUser::Answer typePinAndEnter(int field, std::string pin) {
    return [field, pin = std::move(pin)](wxDialog& dialog) {
        auto& text = dynamic_cast<wxTextCtrl&>(controlById(dialog, field));
        text.SetValue(pin);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, field);
        text.ProcessWindowEvent(enter);
        return true;
    };
}

inline DialogUser::Answer closeBox() {
    return [](wxDialog& dialog) {
        closeByCloseBox(dialog);
        return true;
    };
}

}  // namespace tavo::test
