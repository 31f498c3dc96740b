#include "app/MyApp.h"

#include <google/protobuf/stubs/common.h>
#include <wx/aboutdlg.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/MyFrame.h"
#include "app/interface_language.h"
#include "app/thread_events.h"
#include "app/update_prompt.h"
#include "backend/HttpTransport.h"
#include "card/CardMgr.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/FileLogger.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "platform/system/TerminationSignals.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/SettingsDialog.h"

namespace {

void log(const std::string& message, LogLevel level) { FileLogger::log(message, level); }

}  // namespace

MyApp::MyApp() : infoDlg(*this) {}

MyApp::~MyApp() = default;

bool MyApp::OnInit() {
    logToDebugOutput("OnInit() starting");
    try {
        return startUp();
    } catch (const std::system_error& e) {
        log(std::string("SYSTEM ERROR in OnInit(): ") + e.what() + " Code: " + std::to_string(e.code().value()),
            LogLevel::ERROR);
    } catch (const std::exception& e) {
        log(std::string("EXCEPTION in OnInit(): ") + e.what(), LogLevel::ERROR);
    } catch (...) {
        log("UNKNOWN EXCEPTION in OnInit()", LogLevel::ERROR);
    }
    return false;
}

bool MyApp::startUp() {
    checker = std::make_unique<wxSingleInstanceChecker>();
    if (checker->IsAnotherRunning()) {
        wxLogError("Another instance of this application is already running, aborting.");
        checker.reset();
        return false;
    }
    // A termination signal ends the program as the exit command does, so its certificates are withdrawn.
    // The command runs as a deferred call, which needs no handler yet and which a modal loop of
    // start-up (the update prompt) runs too, ending that loop.
    signals = std::make_unique<tavo::platform::TerminationSignals>([this](int) {
        terminationRequested = true;
        // The main thread may be inside a service call: it ends now, not at its time-out.
        stopForExit();
        CallAfter([this] {
            wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
            OnMyExitCommand(exit);
        });
    });
    wxInitAllImageHandlers();
    if (!wxApp::OnInit()) {
        return false;
    }
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    ensureSettings();

    const int language = getWxLanguage();
    const InterfaceLanguage interfaceLanguage = loadInterfaceLanguage(locale, language);
    if (!interfaceLanguage.localeSet) {
        log("This language is not supported by the system.", LogLevel::ERROR);
    }
    if (!interfaceLanguage.catalogueLoaded) {
        log("Couldn't find/load the 'internat' catalog for locale " + std::to_string(language), LogLevel::ERROR);
    }

    logToDebugOutput("About to initialize FileLogger");
    if (FileLogger::instance().initialize()) {
        logToDebugOutput("FileLogger initialization succeeded");
    } else {
        logToDebugOutput("FileLogger initialization failed");
        wxLogError("Failed to initialize file logger");
    }
    log("Vantu starting up", LogLevel::ERROR);

    http_init();
    CardMgr::instance().addObserver(this);
    observing = true;
    ensureCardManagerStarted();

    // After a termination signal the update check and the steps after it are left out; the main loop
    // then runs the signal's exit command.
    if (terminationRequested) {
        return true;
    }
    try {
        checkForUpdate();
    } catch (const UserCancelledException&) {
        // A call that the exit stopped ends as a cancellation too: the user chose nothing then.
        log(terminationRequested ? "Launch update check stopped for the exit" : "Launch update check opened web page",
            LogLevel::DEBUG);
    } catch (const std::exception& e) {
        log(std::string("Launch update check failed: ") + e.what(), LogLevel::ERROR);
    }
    if (terminationRequested) {
        return true;
    }

    frame = new MyFrame("Minimal wxWidgets App");
    frame->Hide();
    frame->Fit();
    frame->Centre(wxBOTH);
    SetExitOnFrameDelete(true);

    privacyTimer.SetOwner(this);
    updateTimer.SetOwner(this);

    Bind(wxEVT_THREAD, &MyApp::OnTransitionToIdle, this, ID_TRANSITION_TO_IDLE);
    Bind(wxEVT_THREAD, &MyApp::OnTransitionFromIdle, this, ID_TRANSITION_FROM_IDLE);
    Bind(wxEVT_THREAD, &MyApp::OnRequestRejected, this, ID_REQUEST_REJECTED);
    Bind(wxEVT_THREAD, &MyApp::OnOpenUiEvent, this, ID_OPEN_UI);
    Bind(wxEVT_THREAD, &MyApp::OnGetCertificateEvent, this, ID_GET_CERTIFICATE);
    Bind(wxEVT_THREAD, &MyApp::OnBulkSignEvent, this, ID_BULK_SIGN);

    Bind(wxEVT_TIMER, &MyApp::OnPrivacyTimer, this, privacyTimer.GetId());
    Bind(wxEVT_TIMER, &MyApp::OnUpdateTimer, this, updateTimer.GetId());
    scheduleUpdateCheck();

    Bind(wxEVT_MENU, &MyApp::OnMyExitCommand, this, wxID_EXIT);
    Bind(wxEVT_MENU, &MyApp::OnAbout, this, wxID_ABOUT);
    Bind(wxEVT_MENU, &MyApp::OnSettings, this, wxID_PREFERENCES);
    // The settings dialog tells when privacy mode changed, whoever opened it.
    SettingsDialog::SetPrivacyModeListener([this](bool enabled) {
        if (enabled) {
            startPrivacyTimer();
        } else {
            stopPrivacyTimer();
        }
    });
    return true;
}

int MyApp::OnExit() {
    log("Vantu shutting down", LogLevel::WARNING);
    privacyTimer.Stop();
    updateTimer.Stop();
    SettingsDialog::SetPrivacyModeListener(nullptr);  // it calls this object
    // Workers use the card manager, the transport and the logger: those stay while one runs.
    const bool workersDone = tavo::ui::waitForWorkers(kWorkerExitWait);
    if (!workersDone) {
        log("Shutting down with " + std::to_string(tavo::ui::runningWorkers()) +
                " worker threads still running; the card manager and the transport are left to them",
            LogLevel::ERROR);
    }
    if (observing) {
        CardMgr::instance().removeObserver(this);
    }
    if (workersDone) {
        CardMgr::instance().stop();
    }
    CertCache::instance().clear();
    if (workersDone) {
        http_cleanup();
    }
    checker.reset();
    FileLogger::instance().shutdown();
    signals.reset();
    if (!workersDone) {
        // Process-wide objects must not be destroyed under a running worker.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

void MyApp::OnMyExitCommand(wxCommandEvent&) {
    if (exiting) {
        return;
    }
    exiting = true;
    stopForExit();
    infoDlg.close();
    endModalChain();
}

void MyApp::stopForExit() {
    modalDialogs.refuseNew();
    http_stop_all();
}

// The innermost modal dialog is ended first; its loop unwinds (with the flow that ran it) before the
// next one is ended, and the frame closes once none runs.
void MyApp::endModalChain() {
    wxDialog* innermost = modalDialogs.innermost();
    if (innermost == nullptr) {
        closeFrameAndExit();
        return;
    }
    modalDialogs.cancel(*innermost, [this] { CallAfter(&MyApp::endModalChain); });
}

void MyApp::closeFrameAndExit() {
    if (frame != nullptr) {
        frame->Close(true);
        frame = nullptr;
    }
    ExitMainLoop();
}

void MyApp::OnAbout(wxCommandEvent&) {
    wxAboutDialogInfo info;
    info.SetName(kAppName);
    info.SetVersion(kAppVersion);
    info.SetDescription(wxGetTranslation("Platform: ", "internat") + wxGetOsDescription());
    infoDlg.show<wxGenericAboutDialog>(info, frame);
}

// The privacy timer follows the dialog's saves through its listener (set at start-up).
void MyApp::OnSettings(wxCommandEvent&) {
    try {
        SettingsDialog dialog(frame, callerWindow);
        dialog.ShowModal();
    } catch (...) {
        reportFailure();
    }
}

void MyApp::startPrivacyTimer() {
    privacyTimer.Stop();
    if (isPrivacyEnabled() && CertCache::instance().walletSigningCertificate()) {
        privacyTimer.StartOnce(static_cast<int>(privacyDelay.count()));
    }
}

void MyApp::stopPrivacyTimer() { privacyTimer.Stop(); }

void MyApp::OnPrivacyTimer(wxTimerEvent&) {
    try {
        if (isPrivacyEnabled()) {
            clearWalletSession();
        }
    } catch (...) {
        reportFailure();
    }
}

// Every wallet-issued certificate goes, not only the newest one; each is its own cache key.
void MyApp::clearWalletSession() {
    CertCache& cache = CertCache::instance();
    for (auto wallet = cache.walletSigningCertificate(); wallet;) {
        cache.removeCertificate(wallet);
        auto next = cache.walletSigningCertificate();
        if (next && next->equals(wallet)) {
            break;  // the cache kept it: stop rather than spin
        }
        wallet = std::move(next);
    }
    stopPrivacyTimer();
}

std::chrono::milliseconds untilUpdateCheck(const wxDateTime& now) {
    wxDateTime target = now;
    target.SetHour(9).SetMinute(0).SetSecond(0).SetMillisecond(0);
    wxLongLong difference = (target - now).GetMilliseconds();
    if (now >= target) {
        difference += 86400000;
    }
    return std::chrono::milliseconds(std::max<long long>(difference.GetValue(), 1000));
}

void MyApp::scheduleUpdateCheck() {
    updateTimer.StartOnce(static_cast<int>(untilUpdateCheck(wxDateTime::UNow()).count()));
}

void MyApp::OnUpdateTimer(wxTimerEvent&) {
    try {
        checkForUpdate();
    } catch (const UserCancelledException&) {
        log(terminationRequested ? "Daily update check stopped for the exit" : "Daily update check opened web page",
            LogLevel::WARNING);
    } catch (const std::exception& e) {
        log(std::string("Daily update check failed: ") + e.what(), LogLevel::ERROR);
    }
    scheduleUpdateCheck();
}
