#pragma once

#include <ctime>
#include <memory>
#include <vector>

#include "ui/common/PopupDialog.h"

class TavoCertificate;
class my_wxButton;
class wxBoxSizer;
class wxStaticText;

// The local date of a moment as dd/mm/yyyy; "Invalid date" when it has no local time.
wxString formatDate(time_t moment);

// Lets the user choose one of several recognised eID cards: one panel per card with a "Select
// certificate" button, a refresh that asks the card manager again, and optionally a way on without a
// card. Ends with wxID_OK (GetSelected set) or wxID_CANCEL.
class ReaderSelectionDialog : public PopupDialog {
public:
    static constexpr int ID_HEADING = 8000;
    static constexpr int ID_SUBHEADING = 8001;
    static constexpr int ID_FOOTER_TITLE = 8002;
    static constexpr int ID_FOOTER_TEXT = 8003;
    static constexpr int ID_REFRESH = 8004;
    static constexpr int ID_SKIP_TEXT = 8005;
    static constexpr int ID_CONTINUE = 8006;
    // The card at position k: its panel 8050 + 10k, name +1, national number +2, validity +3, button +4.
    static constexpr int ID_CARD_BASE = 8050;
    static constexpr int ID_CARD_STEP = 10;
    static constexpr int kCardName = 1;
    static constexpr int kCardNationalNumber = 2;
    static constexpr int kCardValidity = 3;
    static constexpr int kCardSelect = 4;

    ReaderSelectionDialog(wxWindow* parent, const std::vector<std::shared_ptr<const TavoCertificate>>& certificates,
                          tavo::platform::WindowHandle callerWindow, bool offerSkip);
    ~ReaderSelectionDialog() override;

    std::shared_ptr<const TavoCertificate> GetSelected() const { return selected; }

private:
    void BuildCardPanels();
    void AddCardPanel(size_t position);
    void OnSelect(wxCommandEvent& event);
    void OnRefresh();
    void OnCloseWindow(wxCloseEvent& event);

    std::vector<std::shared_ptr<const TavoCertificate>> certificates;
    std::shared_ptr<const TavoCertificate> selected;
    wxScrolledWindow* cardList = nullptr;
    wxBoxSizer* cardListSizer = nullptr;
    bool offerSkip;

    wxDECLARE_EVENT_TABLE();
};
