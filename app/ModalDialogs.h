#pragma once

#include <wx/modalhook.h>

#include <functional>
#include <vector>

class wxDialog;

// Every modal dialog of the program while it runs, the toolkit's own message boxes included (which
// GTK runs in a loop of its own), innermost last. Registered while it lives. Main thread only.
class ModalDialogs : public wxModalDialogHook {
public:
    ModalDialogs() { Register(); }
    ~ModalDialogs() override { Unregister(); }

    // The dialog whose modal loop runs innermost; nullptr when none runs.
    wxDialog* innermost() const { return open.empty() ? nullptr : open.back(); }

    // Ends the dialog's modal loop with the cancel result, whichever loop runs it; then, once that
    // loop has returned, calls then.
    void cancel(wxDialog& dialog, std::function<void()> then);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<wxDialog*> open;
    std::function<void()> afterExit;
};
