#pragma once

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/weakref.h>

#include <utility>
#include <vector>

// The one modeless information dialog of the application (an error at the end of a request, the
// downloaded certificate, the about box): a new one replaces the one shown. Main thread only.
class InfoDlgWrapper {
public:
    // owner: through which the deferred calls run (the application object).
    explicit InfoDlgWrapper(wxEvtHandler& owner) : owner(owner) {}
    ~InfoDlgWrapper() { close(); }
    InfoDlgWrapper(const InfoDlgWrapper&) = delete;
    InfoDlgWrapper& operator=(const InfoDlgWrapper&) = delete;

    // Creates the dialog now and shows it, in place of the current one, in a deferred call.
    template <typename Dialog, typename... Args>
    void show(Args&&... args) {
        if (closed) {
            return;
        }
        wxDialog* dialog = new Dialog(std::forward<Args>(args)...);
        waiting.emplace_back(dialog);
        owner.CallAfter([this, dialog] { present(dialog); });
    }

    // Destroys the current information dialog, if any, and forgets it.
    void destroy();

    // At exit: destroys the current dialog and those still waiting to be shown, and shows none later.
    void close();

    wxDialog* current() const { return shown.get(); }

private:
    void present(wxDialog* dialog);

    wxEvtHandler& owner;
    // Weak: a dialog goes with its parent, which may be destroyed first.
    wxWeakRef<wxDialog> shown;
    std::vector<wxWeakRef<wxDialog>> waiting;
    bool closed = false;
};
