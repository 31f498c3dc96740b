/*
 * Shows what to do while a card signs on a PIN-pad reader, and carries the signature back.
 * ShowModal starts a worker on RunPinpadOperation with only a link, the hash and the certificate,
 * then enters the modal loop. The worker repeats signWithCardPinpad, sorts each result and posts
 * one deferred update to the GUI thread through the link. Those updates either end the dialog
 * through Finish or rewrite the instruction text through ShowRetry or ShowReaderFailure. The
 * countdown runs beside this on the GUI thread, and when it expires it switches the texts to a
 * not-responding notice once.
 */
#include "ui/card/PinpadInstructionDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>
#include <thread>

#include "card/CardMgr.h"
#include "signing/card_signing.h"
#include "ui/card/HolderName.h"
#include "ui/common/LabelText.h"

namespace {

constexpr int kWrapWidth = 400;
constexpr auto kQuietRetryPause = std::chrono::milliseconds(100);
// A blocked PIN and a failing reader answer at once; the next try waits this long.
constexpr auto kBackOff = std::chrono::seconds(1);
// Pauses are slept in 20 ms slices, so a 1 s back-off stops within about 20 ms of the dialog
// ending.
constexpr auto kPauseSlice = std::chrono::milliseconds(20);

using Link = PinpadInstructionDialog::Link;

// Waits for pause, or less when the dialog ends meanwhile.
void pauseWhileOpen(const Link& link, std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    while (link.isOpen() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kPauseSlice);
    }
}

}  // namespace

PinpadInstructionDialog::PinpadInstructionDialog(wxWindow* parent, const wxString& title, const wxString& text,
                                                 const std::string& hashToSign,
                                                 std::shared_ptr<const TavoCertificate> cert,
                                                 tavo::platform::WindowHandle callerWindow,
                                                 const wxString& displayName, const wxSize& size)
    : WorkerPinDialog(parent, size, callerWindow), hashToSign(hashToSign), cert(std::move(cert)) {
    // Of the old style only wxSTAY_ON_TOP is kept, and caption, system menu and close box are
    // added, so resizing and any other bits are dropped.
    SetWindowStyleFlag((GetWindowStyleFlag() & wxSTAY_ON_TOP) | wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The operation can only be stopped on the reader.
    EnableCloseButton(false);
    // wxID_NONE makes the Escape key do nothing. Close requests still arrive through the handler
    // bound next.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CLOSE_WINDOW, &PinpadInstructionDialog::OnCloseRequest, this);

    wxWindow* area = GetContentPanel();
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    wxString heading = title;
    // The holder's name goes on a second line in parentheses, and only when HolderNameForHeading
    // gives a non-empty one.
    if (const wxString name = HolderNameForHeading(displayName); !name.empty()) {
        heading += "\n(" + LabelText(name) + ")";
    }
    headingText = new wxStaticText(area, ID_HEADING, wxString());
    headingText->SetFont(wxFont(wxFontInfo(14).Weight(600)));
    SetWrapped(headingText, heading);
    sizer->Add(headingText, 0, wxTOP | wxLEFT | wxRIGHT, 20);

    instructionText = new wxStaticText(area, ID_INSTRUCTION, wxString());
    // An empty text falls back to the default instruction.
    SetWrapped(instructionText,
               text.empty() ? wxGetTranslation("Enter your PIN code on your PINpad reader to continue.\n\nTo stop this "
                                               "operation, you must cancel it on your PINpad reader.",
                                               "internat")
                            : text);
    sizer->Add(instructionText, 0, wxTOP | wxLEFT | wxRIGHT, 13);

    noticeText = new wxStaticText(area, ID_NOTICE, wxString());
    noticeText->SetFont(noticeText->GetFont().Bold());
    noticeText->Wrap(kWrapWidth);
    noticeText->Hide();
    sizer->Add(noticeText, 0, wxTOP | wxLEFT | wxRIGHT, 8);

    countdownLabel = new wxStaticText(area, ID_COUNTDOWN, "01:00");
    countdownLabel->SetFont(wxFont(wxFontInfo(13).Weight(600)));
    countdownLabel->SetForegroundColour(wxColour(15, 108, 189));
    countdownRow = new wxBoxSizer(wxHORIZONTAL);
    countdownRow->Add(countdownLabel, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 20);
    countdownRow->AddStretchSpacer();
    sizer->Add(countdownRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 14);

    area->SetSizer(sizer);
    NameBy({headingText});
    DescribeBy({instructionText, noticeText});
    sizer->FitInside(area);
    Layout();
    Centre(wxBOTH);

    SetupCountdown(countdownLabel, 60, wxID_ABORT);
    StartCountdown();
}

PinpadInstructionDialog::~PinpadInstructionDialog() = default;

int PinpadInstructionDialog::ShowModal() {
    // The worker captures copies of the hash and certificate and the link, never the dialog
    // itself, so it reaches the dialog only through posts on the link. It starts before the modal
    // loop, so the reader is asked while the dialog shows.
    tavo::ui::startWorker([link = WorkerLink(), hash = hashToSign, cert = cert] {
        RunPinpadOperation(link, hash, cert);
    });
    return WorkerPinDialog::ShowModal();
}

void PinpadInstructionDialog::RunPinpadOperation(std::shared_ptr<Link> link, std::string hash,
                                                 std::shared_ptr<const TavoCertificate> cert) {
    int quietRetries = 0;
    while (link->isOpen()) {
        CardSignResult result = signWithCardPinpad(hash, cert);
        std::function<void(PinpadInstructionDialog&)> update;
        bool ends = false;
        bool backOff = false;
        // The order of the tests matters: success comes first, then a cancel or a card no longer
        // present, then a wrong PIN, a locked PIN, and last any failure with no flag. Example: the
        // first three unflagged failures of the worker are retried silently after 100 ms each, and
        // the fourth and every later one shows the reader failure and waits 1 s.
        if (result.ok) {
            ends = true;
            update = [signature = std::move(result.signature)](PinpadInstructionDialog& d) mutable {
                d.Finish(wxID_OK, std::move(signature));
            };
        } else if (result.cancelled || !CardMgr::instance().isPresent(cert)) {
            ends = true;
            update = [](PinpadInstructionDialog& d) { d.Finish(wxID_CANCEL, std::string()); };
        } else if (result.pinIncorrect) {
            // The reader asks for the PIN again at once.
            update = [](PinpadInstructionDialog& d) {
                d.ShowRetry(wxGetTranslation("Incorrect PIN. Please retry on the reader keypad.", "internat"));
            };
        } else if (result.pinLocked) {
            backOff = true;
            update = [](PinpadInstructionDialog& d) {
                d.ShowRetry(wxGetTranslation("The PIN is locked. Please remove your card.", "internat"));
            };
        } else if (quietRetries < kQuietRetries) {
            ++quietRetries;
            pauseWhileOpen(*link, kQuietRetryPause);
            continue;
        } else {
            backOff = true;
            update = [](PinpadInstructionDialog& d) {
                d.ShowReaderFailure(wxGetTranslation("Unexpected error. Please remove your card.", "internat"));
            };
        }
        // This is checked again after the blocking call, so if the dialog ended meanwhile nothing
        // is posted.
        if (!link->isOpen()) {
            return;
        }
        // The cast holds because this link came from a PinpadInstructionDialog's WorkerLink in
        // ShowModal.
        Link::post(link, [update = std::move(update)](WorkerPinDialog& d) {
            update(static_cast<PinpadInstructionDialog&>(d));
        });
        if (ends) {
            return;
        }
        // A wrong PIN loops again without a pause, while a locked PIN and a reader failure wait 1
        // s first.
        if (backOff) {
            pauseWhileOpen(*link, kBackOff);
        }
    }
}

void PinpadInstructionDialog::ShowRetry(const wxString& message) {
    // Each wrong PIN restarts the countdown, giving the user another 60 seconds; ShowReaderFailure
    // leaves it running.
    RestartCountdown();
    SetWrapped(instructionText, message);
    Layout();
}

void PinpadInstructionDialog::ShowReaderFailure(const wxString& message) {
    SetWrapped(instructionText, message);
    Layout();
}

void PinpadInstructionDialog::Finish(int code, std::string cardSignature) {
    // The signature is kept only on wxID_OK, so after a cancel GetSignature returns an empty
    // string.
    if (code == wxID_OK) {
        signature = std::move(cardSignature);
    }
    EndModal(code);
}

void PinpadInstructionDialog::OnCountdownExpired() {
    // The flag is set once and never cleared, so the texts switch a single time.
    if (expiryShown) {
        return;
    }
    expiryShown = true;
    StopCountdown();
    SetWrapped(headingText, wxGetTranslation("PINpad reader not responding", "internat"));
    SetWrapped(instructionText, wxGetTranslation("The PINpad reader is not responding.", "internat"));
    SetWrapped(noticeText,
               wxGetTranslation("You must cancel the operation directly on your PINpad reader (or remove your card).",
                                "internat"));
    noticeText->Show();
    countdownLabel->Hide();
    // Both layouts run, since the notice appearing and the countdown vanishing change the
    // content's height.
    GetContentPanel()->Layout();
    Layout();
}

void PinpadInstructionDialog::SetWrapped(wxStaticText* label, const wxString& text) {
    // Wrap breaks up the current label, so each new label must be wrapped again.
    label->SetLabel(text);
    label->Wrap(kWrapWidth);
}

void PinpadInstructionDialog::OnCloseRequest(wxCloseEvent&) {
    // The worker is not waited for here; its loop stops at a later isOpen check once the link no
    // longer reports the dialog open.
    StopCountdown();
    EndModal(wxID_CANCEL);
}
