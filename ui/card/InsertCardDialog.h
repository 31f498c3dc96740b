#pragma once

#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "ui/common/PopupDialog.h"

class TavoCertificate;
class RoundedPanel;
class my_wxButton;
class wxHyperlinkCtrl;
class wxStaticBitmap;
class wxStaticText;

// Asks for an eID card when a flow needs one and none is known. It follows the card manager: while an
// inserted card is read its controls and close box are disabled, and it ends with wxID_OK once a card's
// certificate was read (the first such card wins). A read that fails, the removal of the card, or a
// read that never comes (a card that is no eID sends nothing more) enables it again. Skip and the
// close request end it with wxID_CANCEL. While it is shown and the card manager could not start (PC/SC
// not answering yet), it tries the start again every kStartRetry.
class InsertCardDialog : public PopupDialog {
public:
    static constexpr int ID_TITLE = 7900;
    static constexpr int ID_SUBTITLE = 7901;
    static constexpr int ID_INFO = 7902;
    static constexpr int ID_READER_LINK = 7903;
    static constexpr int ID_SKIP_LABEL = 7904;
    static constexpr int ID_SKIP = 7905;

    // How long a read may take before the dialog gives up waiting for it.
    static constexpr std::chrono::milliseconds kReadWait{5000};
    static constexpr std::chrono::milliseconds kStartRetry{1000};

    InsertCardDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, bool offerSkip,
                     std::chrono::milliseconds readWait = kReadWait);
    ~InsertCardDialog() override;

    // The recognised card's certificate after wxID_OK.
    std::shared_ptr<const TavoCertificate> GetCertificate() const { return certificate; }
    // The page about card readers that the link and its icon open.
    static wxString HelpUrl();

    void OnCardInserted(uint64_t readerId) override;
    void OnCardRecognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override;
    void OnCardReadFailed(uint64_t readerId) override;
    void OnCardRemoved(uint64_t readerId) override;
    void OnCardEjected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override;

private:
    void CreateControls();
    void CreateLayout();
    // The client area becomes the content's minimum size, within the display.
    void FitToContent();
    void BindEvents();
    // Back to waiting for a card: controls and close box enabled.
    void StopWaitingForRead();
    void OnDragStart(wxMouseEvent& event);
    void OnDragMove(wxMouseEvent& event);
    void OnDragEnd(wxMouseEvent& event);

    wxStaticBitmap* cardImage = nullptr;
    wxStaticText* titleLabel = nullptr;
    wxStaticText* subtitleLabel = nullptr;
    RoundedPanel* cardPanel = nullptr;
    wxStaticText* infoLabel = nullptr;
    wxHyperlinkCtrl* readerLink = nullptr;
    wxStaticBitmap* linkIcon = nullptr;
    wxPanel* skipPanel = nullptr;
    wxStaticText* skipLabel = nullptr;
    my_wxButton* skipButton = nullptr;
    bool dragging = false;
    wxPoint dragStart;
    std::shared_ptr<const TavoCertificate> certificate;
    bool offerSkip;
    // An inserted card is being read; the controls are disabled meanwhile.
    bool waitingForRead = false;
    wxTimer readTimer;
    std::chrono::milliseconds readWait;
    wxTimer startTimer;
};
