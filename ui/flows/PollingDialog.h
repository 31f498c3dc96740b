#pragma once

#include <wx/bitmap.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/AppLanguage.h"
#include "backend/SignHashData.h"
#include "backend/auth_calls.h"
#include "core/AuthSession.h"
#include "ui/common/DialogWorkerLink.h"
#include "ui/common/PopupDialog.h"
#include "ui/flows/WalletPollEngine.h"

class RoundedPanel;
class my_wxButton;

// Control and timer identifiers of the wallet dialog.
enum : int {
    ID_POLLING_TITLE = 8700,
    ID_POLLING_SUBTITLE = 8701,
    ID_POLLING_SCAN_TEXT = 8702,
    ID_POLLING_STATUS = 8703,
    ID_POLLING_SECURITY_HEADING = 8704,
    ID_POLLING_CODE = 8705,
    ID_POLLING_REFRESH = 8706,
    ID_POLLING_CANCEL = 8707,
    // Shown in place of a QR picture that could not be read.
    ID_POLLING_QR_ERROR = 8708,
    ID_POLLING_COUNTDOWN_TIMER = 6320,
};

// The modal dialog in which the user confirms a sign-in, a hash signature or the agreement's signature
// with the Veyla wallet app: a QR code to scan with its countdown, a hint while the app is in use, an
// expired state with a refresh, and, when documents are signed, the verification code to compare with
// the phone's. Its poll thread runs the operation at the service; results reach the dialog on the GUI
// thread only.
//
// End codes: wxID_OK (5100) the operation is done; wxID_CANCEL (5101) the user cancelled or closed it;
// wxID_ABORT (5115) it failed, and RethrowPollingError raises the failure.
class PollingDialog : public PopupDialog {
public:
    enum DisplayMode : int { CompleteInApp = 0, QrCode = 1, Expired = 2 };
    using WalletPollingSession = tavo::ui::WalletPollingSession;

    // Wallet sign-in.
    PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow);
    // Signing of documents' hashes within the wallet session sessionId.
    PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, const std::string& sessionId,
                  const std::vector<SignHashData>& documents);
    // Signing of the subscriber agreement in language; the dialog has no caller window.
    PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, const std::string& authSessionId,
                  const std::string& pdfName, AppLanguage language);
    ~PollingDialog() override;

    int ShowModal() override;

    // Results, read after ShowModal: the sign-in's session, the hash signatures in the service's order,
    // whether the app had scanned the code.
    std::shared_ptr<AuthSession> GetSession() const { return session; }
    const std::vector<std::string>& GetSignatures() const { return signatures; }
    bool WasScanned() const { return pollEngine.scanned(); }
    // After wxID_ABORT: raises the poll thread's failure as it was thrown; returns when there is none.
    void RethrowPollingError() const { pollEngine.rethrowError(); }

    DisplayMode GetDisplayMode() const { return displayMode; }
    // One result of the poll session, on the GUI thread.
    void OnPollResult(const WalletPollResult& result);

private:
    PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, int purpose,
                  std::vector<SignHashData> documents);

    void CreateControls();
    void LayoutControls();
    void SetDisplayMode(DisplayMode mode);
    void UpdateCountdownTimer();
    void UpdateCountdownText();
    void RefreshQrImage();
    void RelayoutTexts();
    bool RestartPolling();
    void StartPollingThread();
    void StopPolling();
    tavo::ui::WalletPollEngine::Sink MakeSink();
    void OnPollEvent(const tavo::ui::WalletPollEngine::Event& event);
    void EndOrClose(int code);

    void OnCountdownTick(wxTimerEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);

    // Opens a poll session at the service whose success step is success.
    static WalletPollingSession OpenPollSession(const std::string& pollSessionId, std::function<void()> success,
                                                std::optional<std::vector<SignHashData>> documents = std::nullopt);

    wxBitmap qrBitmap;
    wxBitmap walletPicture;
    int remainingSeconds = 0;
    wxTimer countdownTimer;
    int purpose;
    DisplayMode displayMode = CompleteInApp;
    std::vector<SignHashData> documents;
    wxString subtitleText;
    wxString scanText;
    wxString statusText;
    std::string qrBytes;
    // The last QR picture received could not be read and none is shown.
    bool qrUnreadable = false;
    // Written by the success step on the poll thread; read after the thread is joined.
    std::shared_ptr<AuthSession> session;
    std::vector<std::string> signatures;
    bool modeSet = false;

    wxStaticBitmap* headerIcon = nullptr;
    wxStaticText* titleLabel = nullptr;
    wxStaticText* subtitleLabel = nullptr;
    RoundedPanel* qrPanel = nullptr;
    wxStaticBitmap* qrImage = nullptr;
    wxStaticText* qrErrorLabel = nullptr;
    wxStaticText* scanLabel = nullptr;
    wxStaticText* statusLabel = nullptr;
    wxStaticText* securityHeading = nullptr;
    wxStaticText* instructionLabel = nullptr;
    wxStaticText* approveNote = nullptr;
    RoundedPanel* codePanel = nullptr;
    wxStaticText* codeLabel = nullptr;
    my_wxButton* refreshButton = nullptr;
    my_wxButton* cancelButton = nullptr;

    // Declared last: destroyed first, so its thread is gone before the fields its steps write.
    std::shared_ptr<DialogWorkerLink<PollingDialog>> link;
    tavo::ui::WalletPollEngine pollEngine;

    wxDECLARE_EVENT_TABLE();
};
