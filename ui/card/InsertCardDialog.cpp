/*
 * Builds the insert-card popup and follows the card manager while it is shown. The constructor
 * registers the dialog as an observer, creates the controls, lays them out and binds events, in
 * that order. An insertion disables the controls and starts a one-shot read timer. A recognised
 * card stores the first certificate and ends the dialog with wxID_OK. A failed read, a removal, an
 * ejection or the timer running out all go through StopWaitingForRead, which enables the controls
 * again. A second, periodic timer retries starting the card manager while the dialog is visible.
 * The layout is sized to its content, and sized again just after the dialog first appears.
 */
#include "ui/card/InsertCardDialog.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <string>

#include "backend/update_check.h"
#include "card/CardMgr.h"
#include "core/resource_helper.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"

namespace {

// The weight is a numeric font weight, as used below: 700 for the bold texts, 400 for normal ones.
wxFont font(int points, int weight) { return wxFont(wxFontInfo(points).Weight(weight)); }

}  // namespace

wxString InsertCardDialog::HelpUrl() {
    // The help page lives on the eID information site, the host of the update manifest.
    return wxString::FromUTF8("https://" + std::string(kUpdateHost) + "/en/question-and-answer");
}

// Both timers have this dialog as owner, so their wxEVT_TIMER events come here; BindEvents tells
// them apart by the ids from wxNewId.
InsertCardDialog::InsertCardDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, bool offerSkip,
                                   std::chrono::milliseconds readWait)
    : PopupDialog(parent, callerWindow, wxSize(800, 800), "Tavo App"),
      offerSkip(offerSkip),
      readTimer(this, wxNewId()),
      readWait(readWait),
      startTimer(this, wxNewId()) {
    // Registers with the card manager singleton so that the OnCard* overrides below receive reader
    // events.
    CardMgr::instance().addObserver(this);
    // A starting size only, 120 pixels taller when the skip row is shown; FitToContent later
    // replaces it with the content's minimum size.
    SetSize(offerSkip ? wxSize(800, 920) : wxSize(800, 800));
    // The order matters: CreateLayout places the controls made here, and it creates the skip
    // button only when offerSkip is set, so BindEvents must come after it.
    CreateControls();
    CreateLayout();
    BindEvents();
    NameBy({titleLabel});
    DescribeBy({subtitleLabel, infoLabel, skipLabel});
}

// Stops both timers so that no tick can still reach a dialog that is being destroyed.
InsertCardDialog::~InsertCardDialog() {
    readTimer.Stop();
    startTimer.Stop();
    certificate.reset();
}

void InsertCardDialog::CreateControls() {
    // With no content panel from the base dialog, the controls go straight onto the dialog;
    // CreateLayout and FitToContent choose the same parent.
    wxWindow* area = contentPanel != nullptr ? static_cast<wxWindow*>(contentPanel) : this;

    cardPanel = new RoundedPanel(area, wxID_ANY, wxTAB_TRAVERSAL, 8.0);
    cardPanel->SetBackgroundColour(wxColour(255, 255, 255));
    cardPanel->SetBorderColour(wxColour(220, 220, 220));
    // Repaints so the new background and border colours show.
    cardPanel->Refresh();
    cardImage = new wxStaticBitmap(cardPanel, wxID_ANY, LoadPngImage(109, "Enter-eID.png"), wxDefaultPosition,
                                   wxDefaultSize, 0, "staticBitmap");
    titleLabel = new wxStaticText(cardPanel, ID_TITLE, wxGetTranslation("Please insert your eID card.", "internat"),
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE, "staticText");
    titleLabel->SetFont(font(16, 700));
    subtitleLabel = new wxStaticText(
        cardPanel, ID_SUBTITLE,
        wxGetTranslation("Insert your eID card into the card reader to sign digitally.", "internat"),
        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    subtitleLabel->SetFont(font(12, 400));

    infoLabel = new wxStaticText(area, ID_INFO,
                                 wxGetTranslation("More info about connecting your card reader and eID", "internat"),
                                 wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    infoLabel->SetFont(font(12, 700));
    readerLink = new wxHyperlinkCtrl(area, ID_READER_LINK, wxGetTranslation("eID Card reader website", "internat"),
                                     HelpUrl(), wxDefaultPosition, wxDefaultSize,
                                     wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE, "hyperlink");
    readerLink->SetNormalColour(wxColour(0, 102, 204));
    readerLink->SetHoverColour(wxColour(0, 51, 153));
    readerLink->SetVisitedColour(wxColour(0, 102, 204));
    linkIcon = new wxStaticBitmap(area, wxID_ANY, LoadPngImage(1110, "link.png"), wxDefaultPosition, wxDefaultSize, 0,
                                  "staticBitmap");
    // The icon is a plain bitmap, not a link, so a click on it opens the same help page by hand.
    linkIcon->Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent&) { wxLaunchDefaultBrowser(HelpUrl()); });
}

void InsertCardDialog::CreateLayout() {
    wxWindow* area = contentPanel != nullptr ? static_cast<wxWindow*>(contentPanel) : this;

    auto* cardSizer = new wxBoxSizer(wxVERTICAL);
    cardSizer->AddSpacer(10);
    cardSizer->Add(cardImage, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 20);
    cardSizer->Add(titleLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    cardSizer->Add(subtitleLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 15);
    cardSizer->AddSpacer(15);
    cardPanel->SetSizer(cardSizer);

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    mainSizer->Add(cardPanel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 20);
    mainSizer->AddSpacer(20);
    mainSizer->Add(infoLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* linkRow = new wxBoxSizer(wxHORIZONTAL);
    linkRow->Add(readerLink, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    linkRow->Add(linkIcon, 0, wxALIGN_CENTER_VERTICAL, 0);
    mainSizer->Add(linkRow, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);

    // Without offerSkip, there is no separator and no skip row, and skipPanel, skipLabel and
    // skipButton stay null.
    if (offerSkip) {
        // The stretch spacer pushes the separator and the skip row to the bottom of any extra
        // height.
        mainSizer->AddStretchSpacer(1);
        // A one-DIP-high panel used as a horizontal rule; wxEXPAND stretches it across the full
        // width.
        auto* separator = new wxPanel(area, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)),
                                      wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
        separator->SetBackgroundColour(wxColour(220, 220, 220));
        mainSizer->Add(separator, 0, wxEXPAND | wxTOP, FromDIP(16));
        mainSizer->AddSpacer(20);

        skipPanel = new wxPanel(area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
                                "panel");
        skipLabel = new wxStaticText(skipPanel, ID_SKIP_LABEL,
                                     wxGetTranslation("If you don't need a remote signing Certificate now", "internat"),
                                     wxDefaultPosition, wxDefaultSize, 0);
        skipLabel->SetFont(font(12, 700));
        skipButton = new my_wxButton(skipPanel, ID_SKIP, wxGetTranslation("Skip", "internat"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "button");
        skipButton->SetVariant(ButtonVariant::Secondary);
        skipButton->SetFont(font(12, 700));
        skipButton->SetMinSize(FromDIP(wxSize(240, 40)));
        skipButton->SetCursor(wxCursor(wxCURSOR_HAND));
        auto* skipSizer = new wxBoxSizer(wxHORIZONTAL);
        skipSizer->Add(skipLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(10));
        skipSizer->AddSpacer(FromDIP(16));  // the dialog fits its content: keep label and button apart
        // Pushes the Skip button to the right edge, whatever the width of the label.
        skipSizer->AddStretchSpacer();
        skipSizer->Add(skipButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));
        skipPanel->SetSizer(skipSizer);
        mainSizer->Add(skipPanel, 0, wxEXPAND | wxBOTTOM, FromDIP(16));
    }

    auto* outer = new wxBoxSizer(wxVERTICAL);
    // Adds a 20-pixel margin on every side of all the content.
    outer->Add(mainSizer, 1, wxEXPAND | wxALL, 20);
    area->SetSizer(outer);
    FitToContent();
}

void InsertCardDialog::FitToContent() {
    wxWindow* area = contentPanel != nullptr ? static_cast<wxWindow*>(contentPanel) : this;
    // For example, a content minimum of 700×850 on a display area of 1280×720 is cut down by DecTo
    // to 700×720.
    wxSize client = area->GetSizer()->GetMinSize();
    client.DecTo(wxGetClientDisplayRect().GetSize());
    // Resizes and recentres only when the size really changes, so a dialog that already fits is
    // not moved.
    if (client != GetClientSize()) {
        // Centred at the size it shows, not at the size it was created with.
        SetClientSize(client);
        Centre(wxBOTH);
    }
}

void InsertCardDialog::BindEvents() {
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
    // Texts measure with their own fonts only once the dialog is on screen (GTK): fit again then, or
    // the longer translations are cut off.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        if (event.IsShown()) {
            // CallAfter runs this once the show event has been handled, which is when the texts
            // measure with their real fonts.
            CallAfter([this] {
                FitToContent();
                FitToDisplay();
                if (contentPanel != nullptr) {
                    // Brings the content panel's inner size in line with its new layout.
                    contentPanel->FitInside();
                }
            });
        }
        // Skip lets the other show handler and the base class handlers see the event too.
        event.Skip();
    });
    // Dragging the background moves the dialog; these handlers keep the press position in client
    // coordinates.
    Bind(wxEVT_LEFT_DOWN, &InsertCardDialog::OnDragStart, this);
    Bind(wxEVT_MOTION, &InsertCardDialog::OnDragMove, this);
    Bind(wxEVT_LEFT_UP, &InsertCardDialog::OnDragEnd, this);
    // The read timer ran out, so the card sent nothing more; this is handled like a failed read.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { StopWaitingForRead(); }, readTimer.GetId());
    // While shown, a card manager that could not start is tried again; once started, its first scan
    // reports the cards in the readers to this dialog too.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        if (event.IsShown()) {
            // Periodic, not one-shot: the first retry comes kStartRetry (1000 ms) after the dialog
            // appears, and then every kStartRetry until the start succeeds or the dialog hides.
            startTimer.Start(static_cast<int>(kStartRetry.count()));
        } else {
            startTimer.Stop();
        }
        event.Skip();
    });
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            // Once the manager has started, there is no need to try again.
            if (ensureCardManagerStarted()) {
                startTimer.Stop();
            }
        },
        startTimer.GetId());
    if (skipButton != nullptr) {
        // Skip ends the dialog the same way as the close box, with wxID_CANCEL.
        skipButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    }
}

void InsertCardDialog::OnDragStart(wxMouseEvent& event) {
    dragging = true;
    dragStart = event.GetPosition();
    event.Skip();
}

void InsertCardDialog::OnDragMove(wxMouseEvent& event) {
    if (dragging) {
        const wxPoint position = GetPosition();
        // dragStart is never updated: as the window follows the pointer, the pointer returns to
        // the same client position. For example, a press at (100,50) followed by a move to
        // (130,40) shifts the window by (+30,−10).
        Move(position.x + event.GetX() - dragStart.x, position.y + event.GetY() - dragStart.y);
    }
    event.Skip();
}

void InsertCardDialog::OnDragEnd(wxMouseEvent& event) {
    dragging = false;
    event.Skip();
}

void InsertCardDialog::OnCardInserted(uint64_t) {
    // The controls stay disabled until the card is recognised, fails, is removed, or the one-shot
    // timer fires after readWait (5000 ms by default).
    EnableControls(false);
    waitingForRead = true;
    readTimer.StartOnce(static_cast<int>(readWait.count()));
}

void InsertCardDialog::OnCardRecognized(uint64_t, std::shared_ptr<const TavoCertificate> cert) {
    // Two cards recognised together: the first one wins.
    if (certificate) {
        return;
    }
    certificate = std::move(cert);
    // Stops the timer so that it cannot enable the controls again as the dialog ends.
    readTimer.Stop();
    EndModal(wxID_OK);
}

// A failed read, a removal and an ejection all return the dialog to waiting for a card.
void InsertCardDialog::OnCardReadFailed(uint64_t) { StopWaitingForRead(); }

void InsertCardDialog::OnCardRemoved(uint64_t) { StopWaitingForRead(); }

void InsertCardDialog::OnCardEjected(uint64_t, std::shared_ptr<const TavoCertificate>) { StopWaitingForRead(); }

void InsertCardDialog::StopWaitingForRead() {
    // The timer is stopped in every case, but the controls are enabled again only after an
    // insertion disabled them, so repeated events do no harm.
    readTimer.Stop();
    if (waitingForRead) {
        waitingForRead = false;
        EnableControls(true);
    }
}
