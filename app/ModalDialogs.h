#pragma once

#include <wx/modalhook.h>

#include <atomic>
#include <functional>
#include <vector>

class wxDialog;

// Every modal dialog of the program while it runs, the toolkit's own message boxes included (which
// GTK runs in a loop of its own), innermost last. Registered while it lives. Main thread only, except
// refuseNew.
class ModalDialogs : public wxModalDialogHook {
public:
    ModalDialogs() { Register(); }
    ~ModalDialogs() override { Unregister(); }

    // The dialog whose modal loop runs innermost; nullptr when none runs.
    wxDialog* innermost() const { return open.empty() ? nullptr : open.back(); }

    // Ends the dialog's modal loop with the cancel result, whichever loop runs it; then, once that
    // loop has returned, calls then.
    void cancel(wxDialog& dialog, std::function<void()> then);

    // The program is ending: from now on a dialog is not shown and its ShowModal answers cancel at
    // once, so what unwinds (an error of a stopped service call, a flow's next step) asks nothing more.
    // Any thread.
    void refuseNew() { refusing.store(true); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<wxDialog*> open;
    std::atomic<bool> refusing{false};
    std::function<void()> afterExit;
};
