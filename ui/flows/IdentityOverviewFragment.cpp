/*
 * Builds a rounded, bordered card with two icon rows, full name and then national number, split by
 * a thin rule. Each row puts an icon beside a bold caption stacked over the bold value, and the
 * caller's ids go to the two value texts so it can find them later. Texts keeps caption and value
 * pairs in reading order.
 */
#include "ui/flows/IdentityOverviewFragment.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/resource_helper.h"
#include "ui/common/FontLook.h"
#include "ui/common/LabelText.h"
#include "ui/common/ShownBackground.h"

namespace {

// One grey for both the card border and the separator, so the two match.
const wxColour kRule(200, 200, 200);

// 12 pt, weight 600, black text; used for both captions and values.
wxStaticText* boldText(wxWindow* parent, int id, const wxString& text) {
    auto* label = new wxStaticText(parent, id, text);
    SetFontLook(label, 12, 600);
    label->SetForegroundColour(wxColour(0, 0, 0));
    return label;
}

// An icon beside a caption over its value.
wxSizer* iconRow(wxWindow* panel, wxStaticBitmap* icon, wxStaticText* caption, wxStaticText* value) {
    // The caption sits above its value; the row is indented 20 DIP with a 10 DIP gap between icon
    // and text, both centred vertically.
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(caption);
    column->Add(value);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(icon, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, panel->FromDIP(20));
    sizer->AddSpacer(panel->FromDIP(10));
    sizer->Add(column, 0, wxALIGN_CENTER_VERTICAL);
    return sizer;
}

}  // namespace

IdentityOverviewFragment::IdentityOverviewFragment(wxWindow* parent, const wxString& fullName,
                                                   const wxString& nationalNumber, int fullNameId,
                                                   int nationalNumberId)
    : RoundedPanel(parent, wxID_ANY, wxTAB_TRAVERSAL, 4.0) {
    // Takes the colour shown behind the parent so the card blends in, then repaints with the new
    // colours.
    SetBackgroundColour(ShownBackgroundColour(parent));
    SetBorderColour(kRule);
    Refresh();

    auto* nameIcon = new wxStaticBitmap(this, wxID_ANY, LoadPngImage(1112, "resources/fullname.png"));
    auto* nameCaption = boldText(this, wxID_ANY, wxGetTranslation("Full name", "internat"));
    auto* nameValue = boldText(this, fullNameId, LabelText(fullName));
    // The separator is 1 DIP tall; its width comes from wxEXPAND in the sizer, less 20 DIP on each
    // side.
    auto* separator = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)),
                                  wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    separator->SetBackgroundColour(kRule);
    auto* numberIcon = new wxStaticBitmap(this, wxID_ANY, LoadPngImage(1113, "resources/national_number.png"));
    auto* numberCaption = boldText(this, wxID_ANY, wxGetTranslation("National number", "internat"));
    auto* numberValue = boldText(this, nationalNumberId, LabelText(nationalNumber));

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->AddSpacer(FromDIP(20));
    main->Add(iconRow(this, nameIcon, nameCaption, nameValue));
    main->AddSpacer(FromDIP(15));
    main->Add(separator, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(20));
    main->AddSpacer(FromDIP(15));
    main->Add(iconRow(this, numberIcon, numberCaption, numberValue));
    main->AddSpacer(FromDIP(20));
    SetSizer(main);
    // Filled only after all four texts exist, in the order they are read.
    texts = {nameCaption, nameValue, numberCaption, numberValue};
}
