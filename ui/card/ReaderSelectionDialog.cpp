/*
 * Lets the user pick one certificate from a scrolled list of card panels and returns it through
 * selected. The constructor lays out the heading, the list, a footer with a refresh button and,
 * when offerSkip is set, a Continue row; BuildCardPanels then adds one panel per entry of
 * certificates. Each Select button carries its list position as client data, which OnSelect maps
 * back into certificates before ending with wxID_OK. OnRefresh replaces certificates from the card
 * manager and rebuilds every panel, so positions and control IDs start again from the first card.
 */
#include "ui/card/ReaderSelectionDialog.h"

#include <wx/clntdata.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "card/CardMgr.h"
#include "card/TavoCertificate.h"
#include "core/resource_helper.h"
#include "platform/desktop/ToolkitDialog.h"
#include "platform/system/LocalTime.h"
#include "ui/common/AccessibleName.h"
#include "ui/common/LabelText.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/TextLayout.h"
#include "ui/common/my_wxButton.h"

namespace {

wxFont font(int points, int weight) { return wxFont(wxFontInfo(points).Weight(weight)); }

const wxColour kPanelGrey(240, 240, 240);
const wxColour kLine(220, 220, 220);

// The position of a card's "Select certificate" button.
class CardPosition : public wxClientData {
public:
    explicit CardPosition(size_t position) : position(position) {}
    const size_t position;
};

// This is the shared look of the Refresh and Continue buttons.
my_wxButton* secondaryButton(wxWindow* parent, int id, const wxString& label) {
    auto* button = new my_wxButton(parent, id, label);
    button->SetVariant(ButtonVariant::Secondary);
    button->SetFont(font(12, 700));
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    return button;
}

// A flat panel in the line colour serves as the line. The caller's size sets its thickness, and a
// width of -1 is left to the sizer's wxEXPAND.
wxPanel* separator(wxWindow* parent, const wxSize& size) {
    auto* line = new wxPanel(parent, wxID_ANY, wxDefaultPosition, size, wxBORDER_NONE);
    line->SetBackgroundColour(kLine);
    return line;
}

}  // namespace

// tm_mon counts from 0 and tm_year from 1900, hence the +1 and the +1900, so tm_mon 0 prints as
// 01. Day and month are padded to two digits; the year is not.
wxString formatDate(time_t moment) {
    const auto local = tavo::platform::tryLocalTime(moment);
    if (!local) {
        return wxGetTranslation("Invalid date", "internat");
    }
    return wxString::Format("%02d/%02d/%d", local->tm_mday, local->tm_mon + 1, local->tm_year + 1900);
}

// Every close request goes to OnCloseWindow.
wxBEGIN_EVENT_TABLE(ReaderSelectionDialog, PopupDialog)
    EVT_CLOSE(ReaderSelectionDialog::OnCloseWindow)
wxEND_EVENT_TABLE()

ReaderSelectionDialog::ReaderSelectionDialog(wxWindow* parent,
                                             const std::vector<std::shared_ptr<const TavoCertificate>>& certificates,
                                             tavo::platform::WindowHandle callerWindow, bool offerSkip)
    : PopupDialog(parent, callerWindow, wxSize(980, 650), "Tavo App"),
      certificates(certificates),
      offerSkip(offerSkip) {
    wxWindow* area = GetContentPanel();

    auto* heading = new wxStaticText(area, ID_HEADING, wxGetTranslation("Select connected ID login with", "internat"));
    heading->SetFont(font(26, 500));
    // Wrap widths are in DIPs and a little under the window's 980 width, so the texts break
    // instead of widening it.
    heading->Wrap(FromDIP(930));
    auto* subheading = new wxStaticText(
        area, ID_SUBHEADING,
        wxGetTranslation(
            "You have multiple card readers connected, choose the personnal ID card that you want to log in.",
            "internat"));
    subheading->SetFont(font(13, 400));
    subheading->Wrap(FromDIP(920));

    // The list scrolls vertically only: SetScrollRate(0, 20) moves 20 pixels per step and never
    // horizontally.
    cardList = new wxScrolledWindow(area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_NONE);
    cardList->SetBackgroundColour(wxColour(255, 255, 255));
    cardList->SetScrollRate(0, 20);
    tavo::platform::keepScrollBarsVisible(cardList->GetHandle());  // a card cut at the bottom shows that more follow
    cardListSizer = new wxBoxSizer(wxVERTICAL);
    cardList->SetSizer(cardListSizer);
    BuildCardPanels();

    auto* footer = new wxPanel(area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    footer->SetBackgroundColour(kPanelGrey);
    auto* footerRow = new wxBoxSizer(wxHORIZONTAL);
    footerRow->Add(new wxStaticBitmap(footer, wxID_ANY, LoadPngImage(1119, "resources/information.png")), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(10));
    auto* footerTexts = new wxBoxSizer(wxVERTICAL);
    auto* footerTitle =
        new wxStaticText(footer, ID_FOOTER_TITLE, wxGetTranslation("Are some cards not showing?", "internat"));
    footerTitle->SetFont(font(10, 700));
    footerTexts->Add(footerTitle, 0, wxBOTTOM, FromDIP(3));
    auto* footerText = new wxStaticText(
        footer, ID_FOOTER_TEXT,
        wxGetTranslation("Refresh this view to receive the latest selection of cards connected to your device",
                         "internat"));
    footerText->SetFont(font(10, 400));
    footerTexts->Add(footerText);
    footerRow->Add(footerTexts, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
    footerRow->AddStretchSpacer();
    auto* refresh = secondaryButton(footer, ID_REFRESH, wxGetTranslation("Refresh view", "internat"));
    footerRow->Add(refresh, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(10));
    footer->SetSizer(footerRow);

    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(heading, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxTOP, FromDIP(20));  // the top: clear of the window's edge
    root->Add(subheading, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(20));
    // With proportion 1, the card list takes whatever height the fixed rows leave.
    root->Add(cardList, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(20));
    root->Add(separator(area, wxSize(-1, FromDIP(1))), 0, wxEXPAND);
    root->Add(footer, 0, wxEXPAND);
    // These are the texts that describe the dialog; the skip text joins them when that row exists.
    std::vector<ShownText> described{subheading, cardList, footer};

    if (offerSkip) {
        auto* skipPanel = new wxPanel(area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
        skipPanel->SetBackgroundColour(kPanelGrey);
        auto* skipRow = new wxBoxSizer(wxHORIZONTAL);
        auto* skipText = new wxStaticText(
            skipPanel, ID_SKIP_TEXT, wxGetTranslation("If you don't need a remote signing Certificate now", "internat"));
        skipText->SetFont(font(11, 700));
        skipRow->Add(skipText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(10));
        skipRow->AddStretchSpacer();
        auto* continueButton = secondaryButton(skipPanel, ID_CONTINUE, wxGetTranslation("Continue", "internat"));
        skipRow->Add(continueButton, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, FromDIP(10));
        skipPanel->SetSizer(skipRow);
        root->Add(separator(area, wxSize(-1, FromDIP(1))), 0, wxEXPAND);
        root->Add(skipPanel, 0, wxEXPAND);
        described.emplace_back(skipText);
        // Continue ends the dialog like a close does, with wxID_CANCEL and no selection.
        continueButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    }
    area->SetSizer(root);
    area->Layout();
    // FitInside runs after the layout, so the list's virtual size covers all panels and the
    // scrollbar range matches.
    cardList->FitInside();
    NameBy({heading});
    DescribeBy(std::move(described));

    refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
}

ReaderSelectionDialog::~ReaderSelectionDialog() {
    selected.reset();
    certificates.clear();
}

void ReaderSelectionDialog::OnCloseWindow(wxCloseEvent&) { EndModal(wxID_CANCEL); }

void ReaderSelectionDialog::BuildCardPanels() {
    // A panel's position is its index in certificates, which OnSelect relies on.
    for (size_t position = 0; position < certificates.size(); ++position) {
        AddCardPanel(position);
    }
    // The list is laid out once after all panels are added, so the scrolled area's virtual height
    // includes them all.
    cardListSizer->Layout();
    cardList->FitInside();
}

void ReaderSelectionDialog::AddCardPanel(size_t position) {
    const TavoCertificate& cert = *certificates[position];
    // Example: position 2 gives a base of 8050 + 10·2 = 8070, so its name is 8071 and its Select
    // button 8074.
    const int base = ID_CARD_BASE + ID_CARD_STEP * static_cast<int>(position);

    auto* panel = new RoundedPanel(cardList, base, wxBORDER_NONE, 8.0);
    // The panel is at least 600 DIP wide; its height follows the content.
    panel->SetMinSize(wxSize(FromDIP(600), -1));
    panel->SetBackgroundColour(wxColour(255, 255, 255));
    panel->SetBorderColour(kLine);
    panel->Refresh();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(panel, wxID_ANY, LoadPngImage(119, "resources/card.png")), 0, wxALL, FromDIP(16));
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* name = new wxStaticText(panel, base + kCardName, LabelText(cert.subjectName));
    SetLabelFont(name, font(16, 600));
    column->Add(name, 0, wxBOTTOM, FromDIP(8));

    auto* numberRow = new wxBoxSizer(wxHORIZONTAL);
    auto* numberLabel = new wxStaticText(panel, wxID_ANY, wxGetTranslation("National number", "internat") + ": ");
    SetLabelFont(numberLabel, font(12, 400));
    auto* number = new wxStaticText(panel, base + kCardNationalNumber,
                                   LabelText(wxString::FromUTF8(cert.serialNumber)));
    SetLabelFont(number, font(12, 400));
    numberRow->Add(numberLabel, 0, wxALIGN_CENTER_VERTICAL);
    numberRow->Add(number, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(numberRow, 0, wxBOTTOM, FromDIP(8));

    auto* validityRow = new wxBoxSizer(wxHORIZONTAL);
    wxBitmap calendar = LoadPngImage(120, "resources/calendar.png");
    // The image is scaled to 16×16 only when it loaded; an invalid bitmap is passed on unchanged.
    if (calendar.IsOk()) {
        calendar = wxBitmap(calendar.ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH));
    }
    validityRow->Add(new wxStaticBitmap(panel, wxID_ANY, calendar), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    // Validity shows the notBefore and notAfter dates, each through formatDate, so either one may
    // read as the invalid-date text.
    auto* validity = new wxStaticText(
        panel, base + kCardValidity,
        wxString::Format("%s - %s", formatDate(static_cast<time_t>(cert.notBefore)),
                         formatDate(static_cast<time_t>(cert.notAfter))));
    SetLabelFont(validity, font(12, 400));
    validityRow->Add(validity, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(validityRow, 0, wxBOTTOM, FromDIP(12));

    column->Add(separator(panel, wxSize(-1, 1)), 0, wxEXPAND | wxBOTTOM, FromDIP(12));

    auto* select = new my_wxButton(panel, base + kCardSelect, wxGetTranslation("Select certificate", "internat"));
    select->SetVariant(ButtonVariant::Primary);
    select->SetFont(font(12, 700));
    select->SetCursor(wxCursor(wxCURSOR_HAND));
    // Every card's button has the same name; the holder and number tell them apart.
    SetAccessibleDescription(select, cert.subjectName + ", " + wxString::FromUTF8(cert.serialNumber));
    // The button owns this client data and deletes it along with itself; it is how OnSelect learns
    // which card was chosen.
    select->SetClientObject(new CardPosition(position));
    select->Bind(wxEVT_BUTTON, &ReaderSelectionDialog::OnSelect, this);
    column->Add(select);

    row->Add(column, 1, wxEXPAND | wxALL, FromDIP(16));
    panel->SetSizerAndFit(row);
    cardListSizer->Add(panel, 0, wxEXPAND | wxBOTTOM, FromDIP(16));
}

void ReaderSelectionDialog::OnSelect(wxCommandEvent& event) {
    // Events from anything but a button holding a CardPosition, or with a position past the end of
    // certificates, are ignored.
    auto* button = dynamic_cast<my_wxButton*>(event.GetEventObject());
    auto* position = button != nullptr ? dynamic_cast<CardPosition*>(button->GetClientObject()) : nullptr;
    if (position == nullptr || position->position >= certificates.size()) {
        return;
    }
    selected = certificates[position->position];
    // Replacing the client object deletes the CardPosition, so a second click on this button
    // before the modal loop ends finds none and does nothing.
    button->SetClientObject(nullptr);
    EndModal(wxID_OK);
}

void ReaderSelectionDialog::OnRefresh() {
    // The selection is left as it is; only the list is replaced.
    certificates = CardMgr::instance().certificates();
    // Clear(true) destroys the old panels and their buttons, together with their client data,
    // before the new ones reuse the same IDs.
    cardListSizer->Clear(true);
    BuildCardPanels();
    // Both layouts run, so the content panel and the dialog take up the new list.
    GetContentPanel()->Layout();
    Layout();
}
