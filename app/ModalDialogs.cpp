/*
 * Tracks each modal dialog as the toolkit enters and leaves its loop, and refuses new ones once
 * the exit has begun. cancel leaves a callback that Exit runs after the cancelled loop has
 * returned.
 */
#include "app/ModalDialogs.h"

#include <wx/dialog.h>

#include <algorithm>
#include <utility>

#include "platform/desktop/ToolkitDialog.h"

int ModalDialogs::Enter(wxDialog* dialog) {
    if (refusing.load()) {
        return wxID_CANCEL;  // the toolkit does not show it and calls no Exit for it
    }
    open.push_back(dialog);
    return wxID_NONE;  // show it
}

void ModalDialogs::Exit(wxDialog* dialog) {
    // Searched from the back, so the innermost matching entry is removed. base() of the next
    // reverse iterator addresses that entry.
    auto last = std::find(open.rbegin(), open.rend(), dialog);
    if (last != open.rend()) {
        open.erase(std::next(last).base());
    }
    if (afterExit) {
        // afterExit is cleared before the call, so a callback that sets a new one keeps it.
        std::exchange(afterExit, nullptr)();
    }
}

void ModalDialogs::cancel(wxDialog& dialog, std::function<void()> then) {
    afterExit = std::move(then);
    if (dialog.IsModal()) {
        dialog.EndModal(wxID_CANCEL);
    } else {
        tavo::platform::cancelNativeDialog(dialog.GetHandle());
    }
}
