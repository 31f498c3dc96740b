/*
 * Follows every modal dialog of the program through a wxModalDialogHook singleton. A dialog that
 * has a DialogFocusMemory saves its focused control when a modal starts over it and gets the focus
 * back after that modal exits. Each memory registers with the stack on construction and leaves it
 * on destruction, and the stack finds a dialog's memory by address. Giving the focus back is
 * deferred and skipped when another modal is innermost by then.
 */
#include "ui/common/DialogFocusMemory.h"

#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

#include "platform/desktop/ToolkitDialog.h"
#include "platform/desktop/WindowFocus.h"

namespace {

// The innermost window below window that is, or holds, its focused control (not in the dialogs it
// owns, which have focused controls of their own).
wxWindow* focusedWithin(wxWindow* window) {
    // Descends only along children whose native window holds the focus and returns the deepest of
    // them.
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsTopLevel() && tavo::platform::holdsFocus(child->GetHandle())) {
            wxWindow* inner = focusedWithin(child);
            return inner != nullptr ? inner : child;
        }
    }
    return nullptr;
}

bool anyWindowActive() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(window); top != nullptr && top->IsActive()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The toolkit reports every modal dialog of the program (its own boxes too) as it starts and ends: the
// dialog beneath one that ends is the one the user returns to.
class DialogFocusMemory::ModalStack : public wxModalDialogHook {
public:
    static ModalStack& instance() {
        // Built on first use, and its constructor registers the hook, so modals started before
        // then are not on the stack.
        static ModalStack stack;
        return stack;
    }

    wxDialog* innermost() const { return dialogs.empty() ? nullptr : dialogs.back(); }

    void add(DialogFocusMemory* memory) { memories.push_back(memory); }
    void remove(DialogFocusMemory* memory) {
        memories.erase(std::remove(memories.begin(), memories.end(), memory), memories.end());
    }

protected:
    int Enter(wxDialog* dialog) override {
        // The dialog that is innermost until now saves its focus before the new one is pushed.
        if (auto* beneath = memoryOf(innermost())) {
            beneath->RememberFocus();
        }
        dialogs.push_back(dialog);
        // wxID_NONE lets the dialog be shown as usual.
        return wxID_NONE;
    }

    void Exit(wxDialog* dialog) override {
        // Erased by value rather than popped, so a dialog that ends out of order leaves the others
        // in place.
        dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
        if (auto* beneath = memoryOf(innermost())) {
            beneath->ReturnFocusLater(true);
        }
    }

private:
    ModalStack() { Register(); }

    // The memory of dialog; none for the toolkit's own boxes.
    DialogFocusMemory* memoryOf(const wxDialog* dialog) const {
        const auto found = std::find_if(memories.begin(), memories.end(), [dialog](const DialogFocusMemory* memory) {
            return &memory->dialog == dialog;
        });
        return found != memories.end() ? *found : nullptr;
    }

    std::vector<wxDialog*> dialogs;
    std::vector<DialogFocusMemory*> memories;
};

DialogFocusMemory::DialogFocusMemory(wxDialog& dialog, std::function<wxWindow*()> initialFocus)
    : dialog(dialog), initialFocus(std::move(initialFocus)) {
    ModalStack::instance().add(this);
}

DialogFocusMemory::~DialogFocusMemory() { ModalStack::instance().remove(this); }

wxDialog* DialogFocusMemory::InnermostModal() { return ModalStack::instance().innermost(); }

void DialogFocusMemory::RememberFocus() {
    if (wxWindow* focused = focusedWithin(&dialog)) {
        focusToReturn = focused;
    }
}

void DialogFocusMemory::ReturnFocusLater(bool takeForeground) {
    // Runs after pending events, so the checks below see the stack and the dialog as they are by
    // then.
    dialog.CallAfter([this, takeForeground] {
        const wxDialog* innermost = ModalStack::instance().innermost();
        if (!dialog.IsShown() || (innermost != nullptr && innermost != &dialog)) {
            return;
        }
        if (takeForeground && !anyWindowActive()) {
            tavo::platform::windowFocus().setForeground(tavo::platform::windowHandleOf(dialog.GetHandle()));
        }
        wxWindow* target = focusToReturn;
        focusToReturn = nullptr;
        // If the focus is already inside the dialog, the remembered control is dropped and not
        // forced.
        if (tavo::platform::holdsFocus(dialog.GetHandle())) {
            return;
        }
        // A remembered control that was destroyed, hidden, disabled or not focusable falls back to
        // initialFocus, which may be null.
        if (target == nullptr || !target->IsShownOnScreen() || !target->IsEnabled() ||
            !target->AcceptsFocusFromKeyboard()) {
            target = initialFocus();
        }
        if (target != nullptr) {
            target->SetFocus();
        }
    });
}
