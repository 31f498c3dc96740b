/*
 * Shows the onboarding introduction: a header picture, title and wrapped description, then a white
 * card listing three steps with the create and cancel buttons at its bottom. The constructor runs
 * CreateControls before CreateLayout, because the layout only places controls that already exist
 * and CreateStep parents its controls on stepsCard. Create ends the modal loop with OK, while
 * Cancel and closing the window end it with CANCEL.
 */
#include "ui/flows/OnboardingOverviewDialog.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "core/resource_helper.h"
#include "ui/common/FontLook.h"
#include "ui/common/TextLayout.h"
#include "ui/flows/OnboardingButtons.h"

namespace {

// Control ids used only inside this dialog.
constexpr int kTitleId = 7100;
constexpr int kCreateId = 7101;
constexpr int kCancelId = 7102;

}  // namespace

OnboardingOverviewDialog::OnboardingOverviewDialog(tavo::platform::WindowHandle caller)
    : PopupDialog(nullptr, caller, wxSize(800, 720), "Tavo App") {
    CreateControls();
    CreateLayout();
    NameBy({titleText});
    DescribeBy({descriptionLines, stepsCard});
    createButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    // Closing the window ends the modal loop with CANCEL, the same result as the Cancel button.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
}

void OnboardingOverviewDialog::CreateControls() {
    headerPicture = new wxStaticBitmap(contentPanel, wxID_ANY, LoadPngImage(1106, "resources/onboarding.png"));
    titleText = new wxStaticText(contentPanel, kTitleId, wxGetTranslation("Create your signing certificate", "internat"));
    SetFontLook(titleText, 24, 600);
    // The description is split into separate 14 pt texts of at most 600 DIP, filling
    // descriptionLines.
    CreateWrappedText(wxGetTranslation("Before you can start signing documents, we first need to create your signing "
                                       "certificate, to enable you to use our service.",
                                       "internat"),
                      FromDIP(600), 14, false, contentPanel, descriptionLines);

    stepsCard = new RoundedPanel(contentPanel, wxID_ANY, wxTAB_TRAVERSAL, 8.0);
    stepsCard->SetBackgroundColour(wxColour(255, 255, 255));
    stepsCard->SetBorderColour(wxColour(200, 200, 200));
    // One 1 DIP rule per step; the loop takes each array slot by reference so the new panel is
    // stored in it. The layout puts each rule above its step, so the first step is also under a
    // rule.
    for (wxPanel*& rule : rules) {
        rule = new wxPanel(stepsCard, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)));
        rule->SetBackgroundColour(wxColour(200, 200, 200));
    }
    // Steps must be created after stepsCard, since CreateStep makes its controls children of it.
    steps[0] = CreateStep(1107, "resources/first.png",
                          wxGetTranslation("Agree with the general terms and conditions", "internat"),
                          wxGetTranslation("Read and accept the general terms and conditions of Nerasto to allow the "
                                           "use of your personal data for creating a remote signing certificate.",
                                           "internat"));
    steps[1] = CreateStep(1108, "resources/second.png", wxGetTranslation("Confirm your personal info", "internat"),
                          wxGetTranslation("Review and confirm the personal information used for your remote signing "
                                           "certificate.",
                                           "internat"));
    steps[2] = CreateStep(1109, "resources/third.png", wxGetTranslation("Sign the user agreement", "internat"),
                          wxGetTranslation("Sign the user agreement and confirm that a remote signing certificate may "
                                           "be created for you.",
                                           "internat"));
    // Both buttons are children of stepsCard, so they are drawn inside the card below the steps.
    createButton = CreateOnboardingButton(stepsCard, kCreateId, wxGetTranslation("Create signing certificate", "internat"),
                                          ButtonVariant::Primary);
    cancelButton = CreateOnboardingButton(stepsCard, kCancelId, wxGetTranslation("Cancel", "internat"),
                                          ButtonVariant::Secondary);
}

OnboardingOverviewDialog::Step OnboardingOverviewDialog::CreateStep(int resourceId, const wxString& fallback,
                                                                    const wxString& title,
                                                                    const wxString& description) {
    // Each step is a picture, a 12 pt weight-600 title and a 12 pt description, all on stepsCard;
    // the struct returned holds only pointers to them.
    Step step;
    step.picture = new wxStaticBitmap(stepsCard, wxID_ANY, LoadPngImage(resourceId, fallback));
    step.title = new wxStaticText(stepsCard, wxID_ANY, title);
    SetFontLook(step.title, 12, 600);
    step.description = new wxStaticText(stepsCard, wxID_ANY, description);
    SetFontLook(step.description, 12);
    // Wrapped at 500 DIP so the description fits beside the picture inside the card's 20 DIP
    // padding.
    step.description->Wrap(FromDIP(500));
    return step;
}

void OnboardingOverviewDialog::CreateLayout() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Outer column: header picture 20 DIP from the top, title, description lines, then the card
    // with 80 DIP on each side.
    sizer->Add(headerPicture, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, FromDIP(20));
    sizer->AddSpacer(FromDIP(10));
    sizer->Add(titleText, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, FromDIP(20));
    for (size_t i = 0; i < descriptionLines.size(); ++i) {
        sizer->Add(descriptionLines[i], 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP,
                   FromDIP(i == 0 ? 10 : 2));
    }
    sizer->AddSpacer(FromDIP(20));
    sizer->Add(stepsCard, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(80));
    sizer->AddSpacer(FromDIP(20));

    auto* card = new wxBoxSizer(wxVERTICAL);
    // Each step is its rule, then a row padded 20 DIP on all sides: picture, 15 DIP, and a text
    // column that takes the remaining width.
    for (int i = 0; i < 3; ++i) {
        card->Add(rules[i], 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(20));
        auto* text = new wxBoxSizer(wxVERTICAL);
        text->Add(steps[i].title, 0, wxBOTTOM, FromDIP(5));
        text->Add(steps[i].description);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(steps[i].picture, 0, wxRIGHT, FromDIP(15));
        row->Add(text, 1);
        card->Add(row, 0, wxEXPAND | wxALL, FromDIP(20));
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The 10 DIP right and 10 DIP left borders give a 20 DIP gap between the buttons.
    buttons->Add(createButton, 0, wxRIGHT, FromDIP(10));
    buttons->Add(cancelButton, 0, wxLEFT, FromDIP(10));
    card->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(20));
    stepsCard->SetSizer(card);

    contentPanel->SetSizer(sizer);
    // Lays out once both the card's and the content panel's sizers are attached.
    Layout();
}
