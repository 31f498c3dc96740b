#pragma once

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/InfoDlgWrapper.h"
#include "app/app_state.h"
#include "app/ModalDialogs.h"
#include "card/CardObserver.h"
#include "card/CertStore.h"
#include "core/TavoException.h"

class MyFrame;
class TavoCertificate;
class wxSingleInstanceChecker;
class wxThreadEvent;
namespace tavo::platform {
class TerminationSignals;
}

// Code offsets of the requests' error dialogs.
inline constexpr int kCertificateCodeOffset = 1200;
inline constexpr int kBulkSignCodeOffset = 1300;
inline constexpr int kAccountCodeOffset = 1400;

// The application object: a single per-user instance without a visible window. It starts and stops
// every service of the program, carries out the requests that the state machine hands it on the main
// thread, and reacts to recognised and removed cards.
class MyApp : public wxApp, public CardObserver {
public:
    MyApp();
    ~MyApp() override;

    bool OnInit() override;
    int OnExit() override;
    // An exception that escaped a handler of the main loop is reported and the program runs on; one
    // inside a modal loop ends that loop and reaches the flow that showed the dialog.
    bool OnExceptionInMainLoop() override;

    // Arms the privacy timer (15 minutes) when privacy mode is on and a wallet-issued signing certificate
    // is cached; stops it otherwise.
    void startPrivacyTimer();
    void stopPrivacyTimer();
    bool privacyTimerRunning() const { return privacyTimer.IsRunning(); }

    // Test hooks: a shorter privacy delay, and the store wait of the certificate request's installation.
    void setPrivacyDelay(std::chrono::milliseconds delay) { privacyDelay = delay; }
    void setStoreWait(StoreWait wait) { storeWait = std::move(wait); }

    // Withdraws the cached wallet-issued signing certificates and stops the privacy timer.
    void clearWalletSession();
    // Drops an outdated wallet-issued certificate (its session or the certificate about to expire).
    void checkWalletSession();

    // Arms the daily update check for the next 09:00 local time.
    void scheduleUpdateCheck();

    // The failure frame of the three request handlers: runs the flow (which sends its own outcome) and
    // turns what it throws into the request's end, with the handler's code offset.
    template <typename Flow>
    void runRequest(int codeOffset, Flow&& flow);

    // Error dialog and error event: the internal error of a text (detail code 8888), or an exception of
    // the error model with the request's code offset. A refused error event is swallowed.
    void showErrorInt(const wxString& text);
    void showErrorInt(const TavoException& error, int codeOffset);
    // Inside a catch block of a handler outside any request: the failure being handled in the error
    // dialog (code offset 0), the state machine left alone.
    void reportFailure();

    MyFrame* mainFrame() const { return frame; }
    InfoDlgWrapper& infoDialog() { return infoDlg; }
    uint64_t callerWindowHandle() const { return callerWindow; }
    bool isExiting() const { return exiting; }

    // Card observer: a recognised card gets its cached signing certificate back in the store, a removed
    // card's is withdrawn. Called on the card manager's thread; the work is deferred to the main thread.
    void inserted(uint64_t) override {}
    void recognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override;
    void readFailed(uint64_t) override {}
    void ejected(uint64_t) override {}
    void ejected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override;

    // Card of a running bulk signature, and its signing certificate renewed meanwhile.
    std::shared_ptr<const TavoCertificate> bulkSignCard;
    std::shared_ptr<const TavoCertificate> renewedSigningCertificate;

private:
    void OnTransitionFromIdle(wxThreadEvent& event);
    void OnTransitionToIdle(wxThreadEvent& event);
    void OnRequestRejected(wxThreadEvent& event);
    void OnGetCertificateEvent(wxThreadEvent& event);
    void OnOpenUiEvent(wxThreadEvent& event);
    void OnBulkSignEvent(wxThreadEvent& event);
    void OnMyExitCommand(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    void OnPrivacyTimer(wxTimerEvent& event);
    void OnUpdateTimer(wxTimerEvent& event);

    bool startUp();
    // Any thread: the exit's first steps, which cannot wait for the main thread: the service calls in
    // flight end and no new dialog is shown.
    void stopForExit();
    void endModalChain();
    void closeFrameAndExit();
    void finishBulkSignature();

    std::unique_ptr<wxSingleInstanceChecker> checker;
    InfoDlgWrapper infoDlg;
    MyFrame* frame = nullptr;
    uint64_t callerWindow = 0;
    wxLocale locale;
    wxTimer privacyTimer;
    std::chrono::milliseconds privacyDelay{std::chrono::minutes(15)};
    StoreWait storeWait;
    wxTimer updateTimer;
    ModalDialogs modalDialogs;
    std::unique_ptr<tavo::platform::TerminationSignals> signals;
    // Set by the signal thread: start-up leaves out its remaining steps.
    std::atomic<bool> terminationRequested{false};
    bool observing = false;
    bool exiting = false;
};

wxDECLARE_APP(MyApp);

// The foreground window when it belongs to a signing tool (by the image name of its process), else 0.
uint64_t acrobatForegroundWindow();

// How long until the daily update check from local time now: the next 09:00:00, never under 1000 ms.
std::chrono::milliseconds untilUpdateCheck(const wxDateTime& now);

// How long shut-down waits for running worker threads before it releases what they use.
inline constexpr std::chrono::seconds kWorkerExitWait{5};

template <typename Flow>
void MyApp::runRequest(int codeOffset, Flow&& flow) {
    try {
        flow();
    } catch (const UserCancelledException&) {
        try {
            sendAppEvent(CancelledEvent{});
        } catch (const std::exception& e) {
            showErrorInt(wxString::FromUTF8(e.what()));
        }
    } catch (const TavoException& e) {
        showErrorInt(e, codeOffset);
    } catch (const std::exception& e) {
        showErrorInt(wxString::FromUTF8(e.what()));
    } catch (...) {
        showErrorInt(wxGetTranslation("Unexpected error", "internat"));
    }
}
