/*
 * Builds a rounded card that sums up the active signing certificate. A left column holds a
 * 48-pixel certificate icon. A right column stacks the holder name, a row with the national
 * number, a row with a check mark and the expiry, and a row with a reader icon and the method. The
 * caller's ids go to the holder, number, expiry and method texts; the other texts and icons take
 * wxID_ANY.
 */
#include "ui/flows/CertOverviewFragment.h"

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/resource_helper.h"
#include "ui/common/FontLook.h"
#include "ui/common/LabelText.h"
#include "ui/common/ShownBackground.h"

namespace {

const wxColour kSecondaryText(97, 97, 97);

// Loads a resource picture and scales it to a square of side pixels. A picture that failed to load
// comes back unchanged, so the caller still gets a bitmap that IsOk reports as invalid.
wxBitmap scaledIcon(int resourceId, const wxString& fallback, int side) {
    wxBitmap bitmap = LoadPngImage(resourceId, fallback);
    if (!bitmap.IsOk()) {
        return bitmap;
    }
    return wxBitmap(bitmap.ConvertToImage().Scale(side, side, wxIMAGE_QUALITY_HIGH));
}

wxStaticText* bodyText(wxWindow* parent, int id, const wxString& text) {
    auto* label = new wxStaticText(parent, id, text);
    SetFontLook(label, 12);
    return label;
}

}  // namespace

// Its distances are plain pixels: the panel keeps its size at any display scaling.
CertOverviewFragment::CertOverviewFragment(wxWindow* parent, const wxString& holderName,
                                           const wxString& nationalNumber, const wxString& expiryText,
                                           AuthenticationMethod method, int holderId, int nationalNumberId,
                                           int expiryId, int methodId)
    : RoundedPanel(parent, wxID_ANY, wxTAB_TRAVERSAL, 4.0) {
    SetBackgroundColour(ShownBackgroundColour(parent));

    auto* certIcon = new wxStaticBitmap(this, wxID_ANY, scaledIcon(1104, "resources/active_cert.png", 48));
    auto* holder = new wxStaticText(this, holderId, LabelText(holderName));
    SetFontLook(holder, 14, 600);
    auto* numberLabel = bodyText(this, wxID_ANY, wxGetTranslation("National number:", "internat"));
    numberLabel->SetForegroundColour(kSecondaryText);
    auto* numberValue = bodyText(this, nationalNumberId, LabelText(nationalNumber));
    numberValue->SetForegroundColour(kSecondaryText);
    // The check mark is used at its stored size; only the certificate and reader icons are scaled.
    auto* checkIcon = new wxStaticBitmap(this, wxID_ANY, LoadPngImage(1105, "resources/checkmark.png"));
    auto* expiryLabel = bodyText(this, wxID_ANY, wxGetTranslation("Active - Expires on", "internat"));
    auto* expiryValue = bodyText(this, expiryId, LabelText(expiryText));
    // The same reader picture for both methods.
    auto* methodIcon = new wxStaticBitmap(this, wxID_ANY, scaledIcon(106, "resources/eID-reader.png", 16));
    // Any method other than Eid is labelled as made with Veyla.
    auto* methodText = bodyText(this, methodId,
                                method == AuthenticationMethod::Eid ? wxGetTranslation("Created with eID", "internat")
                                                                    : wxGetTranslation("Created with Veyla", "internat"));

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(certIcon, 0, wxLEFT | wxTOP, 12);

    auto* numberRow = new wxBoxSizer(wxHORIZONTAL);
    numberRow->Add(numberLabel, 0, wxALIGN_CENTER_VERTICAL);
    numberRow->AddSpacer(4);
    numberRow->Add(numberValue, 0, wxALIGN_CENTER_VERTICAL);

    auto* expiryRow = new wxBoxSizer(wxHORIZONTAL);
    expiryRow->Add(checkIcon, 0, wxALIGN_CENTER_VERTICAL);
    expiryRow->AddSpacer(13);
    expiryRow->Add(expiryLabel, 0, wxALIGN_CENTER_VERTICAL);
    expiryRow->AddSpacer(4);
    expiryRow->Add(expiryValue, 0, wxALIGN_CENTER_VERTICAL);

    auto* methodRow = new wxBoxSizer(wxHORIZONTAL);
    methodRow->Add(methodIcon, 0, wxALIGN_CENTER_VERTICAL);
    methodRow->AddSpacer(8);
    // This bottom border, together with the top borders on the icon and the holder, gives the card
    // its 12-pixel inner padding above and below.
    methodRow->Add(methodText, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 12);

    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(holder, 0, wxTOP, 12);
    right->AddSpacer(4);
    right->Add(numberRow);
    right->AddSpacer(12);
    right->Add(expiryRow);
    right->AddSpacer(8);
    right->Add(methodRow);

    auto* main = new wxBoxSizer(wxHORIZONTAL);
    main->Add(left, 0);
    main->AddSpacer(16);
    // Only the right column takes extra width, so the icon stays pinned at the left edge.
    main->Add(right, 1, wxEXPAND);
    SetSizer(main);
}
