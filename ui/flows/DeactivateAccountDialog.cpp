/*
 * Builds the deactivation confirmation: a wrapped question and intro above a rounded card that
 * lists three bulleted consequences, a closing question and two buttons. The constructor creates
 * every control on the content panel or on the card, then stacks them with nested box sizers, and
 * AppendBulletLines turns each item's pre-wrapped lines into one bulleted, indented block. The
 * buttons end the modal loop directly, and Escape is routed to the keep button's id.
 */
#include "ui/flows/DeactivateAccountDialog.h"

#include <wx/sizer.h>

#include "ui/common/RoundedPanel.h"
#include "ui/common/TextLayout.h"
#include "ui/common/my_wxButton.h"

namespace {

// A default-family, upright font of pointSize whose numeric weight is set afterwards, e.g.
// plainFont(12, 700) gives the bold button labels.
wxFont plainFont(int pointSize, int weight) {
    wxFont font(wxFontInfo(pointSize).Family(wxFONTFAMILY_DEFAULT).Style(wxFONTSTYLE_NORMAL));
    font.SetNumericWeight(weight);
    return font;
}

// Shared look of both buttons: the given colour variant, 12 pt bold, hand cursor and a 240×44 DIP
// minimum converted through the parent's DPI, so both buttons start at the same size on any screen
// scale.
my_wxButton* makeButton(wxWindow* parent, int id, const wxString& label, ButtonVariant variant) {
    auto* button = new my_wxButton(parent, id, label);
    button->SetVariant(variant);
    button->SetFont(plainFont(12, 700));
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    button->SetMinSize(parent->FromDIP(wxSize(240, 44)));
    return button;
}

}  // namespace

// An empty vector adds nothing. Spacing example: three lines give line, 4 DIP, row, 4 DIP, row, 16
// DIP; a single line gives line, 16 DIP, so every item ends with the same 16 DIP gap.
void AppendBulletLines(wxWindow& dpiSource, wxSizer& sizer, std::vector<wxStaticText*>& lines) {
    if (lines.empty()) {
        return;
    }
    const int gap = dpiSource.FromDIP(4);
    const int indent = dpiSource.FromDIP(16);
    // Prefixes U+2022 and a space to the existing label, so each vector must go through here only
    // once or it gets a second bullet.
    lines.front()->SetLabel(wxString(wxUniChar(0x2022)) + " " + lines.front()->GetLabel());
    // The label's text grew, so its size is fitted again before the sizer reads it.
    FitLabelToText(lines.front());
    sizer.Add(lines.front(), 0, wxLEFT | wxRIGHT, indent);
    sizer.AddSpacer(lines.size() > 1 ? gap : indent);
    for (size_t i = 1; i < lines.size(); ++i) {
        // Continuation lines sit in a horizontal row whose leading spacer adds one more indent on
        // top of the outer border, so they start to the right of the first line's start.
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->AddSpacer(indent);
        row->Add(lines[i], 0, wxRIGHT, indent);
        sizer.Add(row, 0, wxLEFT | wxRIGHT, indent);
        sizer.AddSpacer(i + 1 < lines.size() ? gap : indent);
    }
}

// A 760×500 dialog whose caption is the translated app name; all controls go on the contentPanel
// that PopupDialog provides.
DeactivateAccountDialog::DeactivateAccountDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow)
    : PopupDialog(parent, callerWindow, wxSize(760, 500), wxGetTranslation("Tavo App", "internat")) {
    wxWindow* panel = contentPanel;
    // Converts DIP values to pixels for this dialog's DPI.
    const auto dip = [this](int value) { return FromDIP(value); };

    title = new wxStaticText(panel, ID_DEACTIVATE_TITLE,
                             wxGetTranslation("Are you sure you want to deactivate your account and certificate?",
                                              "internat"));
    SetLabelFont(title, plainFont(22, 600));
    // At 22 pt the question is wider than the dialog.
    title->Wrap(dip(760 - 2 * 24));
    // The wrap width is the 760 DIP dialog width less the 24 DIP left and right borders the root
    // sizer gives the title (712 DIP); the label is refitted after its line breaks change.
    FitLabelToText(title);
    // Splits the intro into separate static texts of at most 680 DIP at 12 pt, collected in
    // introLines and added one per sizer row below.
    CreateWrappedText(wxGetTranslation("When you deactivate your account, the current session will be terminated "
                                       "and you will no longer be able to sign documents using Nerasto",
                                       "internat"),
                      dip(680), 12, false, panel, introLines);

    // The card has a white fill and a light grey border; the bullets, the question and both
    // buttons are its children.
    card = new RoundedPanel(panel, wxID_ANY, wxTAB_TRAVERSAL, 8);
    card->SetBackgroundColour(wxColour(255, 255, 255));
    card->SetBorderColour(wxColour(220, 220, 220));
    thisMeans = new wxStaticText(card, ID_DEACTIVATE_THIS_MEANS, wxGetTranslation("This means:", "internat"));
    SetLabelFont(thisMeans, plainFont(14, 700));
    // Bullets wrap at 620 DIP, narrower than the intro, because the card sits 48 DIP in from each
    // side and the bullet blocks are indented inside it.
    CreateWrappedText(
        wxGetTranslation("You can no longer use this account and signing certificate for signing.", "internat"),
        dip(620), 12, false, card, bullet1Lines);
    CreateWrappedText(wxGetTranslation("Your user account will be deactivated and archived. It is not possible to "
                                       "reactivate this account.",
                                       "internat"),
                      dip(620), 12, false, card, bullet2Lines);
    CreateWrappedText(wxGetTranslation("Your personal data and logs will be archived.", "internat"), dip(620), 12,
                      false, card, bullet3Lines);
    CreateWrappedText(wxGetTranslation("Are you sure?", "internat"), dip(640), 12, true, card, questionLines);
    deactivateButton =
        makeButton(card, ID_DEACTIVATE_CONFIRM, wxGetTranslation("Deactivate account", "internat"), ButtonVariant::Danger);
    keepButton =
        makeButton(card, ID_DEACTIVATE_KEEP, wxGetTranslation("No, keep account", "internat"), ButtonVariant::Secondary);

    auto* cardSizer = new wxBoxSizer(wxVERTICAL);
    cardSizer->Add(thisMeans, 0, wxALL, dip(16));
    AppendBulletLines(*this, *cardSizer, bullet1Lines);
    AppendBulletLines(*this, *cardSizer, bullet2Lines);
    AppendBulletLines(*this, *cardSizer, bullet3Lines);
    // Each question line gets 4 DIP below it, the last one 16 DIP to keep it apart from the
    // buttons.
    for (size_t i = 0; i < questionLines.size(); ++i) {
        const bool last = i + 1 == questionLines.size();
        cardSizer->Add(questionLines[i], 0, wxLEFT | wxRIGHT | wxBOTTOM, dip(last ? 16 : 4));
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(deactivateButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, dip(12));
    buttons->Add(keepButton, 0, wxALIGN_CENTER_VERTICAL);
    cardSizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, dip(16));
    card->SetSizer(cardSizer);

    // From top: 24 DIP, title, 8 DIP, intro lines, 16 DIP, the card, 16 DIP.
    auto* root = new wxBoxSizer(wxVERTICAL);
    root->AddSpacer(dip(24));
    root->Add(title, 0, wxLEFT | wxRIGHT, dip(24));
    root->AddSpacer(dip(8));
    for (wxStaticText* line : introLines) {
        root->Add(line, 0, wxLEFT | wxRIGHT, dip(24));
    }
    root->AddSpacer(dip(16));
    auto* cardColumn = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 and wxEXPAND let the card take all height and width left over, minus 48 DIP on
    // each side.
    cardColumn->Add(card, 1, wxEXPAND | wxLEFT | wxRIGHT, dip(48));
    root->Add(cardColumn, 1, wxEXPAND);
    root->AddSpacer(dip(16));
    panel->SetSizer(root);
    Layout();
    // The title goes to NameBy, and every explanatory text, in reading order, to DescribeBy.
    NameBy({title});
    DescribeBy({introLines, thisMeans, bullet1Lines, bullet2Lines, bullet3Lines, questionLines});

    // The dialog only reports the answer: OK for deactivate, CANCEL for keep.
    deactivateButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    keepButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    // Escape is treated as a press of the keep button, so it also ends with CANCEL.
    SetEscapeId(ID_DEACTIVATE_KEEP);
}

// The controls are child windows, destroyed by their wx parents; the pointer members do not own
// them.
DeactivateAccountDialog::~DeactivateAccountDialog() = default;
