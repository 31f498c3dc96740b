/*
 * Counts a PIN dialog's seconds down on a repeating one-second timer, writing them as mm:ss into a
 * subclass label. At zero it stops the timer, marks expiry and calls the overridable expiry hook.
 * SetupCountdown records the label, time and end code; StartCountdown arms the timer, and
 * RestartCountdown refills the time only after that.
 */
#include "ui/common/PinTimeoutDialog.h"

#include <algorithm>

PinTimeoutDialog::PinTimeoutDialog(wxWindow* parent, const wxSize& size, tavo::platform::WindowHandle callerWindow)
    : PopupDialog(parent, callerWindow, size, "Tavo App"), countdownTimer(this, wxNewId()) {
    Bind(wxEVT_TIMER, &PinTimeoutDialog::OnCountdownTick, this, countdownTimer.GetId());
}

PinTimeoutDialog::~PinTimeoutDialog() { countdownTimer.Stop(); }

void PinTimeoutDialog::SetupCountdown(wxWindow* label, int seconds, int endCode) {
    countdownLabel = label;
    totalSeconds = seconds;
    remainingSeconds = seconds;
    timeoutEndCode = endCode;
    expired = false;
    UpdateCountdownLabel();
}

void PinTimeoutDialog::StartCountdown() {
    expired = false;
    running = true;
    remainingSeconds = totalSeconds;
    UpdateCountdownLabel();
    countdownTimer.Start(1000, wxTIMER_CONTINUOUS);
}

void PinTimeoutDialog::RestartCountdown() {
    if (!running) {
        return;
    }
    remainingSeconds = totalSeconds;
    expired = false;
    UpdateCountdownLabel();
    countdownTimer.Start(1000, wxTIMER_CONTINUOUS);
}

void PinTimeoutDialog::StopCountdown() {
    if (countdownTimer.IsRunning()) {
        countdownTimer.Stop();
    }
}

void PinTimeoutDialog::UpdateCountdownLabel() {
    if (countdownLabel == nullptr) {
        return;
    }
    // Negative counts show as 00:00; 75 seconds shows as 01:15.
    const int seconds = std::max(0, remainingSeconds);
    countdownLabel->SetLabel(wxString::Format("%02d:%02d", seconds / 60, seconds % 60));
}

void PinTimeoutDialog::OnCountdownExpired() { EndModal(timeoutEndCode); }

void PinTimeoutDialog::OnCountdownTick(wxTimerEvent&) {
    // Ticks before StartCountdown or after expiry do nothing.
    if (!running || expired) {
        return;
    }
    if (remainingSeconds > 0) {
        --remainingSeconds;
        UpdateCountdownLabel();
    }
    // This second check also catches a countdown set up with zero or fewer seconds, which expires
    // on its first tick.
    if (remainingSeconds > 0) {
        return;
    }
    StopCountdown();
    expired = true;
    OnCountdownExpired();
}
