#pragma once

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>

// A dialog's memory of where its keyboard focus was: noted when a dialog shown over it starts or its
// controls are disabled, and given back when that dialog ends or the controls are enabled again (to the
// remembered control, else to the dialog's first control), and after a dialog over it the foreground
// too, when no window of the program has it.
class DialogFocusMemory {
public:
    // initialFocus gives the control where the user acts first, or null.
    DialogFocusMemory(wxDialog& dialog, std::function<wxWindow*()> initialFocus);
    ~DialogFocusMemory();
    DialogFocusMemory(const DialogFocusMemory&) = delete;
    DialogFocusMemory& operator=(const DialogFocusMemory&) = delete;

    // The innermost modal dialog of the program (its own boxes too), or null when none runs.
    static wxDialog* InnermostModal();

    // Notes the focused control before the toolkit takes the focus from it (a disabled control loses it).
    void RememberFocus();
    // Later, unless a dialog over this one runs by then: the remembered control (else the initial one)
    // gets the focus when no control has it; with takeForeground, the dialog comes to the front when no
    // window of the program is active.
    void ReturnFocusLater(bool takeForeground);

private:
    // The program's modal dialogs, innermost last.
    class ModalStack;

    wxDialog& dialog;
    std::function<wxWindow*()> initialFocus;
    wxWeakRef<wxWindow> focusToReturn;
};
