#pragma once

#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "card/CardObserver.h"
#include "platform/desktop/WindowFocus.h"
#include "ui/common/DialogFocusMemory.h"
#include "ui/common/DialogReading.h"

class TavoCertificate;

// Timer id of every dialog's stay-on-top period.
extern const int ID_STAY_ON_TOP_TIMER;
// Id of the thread event (wxEVT_THREAD) that ends a PopupDialog with wxID_MORE (5109); may be queued
// from any thread.
extern const int ID_DIALOG_END_REQUEST;

// Where a rectangle goes to lie inside a work area: shrunk to the area, then moved in along each axis
// that sticks out.
wxRect FitRectToArea(const wxRect& rect, const wxRect& area);

// Enables or disables the leaves of a window tree; windows with children keep their own state.
void EnableWindowTree(wxWindow* window, bool enable);

// Keeps the panels of a window tree that hold nothing taking keyboard input (rules, bands of text,
// pictures) out of the tab order; returns whether anything in the tree takes keyboard input.
bool KeepPassivePanelsUnfocused(wxWindow* window);

// The base of every flow dialog: a caption with close box and no resize border, the application icon,
// a light grey background and a vertically scrolling content panel that subclasses fill. It stays on top
// for its first second, comes to the front over the window of the program that made the request (the
// caller window) and hands the foreground back to it, and re-posts card events to the GUI thread.
// For the keyboard: it opens with the focus on InitialFocus(), Tab visits only controls that take
// input, and Escape does what the close box does (nothing while the close box is disabled or the
// escape id is wxID_NONE). When a dialog shown over it ends, or its controls are enabled again, the
// focus goes back to the control that had it (else to InitialFocus()), and after a dialog over it the
// foreground too, when no window has it. Screen readers meet it as a dialog named by its heading and
// described by the texts it gives the user to read, both as the dialog shows them at the time.
//
// End codes: wxID_OK (5100) done, wxID_CANCEL (5101) cancelled, wxID_YES (5103) update accepted,
// wxID_MORE (5109) ended by ID_DIALOG_END_REQUEST, wxID_ABORT (5115) PIN time-out or failure.
class PopupDialog : public wxDialog, public CardObserver {
public:
    // size is in device-independent pixels; callerWindow 0 means none.
    PopupDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, const wxSize& size, const wxString& title);
    ~PopupDialog() override;

    int ShowModal() override;
    // The first end code counts: a result or end request arriving after the dialog ended changes nothing.
    void EndModal(int returnCode) override;

    // Shrinks and moves the dialog into the work area of its display.
    void FitToDisplay();
    // Enables or disables every control of the dialog, and its close button; enabled again, the
    // dialog's focus returns.
    void EnableControls(bool enable);
    bool EnableCloseButton(bool enable = true) override;

    wxScrolledWindow* GetContentPanel() const { return contentPanel; }
    tavo::platform::WindowHandle GetCallerWindow() const { return callerWindow; }

    // Card events, on the GUI thread, between the subclass's registration and the end of the dialog.
    virtual void OnCardInserted(uint64_t readerId);
    virtual void OnCardRecognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert);
    virtual void OnCardReadFailed(uint64_t readerId);
    virtual void OnCardRemoved(uint64_t readerId);
    virtual void OnCardEjected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert);

    // CardObserver, called on the card manager's notifier thread: each only posts the matching OnCard*.
    void inserted(uint64_t readerId) override;
    void recognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override;
    void readFailed(uint64_t readerId) override;
    void ejected(uint64_t readerId) override;
    void ejected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override;

    // What a dialog shows for a screen reader to read (see DialogReading).
    using ShownText = DialogReading::ShownText;

protected:
    // What screen readers name the dialog by: its heading (and, for a step, which step it is). Without
    // it the dialog is named by its title.
    void NameBy(std::vector<ShownText> texts);
    // What they read after the name as the dialog opens: the texts it shows for the user to read, not its
    // controls. Kept current as the texts change (they need not announce a change).
    void DescribeBy(std::vector<ShownText> texts);

    // Where the user acts first: the first enabled push button (top to bottom, left to right) that is
    // not a danger button; without one the first field or box, then the first link, then a danger
    // button.
    virtual wxWindow* InitialFocus();

    wxScrolledWindow* contentPanel = nullptr;

private:
    void OnStayOnTopTimer(wxTimerEvent& event);
    void OnThreadEvent(wxThreadEvent& event);
    void OnShow(wxShowEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // Raises this dialog over target and gives it the foreground, when their input can be joined.
    void ComeToFront(tavo::platform::WindowHandle target, bool withFocus);
    tavo::platform::WindowHandle OwnWindow();
    // Runs a card event on the GUI thread unless the dialog has ended by then.
    template <typename Call>
    void PostCardEvent(Call call);

    wxTimer stayOnTopTimer;
    tavo::platform::WindowHandle callerWindow;
    bool startingModal = false;
    bool ended = false;
    bool modalReturned = false;
    bool closeButtonEnabled = true;
    bool focusPlaced = false;
    DialogFocusMemory focusMemory;
    DialogReading reading;
};
