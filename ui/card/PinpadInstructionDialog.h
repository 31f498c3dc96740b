#pragma once

#include <memory>
#include <string>

#include "ui/card/WorkerPinDialog.h"

class TavoCertificate;
class wxStaticText;

// Shown while the card signs on a reader with a PIN pad: the PIN is typed on the reader. A worker
// thread runs the signature from ShowModal on and keeps asking the reader after wrong PINs and
// failures, with the dialog saying why. Ends with wxID_OK (signature set) or wxID_CANCEL (cancelled
// on the reader, card gone, window closed); its countdown only says that the reader is not responding.
class PinpadInstructionDialog : public WorkerPinDialog {
public:
    static constexpr int ID_HEADING = 8400;
    static constexpr int ID_INSTRUCTION = 8401;
    static constexpr int ID_NOTICE = 8402;
    static constexpr int ID_COUNTDOWN = 8404;

    // Failures without a message retried quietly, 100 ms apart, over the worker's whole life.
    static constexpr int kQuietRetries = 3;

    PinpadInstructionDialog(wxWindow* parent, const wxString& title, const wxString& text,
                            const std::string& hashToSign, std::shared_ptr<const TavoCertificate> cert,
                            tavo::platform::WindowHandle callerWindow, const wxString& displayName,
                            const wxSize& size);
    ~PinpadInstructionDialog() override;

    int ShowModal() override;
    const std::string& GetSignature() const { return signature; }

protected:
    void OnCountdownExpired() override;

private:
    // The worker: one PIN-pad signature after another until one ends the dialog or the dialog ended.
    static void RunPinpadOperation(std::shared_ptr<Link> link, std::string hash,
                                   std::shared_ptr<const TavoCertificate> cert);

    // Deferred updates, on the GUI thread.
    void ShowRetry(const wxString& message);
    void ShowReaderFailure(const wxString& message);
    void Finish(int code, std::string cardSignature);

    void SetWrapped(wxStaticText* label, const wxString& text);
    void OnCloseRequest(wxCloseEvent& event);

    std::string hashToSign;
    std::shared_ptr<const TavoCertificate> cert;
    std::string signature;
    bool expiryShown = false;
    wxStaticText* headingText = nullptr;
    wxStaticText* instructionText = nullptr;
    wxStaticText* noticeText = nullptr;
    wxStaticText* countdownLabel = nullptr;
    wxSizer* countdownRow = nullptr;
};
