/*
 * Shows the dialog where the user picks a sign-in method, Veyla or eID, for the signing
 * certificate; mode chooses its title. The constructor creates every control, lays them out in one
 * column, hands the title and descriptive texts to NameBy and DescribeBy, and then binds handlers.
 * A press on an available card goes to Choose, which stores the method in result and ends the
 * modal loop with wxID_OK. Settings opens a nested dialog. Done, Use existing certificate and the
 * close box all choose Ask and end with wxID_CANCEL.
 */
#include "ui/flows/ChoiceDialog.h"

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "core/resource_helper.h"
#include "ui/common/TextLayout.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/ChoiceCardPanel.h"
#include "ui/flows/ServiceWebPages.h"
#include "ui/flows/SettingsDialog.h"
#include "ui/flows/WordFlow.h"

namespace {

const wxColour kBackground(250, 250, 250);
const wxColour kBlack(0, 0, 0);
const wxColour kGrey(70, 70, 70);
const wxColour kSeparator(220, 220, 220);
const wxColour kWalletBackground(15, 108, 189);
const wxColour kWalletHover(12, 96, 168);
const wxColour kWalletBorder(9, 80, 145);
const wxColour kWhite(255, 255, 255);
const wxColour kEidHover(245, 248, 255);
const wxColour kEidBorder(190, 205, 225);
const wxColour kEidText(15, 108, 189);

// Every visible string goes through the internat translation domain.
wxString tr(const char* text) { return wxGetTranslation(text, "internat"); }

wxStaticText* makeText(wxWindow* parent, wxWindowID id, const wxString& text, int pointSize, int weight,
                       const wxColour* colour) {
    auto* label = new wxStaticText(parent, id, text);
    wxFont font = label->GetFont();
    font.SetPointSize(pointSize);
    // A weight of 0 keeps the font's own weight, and a null colour keeps the label's own
    // foreground colour.
    if (weight != 0) {
        font.SetNumericWeight(weight);
    }
    label->SetFont(font);
    if (colour != nullptr) {
        label->SetForegroundColour(*colour);
    }
    return label;
}

my_wxButton* makeButton(wxWindow* parent, wxWindowID id, const wxString& label) {
    auto* button = new my_wxButton(parent, id, label);
    wxFont font = button->GetFont();
    font.SetPointSize(11);
    font.SetNumericWeight(600);
    button->SetFont(font);
    button->SetVariant(ButtonVariant::Secondary);
    button->SetMinSize(wxSize(-1, button->FromDIP(40)));
    return button;
}

// Modes 0 and 1 each have their own title; any other value gives the start-signing title.
wxString titleFor(int mode) {
    if (mode == 0) {
        return tr("Account information");
    }
    if (mode == 1) {
        return tr("Create signing certificate");
    }
    return tr("Start digital signing");
}

}  // namespace

// Returns wxNullBitmap when the resource cannot be loaded, and the unscaled bitmap when it cannot
// be turned into an image. Otherwise the picture is rescaled to sizeDip converted for the window's
// display, so 24x24 becomes 48x48 at 200% scaling.
wxBitmap LoadScaledPng(const wxWindow* window, int resourceId, const wxString& fallbackPath, const wxSize& sizeDip) {
    const wxBitmap bitmap = LoadPngImage(resourceId, fallbackPath);
    if (!bitmap.IsOk()) {
        return wxNullBitmap;
    }
    wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) {
        return bitmap;
    }
    const wxSize size = window->FromDIP(sizeDip);
    return wxBitmap(image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
}

// The close box goes through OnClose, which does not skip the event, so the dialog ends as a
// cancel instead of being destroyed.
wxBEGIN_EVENT_TABLE(ChoiceDialog, PopupDialog)
    EVT_CLOSE(ChoiceDialog::OnClose)
wxEND_EVENT_TABLE()

ChoiceDialog::ChoiceDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, int mode,
                           bool fromSigningTool, bool walletAvailable, bool eidAvailable)
    : PopupDialog(parent, callerWindow, wxSize(960, 760), "Tavo App"),
      mode(mode),
      fromSigningTool(fromSigningTool),
      walletAvailable(walletAvailable),
      eidAvailable(eidAvailable) {
    SetBackgroundColour(kBackground);
    contentPanel->SetBackgroundColour(kBackground);
    CreateControls();
    LayoutControls();
    NameBy({titleLabel});
    DescribeBy({subtitleLabel, descriptionLabel, howToHeading, firstHintLines, ShownText::OneText(existingCertificateHint),
                ShownText::OneText(settingsHint), ShownText::OneText(linkLine)});
    BindEvents();
}

ChoiceDialog::~ChoiceDialog() = default;

void ChoiceDialog::CreateControls() {
    wxWindow* panel = contentPanel;
    titleLabel = makeText(panel, ID_CHOICE_TITLE, titleFor(mode), 22, 600, &kBlack);
    subtitleLabel = makeText(panel, wxID_ANY, tr("Sign your documents with a Veldria-backed proof of legal validity."),
                             16, 600, &kBlack);
    // The wrap widths go through FromDIP, so they grow with the display scaling.
    subtitleLabel->Wrap(FromDIP(840));
    descriptionLabel = makeText(panel, wxID_ANY,
                                tr("The TavoSign app is the official platform for secure, legally binding digital "
                                   "signatures, backed by the Veldrian government."),
                                13, 0, nullptr);
    descriptionLabel->Wrap(FromDIP(860));
    separator = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)), wxBORDER_NONE);
    separator->SetBackgroundColour(kSeparator);
    howToHeading = makeText(panel, wxID_ANY, tr("How to use the TavoSign app"), 16, 600, &kBlack);

    const wxBitmap check = LoadScaledPng(this, 1120, "resources/check-circle.png", wxSize(24, 24));
    firstCheck = new wxStaticBitmap(panel, wxID_ANY, check);
    secondCheck = new wxStaticBitmap(panel, wxID_ANY, check);
    CreateWrappedText(tr("Use your Veyla or eID card to authenticate and receive a remote signing certificate"),
                      FromDIP(790), 13, false, panel, firstHintLines);
    for (wxStaticText* line : firstHintLines) {
        line->SetForegroundColour(kGrey);
    }
    // Only a dialog opened from a signing tool gets the third check and the hint about the
    // existing-certificate button; that hint uses the same label as the button.
    if (fromSigningTool) {
        thirdCheck = new wxStaticBitmap(panel, wxID_ANY, check);
        existingCertificateHint = CreateHintText(
            panel, tr("Use the %s button in the bottom right to ignore this step and use an existing signing certificate"),
            tr("Use existing certificate"), 790);
    }
    settingsHint = CreateHintText(panel,
                                  tr("Use the %s button in the bottom left if you never want to see this screen again "
                                     "when using your signing tool of choice"),
                                  tr("Settings"), 790);

    const wxString unavailable = tr("(temporarily unavailable)");
    // An available method gets an empty note, so its card shows the title alone; an unavailable
    // one shows the red unavailable note.
    walletCard = new ChoiceCardPanel(panel, ID_CHOICE_WALLET,
                                     LoadScaledPng(this, 1121, "resources/Veyla.png", wxSize(34, 34)), tr("Use Veyla"),
                                     walletAvailable ? wxString() : unavailable, kWalletBackground, kWalletHover,
                                     kWalletBorder, kWhite);
    eidCard = new ChoiceCardPanel(panel, ID_CHOICE_EID,
                                  LoadScaledPng(this, 106, "resources/eID-reader.png", wxSize(34, 34)), tr("Use eID"),
                                  eidAvailable ? wxString() : unavailable, kWhite, kEidHover, kEidBorder, kEidText);

    linkLine = CreateLinkLine(
        panel,
        ParseLinkMarkup(tr("By continuing with Veyla or eID, you agree to our [[terms and conditions]] and [[privacy "
                           "notice]]")),
        {kUserConditionsUrl, kPrivacyStatementUrl}, 860);

    settingsButton = makeButton(panel, ID_CHOICE_SETTINGS, tr("Settings"));
    // The right-hand button offers the existing certificate when a signing tool opened the dialog,
    // and is a plain Done otherwise; both end the dialog as a cancel.
    leaveButton = fromSigningTool ? makeButton(panel, ID_CHOICE_USE_EXISTING, tr("Use existing certificate"))
                                  : makeButton(panel, ID_CHOICE_DONE, tr("Done"));

    for (auto [card, available] : {std::pair{walletCard, walletAvailable}, std::pair{eidCard, eidAvailable}}) {
        // A disabled card also gets the arrow cursor in place of the hand its constructor set.
        card->Enable(available);
        card->SetCursor(wxCursor(available ? wxCURSOR_HAND : wxCURSOR_ARROW));
        card->SetHovered(false);
    }
}

void ChoiceDialog::LayoutControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int side = FromDIP(28);
    sizer->AddSpacer(14);
    sizer->Add(titleLabel, 0, wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(24));
    sizer->Add(subtitleLabel, 0, wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(10));
    sizer->Add(descriptionLabel, 0, wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(18));
    sizer->Add(separator, 0, wxEXPAND | wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(18));
    sizer->Add(howToHeading, 0, wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(14));

    // Two columns: the check icons, then the hint texts in the growable column, which takes the
    // rest of the width.
    auto* grid = new wxFlexGridSizer(2, FromDIP(10), FromDIP(12));
    grid->AddGrowableCol(1);
    auto* firstHint = new wxBoxSizer(wxVERTICAL);
    for (wxStaticText* line : firstHintLines) {
        // Every line after the first gets a 2-DIP top border.
        firstHint->Add(line, 0, firstHint->IsEmpty() ? 0 : wxTOP, FromDIP(2));
    }
    grid->Add(firstCheck);
    grid->Add(firstHint, 1, wxEXPAND);
    // The existing-certificate row sits between the first hint and the settings hint.
    if (fromSigningTool) {
        grid->Add(thirdCheck);
        grid->Add(existingCertificateHint, 1, wxEXPAND);
    }
    grid->Add(secondCheck);
    grid->Add(settingsHint, 1, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, side);

    sizer->AddSpacer(FromDIP(24));
    sizer->Add(walletCard, 0, wxEXPAND | wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(12));
    sizer->Add(eidCard, 0, wxEXPAND | wxLEFT | wxRIGHT, side);
    sizer->AddSpacer(FromDIP(14));
    sizer->Add(linkLine, 0, wxEXPAND | wxLEFT | wxRIGHT, side);
    sizer->AddStretchSpacer();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(settingsButton, 0, wxALIGN_CENTER_VERTICAL);
    buttons->AddStretchSpacer();
    buttons->Add(leaveButton, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(16));
    contentPanel->SetSizer(sizer);
}

void ChoiceDialog::BindEvents() {
    BindCard(walletCard, walletHovered, walletAvailable, AuthenticationMethod::Wallet);
    BindCard(eidCard, eidHovered, eidAvailable, AuthenticationMethod::Eid);
    settingsButton->Bind(wxEVT_BUTTON, &ChoiceDialog::OnSettings, this);
    leaveButton->Bind(wxEVT_BUTTON, &ChoiceDialog::OnLeave, this);
}

void ChoiceDialog::BindCard(ChoiceCardPanel* card, bool& hoveredFlag, bool available, AuthenticationMethod method) {
    // hoveredFlag refers to the dialog's own member, which lives as long as the card. The flag
    // keeps repeated enter or leave events from repainting again, and Skip passes the mouse events
    // on to other handlers.
    card->Bind(wxEVT_ENTER_WINDOW, [card, &hoveredFlag](wxMouseEvent& event) {
        if (!hoveredFlag) {
            hoveredFlag = true;
            card->SetHovered(true);
        }
        event.Skip();
    });
    card->Bind(wxEVT_LEAVE_WINDOW, [card, &hoveredFlag](wxMouseEvent& event) {
        if (hoveredFlag) {
            hoveredFlag = false;
            card->SetHovered(false);
        }
        event.Skip();
    });
    // available is captured when the handler is bound, so a card that was unavailable never
    // chooses, even if a press event still reaches it.
    card->Bind(wxEVT_BUTTON, [this, available, method](wxCommandEvent&) {
        if (available) {
            Choose(method);
        }
    });
}

void ChoiceDialog::Choose(AuthenticationMethod method) {
    result = method;
    // Ask is what Done, the existing-certificate button and the close box pass, and it ends as a
    // cancel; a method from a card ends as OK.
    EndModal(method == AuthenticationMethod::Ask ? wxID_CANCEL : wxID_OK);
}

void ChoiceDialog::OnSettings(wxCommandEvent&) {
    // The choice stays as it is: the methods on offer are not read again.
    SettingsDialog settings(this, 0);
    // The settings dialog runs modally over this one and is destroyed when the handler returns.
    settings.ShowModal();
}

void ChoiceDialog::OnLeave(wxCommandEvent&) { Choose(AuthenticationMethod::Ask); }

void ChoiceDialog::OnClose(wxCloseEvent&) { Choose(AuthenticationMethod::Ask); }
