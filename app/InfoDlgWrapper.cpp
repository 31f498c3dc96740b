/*
 * Runs the deferred half of show. A queued dialog is shown only if it still lives and is still in
 * the waiting list, and it replaces the dialog currently shown. close destroys both the shown
 * dialog and every waiting one.
 */
#include "app/InfoDlgWrapper.h"

#include <algorithm>

void InfoDlgWrapper::destroy() {
    if (wxDialog* dialog = shown.get()) {
        dialog->Destroy();
    }
    shown.Release();
}

void InfoDlgWrapper::close() {
    closed = true;
    destroy();
    for (wxWeakRef<wxDialog>& dialog : waiting) {
        if (dialog) {
            dialog->Destroy();
        }
    }
    waiting.clear();
}

void InfoDlgWrapper::present(wxDialog* dialog) {
    // Dialogs already destroyed are pruned first, so the list never holds dead entries.
    std::erase_if(waiting, [](const auto& d) { return !d; });
    auto entry = std::find_if(waiting.begin(), waiting.end(), [dialog](const auto& d) { return d.get() == dialog; });
    if (entry == waiting.end()) {
        return;  // destroyed meanwhile, by the holder or with its parent
    }
    waiting.erase(entry);
    destroy();
    shown = dialog;
    dialog->Show();
    dialog->Centre(wxBOTH);
    dialog->Raise();
}
