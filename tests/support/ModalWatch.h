#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>
#include <typeinfo>
#include <utility>

#include "tests/support/GuiTest.h"
#include "ui/common/MyMsgDialog.h"

namespace tavo::test {

// Runs act, from inside its modal loop, on the first modal dialog of exactly type T that shows up while
// the watch lives: for dialogs that a dialog under test opens itself.
template <class T>
class OnModal {
public:
    explicit OnModal(std::function<void(T&)> act) : act_(std::move(act)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { poll(); });
        timer_.Start(20);
    }
    bool fired() const { return fired_; }

private:
    void poll() {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<T*>(window);
            if (dialog != nullptr && typeid(*dialog) == typeid(T) && dialog->IsModal()) {
                timer_.Stop();
                fired_ = true;
                act_(*dialog);
                return;
            }
        }
    }

    wxTimer timer_;
    std::function<void(T&)> act_;
    bool fired_ = false;
};

// Keeps the text of the first message box of type T that shows up and closes it with its OK button.
template <class T>
class MessageReader : public OnModal<T> {
public:
    MessageReader()
        : OnModal<T>([this](T& box) {
              text = dynamic_cast<wxTextCtrl&>(controlById(box, ID_MSG_TEXT)).GetValue();
              clickControl(box, ID_MSG_OK);
          }) {}
    wxString text;
};

}  // namespace tavo::test
