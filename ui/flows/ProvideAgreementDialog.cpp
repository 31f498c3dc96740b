/*
 * Builds the first onboarding step, in which the user opens the privacy notice and the terms
 * through link lines and ticks a consent box before confirming. The constructor runs
 * CreateControls, CreateLayout and BindEvents in that order, then names and describes the dialog
 * for screen readers from texts that exist by then. UpdateConsent ties the label's colour and the
 * confirm button's enabled state to the box. The modal loop ends with wxID_OK only from confirm
 * with the box ticked; the header's stop text and closing the window end it with wxID_CANCEL.
 */
#include "ui/flows/ProvideAgreementDialog.h"

#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include "core/resource_helper.h"
#include "ui/common/AccessibleName.h"
#include "ui/common/FontLook.h"
#include "ui/common/TextLayout.h"
#include "ui/flows/LinkOpener.h"
#include "ui/flows/OnboardingButtons.h"
#include "ui/flows/ServiceWebPages.h"

namespace {

// Control identifiers; the title and stop identifiers go to the step header, the others to this
// dialog's own controls.
constexpr int kTitleId = 7200;
constexpr int kStepHeadingId = 7201;
constexpr int kStopId = 7202;
constexpr int kConsentBoxId = 7203;
constexpr int kConsentLabelId = 7204;
constexpr int kConfirmId = 7205;

// kRule draws both the card's border and its dividing line; kGrey marks the consent label while
// the box is unticked.
const wxColour kWhite(255, 255, 255);
const wxColour kRule(200, 200, 200);
const wxColour kBlack(0, 0, 0);
const wxColour kGrey(128, 128, 128);
const wxColour kLink(15, 108, 189);

// One line of text whose "[[...]]" words link to url; the words move to the next line when the
// panel is too narrow. The words stand as in plain text; the focus ring runs in the frame's margin.
FocusRingFrame* createLinkLine(wxWindow* parent, const wxString& text, const wxString& url) {
    auto* panel = new FocusRingFrame(parent);
    // Its own: the words take none, so that the ring shows where it runs behind their edges.
    panel->SetOwnBackgroundColour(kWhite);
    auto* sizer = new wxWrapSizer(wxHORIZONTAL);
    std::vector<wxWindow*> links;
    wxString sentence;
    // The sentence gathers every segment's text, links included, so the panel can be read out as
    // the whole line.
    for (const TextSegment& segment : ParseLinkMarkup(text)) {
        sentence += segment.text;
        wxWindow* item = nullptr;
        // A marked segment becomes a link only when there is an address; with an empty url it
        // falls to the plain-text branch and reads as ordinary words.
        if (segment.isLink && !url.empty()) {
            // The generic control: the native one takes its colours from the theme.
            auto* link = new wxGenericHyperlinkCtrl(panel, wxID_ANY, segment.text, url, wxDefaultPosition,
                                                    wxDefaultSize, wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxBORDER_NONE);
            link->SetNormalColour(kLink);
            link->SetHoverColour(kLink);
            link->SetVisitedColour(kLink);
            link->SetBackgroundColour(kWhite);
            // The handler does not skip the event, so the click is handled only by OpenLink.
            link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { OpenLink(event.GetURL()); });
            ExposeHyperlink(link);
            item = link;
            links.push_back(link);
        } else {
            item = new wxStaticText(panel, wxID_ANY, segment.text);
            item->SetForegroundColour(kBlack);
        }
        // Links and plain words get the same 12-point look, so the line reads as one run of text.
        SetFontLook(item, 12);
        sizer->Add(item, 0, wxALIGN_CENTER_VERTICAL);
    }
    // Read as one sentence, not piece by piece; the link stays inside it.
    ExposeAsOneText(panel, sentence);
    panel->Hold(sizer, links);
    return panel;
}

}  // namespace

ProvideAgreementDialog::ProvideAgreementDialog(tavo::platform::WindowHandle caller)
    : PopupDialog(nullptr, caller, wxSize(800, 700), "Tavo App"),
      header(contentPanel, kTitleId, kStopId, wxGetTranslation("Create your signing certificate", "internat"),
             wxGetTranslation("Step 1 of 3: General terms and conditions", "internat"), 1) {
    // The order matters: the layout places and the bindings reach controls that CreateControls
    // must already have made.
    CreateControls();
    CreateLayout();
    BindEvents();
    NameBy({header.TitleText(), header.StepText()});
    // Each link line counts as one text, so its words and link are described as a single sentence.
    DescribeBy({stepHeading, introLines, cardHeading, ShownText::OneText(privacyLine), ShownText::OneText(termsLine),
                questionLines});
}

void ProvideAgreementDialog::CreateControls() {
    stepHeading = new wxStaticText(contentPanel, kStepHeadingId,
                                   wxGetTranslation("Step 1. Agree with the general terms and conditions", "internat"));
    SetFontLook(stepHeading, 16, 600);
    header.FitStepHeading(*stepHeading);
    CreateWrappedText(wxGetTranslation("In order to consult and use your personal information for creating a signing "
                                       "certificate, the Signing service needs your consent to retrieve this "
                                       "information from your eID card.",
                                       "internat"),
                      FromDIP(550), 12, false, contentPanel, introLines);

    consentCard = new RoundedPanel(contentPanel, wxID_ANY, wxTAB_TRAVERSAL, 8.0);
    consentCard->SetBackgroundColour(kWhite);
    consentCard->SetBorderColour(kRule);
    cardHeading = new wxStaticText(consentCard, wxID_ANY, wxGetTranslation("Read and agree", "internat"));
    SetFontLook(cardHeading, 14, 600);
    firstPicture = new wxStaticBitmap(consentCard, wxID_ANY, LoadPngImage(1107, "resources/first.png"));
    privacyLine =
        createLinkLine(consentCard, wxGetTranslation("Read the [[privacy notice]].", "internat"), kPrivacyStatementUrl);
    secondPicture = new wxStaticBitmap(consentCard, wxID_ANY, LoadPngImage(1108, "resources/second.png"));
    termsLine = createLinkLine(consentCard, wxGetTranslation("Read the [[terms & conditions]].", "internat"),
                               kUserConditionsUrl);
    // A 1-DIP high panel filled with the rule colour stands as a horizontal line; its width comes
    // from wxEXPAND in the card's sizer.
    cardRule = new wxPanel(consentCard, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)));
    cardRule->SetBackgroundColour(kRule);
    CreateWrappedText(wxGetTranslation("Do you give the Signing service permission to retrieve your identity "
                                       "information from your eID for creating your signing certificate?",
                                       "internat"),
                      FromDIP(500), 12, true, consentCard, questionLines);
    consentBoxFrame = new FocusRingFrame(consentCard);
    // The box has no label of its own; the text beside it is a separate control so that it can
    // wrap and take clicks.
    consentBox = new wxCheckBox(consentBoxFrame, kConsentBoxId, wxString(), wxDefaultPosition, FromDIP(wxSize(20, 20)));
    consentBoxFrame->Hold(consentBox);
    consentBox->SetCursor(wxCursor(wxCURSOR_HAND));
    const wxString consent =
        wxGetTranslation("I have read and agree with the privacy notice and terms & conditions.", "internat");
    // Its "&" is text, not a mnemonic marker.
    consentLabel = new wxStaticText(consentCard, kConsentLabelId, wxControl::EscapeMnemonics(consent));
    // The accessible name uses the unescaped text, so it is read with a plain "&".
    NameByTextBeside(consentBox, {consentLabel}, consent);
    SetFontLook(consentLabel, 12);
    consentLabel->Wrap(FromDIP(480));
    consentLabel->SetCursor(wxCursor(wxCURSOR_HAND));
    confirmButton = CreateOnboardingButton(consentCard, kConfirmId, wxGetTranslation("Confirm & continue", "internat"),
                                           ButtonVariant::Primary);
    // A new check box is unticked, so the dialog opens with a grey label and a disabled confirm
    // button.
    UpdateConsent();
}

void ProvideAgreementDialog::CreateLayout() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    header.AddTo(*sizer);
    wxBoxSizer* column = header.CreateStepColumn(stepHeading, introLines);
    column->AddSpacer(FromDIP(20));
    column->Add(consentCard, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(OnboardingStepHeader::kContentMargin));
    sizer->Add(column, 1, wxEXPAND);

    // The link lines' frames take their margin from the space around, so that the pictures and the
    // words keep their place: each row stands the margin higher and is twice the margin taller, its
    // picture that much down from the row's top.
    const int frame = FocusRingFrame::kMargin;
    auto* card = new wxBoxSizer(wxVERTICAL);
    card->Add(cardHeading, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(20));
    // This spacer plus the frame-sized spacer above the first picture gives 20 DIP between the
    // heading and the picture: (20 - frame) + frame.
    card->AddSpacer(FromDIP(20 - frame));
    const auto addPictureRow = [this, card, frame](wxStaticBitmap* picture, FocusRingFrame* line, int spaceBelow) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* pictureColumn = new wxBoxSizer(wxVERTICAL);
        pictureColumn->AddSpacer(FromDIP(frame));
        pictureColumn->Add(picture);
        pictureColumn->AddSpacer(FromDIP(frame));
        row->Add(pictureColumn, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(20));
        // The line's frame starts frame DIP to the left of its words, so the words stand 10 DIP
        // right of the picture.
        row->Add(line, 1, wxEXPAND | wxLEFT, FromDIP(10 - frame));
        card->Add(row, 0, wxEXPAND | wxRIGHT, FromDIP(20 - frame));
        card->AddSpacer(FromDIP(spaceBelow));
    };
    // Below the first picture: frame, then 15 - 2*frame, then the second picture's top frame,
    // which gives 15 DIP between the two pictures.
    addPictureRow(firstPicture, privacyLine, 15 - 2 * frame);
    // Here the picture's bottom frame plus 15 - frame gives 15 DIP down to the rule.
    addPictureRow(secondPicture, termsLine, 15 - frame);
    card->Add(cardRule, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(20));
    card->AddSpacer(FromDIP(15));
    // The question's wrapped lines stack 2 DIP apart, with no spacer before the first.
    for (size_t i = 0; i < questionLines.size(); ++i) {
        if (i > 0) {
            card->AddSpacer(FromDIP(2));
        }
        card->Add(questionLines[i], 0, wxLEFT | wxRIGHT, FromDIP(20));
    }
    // The box's frame takes its margin from the space around, so that the box and its label keep their place.
    card->AddSpacer(FromDIP(15 - frame));
    auto* consentRow = new wxBoxSizer(wxHORIZONTAL);
    // The box's frame starts frame DIP left of the box, so the box itself sits 20 DIP in, level
    // with the other card content.
    consentRow->Add(consentBoxFrame, 0, wxLEFT, FromDIP(20 - frame));
    auto* labelColumn = new wxBoxSizer(wxVERTICAL);
    // Pushes the label down by the frame's margin so its top lines up with the box inside the
    // frame.
    labelColumn->AddSpacer(FromDIP(frame));
    labelColumn->Add(consentLabel, 1, wxEXPAND);
    consentRow->Add(labelColumn, 1, wxEXPAND | wxLEFT, FromDIP(10 - frame));
    card->Add(consentRow, 0, wxEXPAND | wxRIGHT, FromDIP(20));
    card->AddSpacer(FromDIP(20));
    card->Add(confirmButton, 0, wxLEFT | wxBOTTOM, FromDIP(20));
    consentCard->SetSizer(card);

    contentPanel->SetSizer(sizer);
    // Runs only after both the card's and the content panel's sizers are set, so the first layout
    // includes every control.
    Layout();
}

void ProvideAgreementDialog::BindEvents() {
    header.StopText()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    // The button is disabled while the box is unticked, but the check here keeps any press from
    // ending with wxID_OK without consent.
    confirmButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (consentBox->IsChecked()) {
            EndModal(wxID_OK);
        }
    });
    consentBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateConsent(); });
    // On press, not release: the box follows at once.
    consentLabel->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        // SetValue raises no wxEVT_CHECKBOX, so the label's handler calls UpdateConsent itself.
        consentBox->SetValue(!consentBox->IsChecked());
        UpdateConsent();
    });
    // The close event is not skipped, so closing always ends the modal loop as a cancel.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
}

void ProvideAgreementDialog::UpdateConsent() {
    const bool consent = consentBox->IsChecked();
    consentLabel->SetForegroundColour(consent ? kBlack : kGrey);
    // Repaints at once so the new colour shows without waiting for another redraw.
    consentLabel->Refresh();
    confirmButton->Enable(consent);
    confirmButton->Refresh();
}
