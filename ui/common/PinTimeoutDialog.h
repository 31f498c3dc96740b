#pragma once

#include <wx/timer.h>

#include "ui/common/PopupDialog.h"

// A dialog that waits for a PIN: a countdown shown as mm:ss in a label of the subclass; when it reaches
// zero the dialog ends with the time-out end code (subclasses may do otherwise at expiry).
class PinTimeoutDialog : public PopupDialog {
public:
    PinTimeoutDialog(wxWindow* parent, const wxSize& size, tavo::platform::WindowHandle callerWindow);
    ~PinTimeoutDialog() override;

    int GetRemainingSeconds() const { return remainingSeconds; }
    bool IsCountdownExpired() const { return expired; }
    bool IsCountdownTicking() const { return countdownTimer.IsRunning(); }

protected:
    // Every subclass calls it at the end of its constructor (label, 60, wxID_ABORT).
    void SetupCountdown(wxWindow* label, int seconds, int endCode);
    void StartCountdown();
    // Gives a further attempt the full time; only once the countdown was started.
    void RestartCountdown();
    void StopCountdown();
    void UpdateCountdownLabel();
    // Default: ends the dialog with the time-out end code.
    virtual void OnCountdownExpired();
    void OnCountdownTick(wxTimerEvent& event);

private:
    wxTimer countdownTimer;
    wxWindow* countdownLabel = nullptr;
    int totalSeconds = 60;
    int remainingSeconds = 60;
    int timeoutEndCode = wxID_CANCEL;
    bool expired = false;
    bool running = false;
};
