/*
 * Provides the sign-in steps the request flows share: picking the method, choosing a card, signing
 * in with the card's PIN, and signing in through the wallet's polling dialog. Each step opens
 * modal dialogs and turns every way of leaving them other than success into an exception, mostly
 * UserCancelledException, so a caller gets a result only when the step completed. selectCard's
 * card feeds loginWithCard, which has askPinAndSign sign the service's challenge and caches the
 * session under that card in CertCache.
 */
#include "app/authentication_flow.h"

#include <wx/intl.h>

#include <algorithm>
#include <ctime>

#include "app/reuse_margins.h"
#include "backend/auth_calls.h"
#include "card/CardMgr.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "ui/card/InsertCardDialog.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/card/ReaderSelectionDialog.h"
#include "ui/card/SignPINDialog.h"
#include "ui/flows/ChoiceDialog.h"
#include "ui/flows/PollingDialog.h"

namespace {

// Looks the text up in the "internat" catalogue.
wxString translated(const char* english) { return wxGetTranslation(english, "internat"); }

// True only when the card has a cached signing certificate still valid at now plus
// kReuseMarginSeconds.
bool hasLastingSigningCertificate(const std::shared_ptr<const TavoCertificate>& card, int64_t now) {
    const auto signingCert = CertCache::instance().signingCertificate(card);
    return signingCert && signingCert->notAfter >= now + kReuseMarginSeconds;
}

}  // namespace

AuthenticationMethod chooseAuthenticationMethod(wxWindow* parent, int mode, tavo::platform::WindowHandle callerWindow,
                                                bool fromSigningTool) {
    // When the UI is to stay hidden for a signing tool's certificate request, it ends as cancelled
    // before any dialog opens.
    if (fromSigningTool && getHideUiForCertificateRetrieval()) {
        throw UserCancelledException();
    }
    const AuthenticationMethod preferred = getAuthenticationMethod();
    const AuthMeans means = get_auth_means();
    // The stored preference wins only while the service enables that means; otherwise, including a
    // preference of Ask, the dialog asks.
    if (preferred == AuthenticationMethod::Eid && means.eidEnabled) {
        return AuthenticationMethod::Eid;
    }
    if (preferred == AuthenticationMethod::Wallet && means.walletEnabled) {
        return AuthenticationMethod::Wallet;
    }
    ChoiceDialog dialog(parent, callerWindow, mode, fromSigningTool, means.walletEnabled, means.eidEnabled);
    dialog.ShowModal();
    const AuthenticationMethod chosen = dialog.GetResult();
    // Ask from the dialog means it was closed without a choice.
    if (chosen == AuthenticationMethod::Ask) {
        throw UserCancelledException();
    }
    return chosen;
}

std::shared_ptr<const TavoCertificate> selectCard(wxWindow* parent, tavo::platform::WindowHandle callerWindow,
                                                  bool offerSkip) {
    ensureCardManagerStarted();  // PC/SC may have come up since start-up
    CardMgr& cards = CardMgr::instance();
    const auto certificates = cards.certificates();
    // With no card read yet, the insert dialog waits for one; closing it, or ending without a
    // certificate, cancels.
    if (certificates.empty()) {
        InsertCardDialog dialog(parent, callerWindow, offerSkip);
        if (dialog.ShowModal() != wxID_OK || !dialog.GetCertificate()) {
            throw UserCancelledException();
        }
        return dialog.GetCertificate();
    }
    // A single card is taken without asking.
    if (certificates.size() == 1) {
        return certificates.front();
    }
    // When skipping is offered and every card already has a lasting signing certificate, the first
    // card is taken without a dialog.
    if (offerSkip) {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        const bool allCovered = std::all_of(certificates.begin(), certificates.end(), [now](const auto& card) {
            return hasLastingSigningCertificate(card, now);
        });
        if (allCovered) {
            return certificates.front();
        }
    }
    ReaderSelectionDialog dialog(parent, certificates, callerWindow, offerSkip);
    if (dialog.ShowModal() != wxID_OK || !dialog.GetSelected()) {
        throw UserCancelledException();
    }
    // The card may have been pulled while the dialog was open, so presence is checked after the
    // choice.
    if (!cards.isPresent(dialog.GetSelected())) {
        throw CardRemovedException(translated("The selected eID card was removed."));
    }
    return dialog.GetSelected();
}

std::shared_ptr<AuthSession> loginWithCard(std::shared_ptr<const TavoCertificate> card, wxWindow* parent,
                                           tavo::platform::WindowHandle callerWindow) {
    const AuthMeans means = get_auth_means();
    // The challenge belongs to the sign-in session means.sessionId; the signed challenge and the
    // card's certificate yield the session's expiry.
    const std::string hash = get_mean_data(means.sessionId, true);
    const std::string signature = askPinAndSign(card, hash, false, parent, callerWindow);
    const int64_t expiry = authenticate_eid(means.sessionId, card->der, signature);
    auto session = make_auth_session(means.sessionId, expiry);
    CertCache::instance().storeSession(card, session);
    return session;
}

std::string askPinAndSign(std::shared_ptr<const TavoCertificate> card, const std::string& hashToSign, bool signing,
                          wxWindow* parent, tavo::platform::WindowHandle callerWindow) {
    const int pinpad = CardMgr::instance().getPinpadState(card);
    // A reader with a PIN pad signs through the instruction dialog; a pinpad state other than
    // kPinpad or kNoPinpad cancels.
    if (pinpad == CardMgr::kPinpad) {
        PinpadInstructionDialog dialog(parent, signing ? translated("Signing") : translated("Authentication"),
                                       wxString(), hashToSign, card, callerWindow, card->subjectName,
                                       wxSize(450, 230));
        if (dialog.ShowModal() != wxID_OK) {
            throw UserCancelledException();
        }
        return dialog.GetSignature();
    }
    if (pinpad != CardMgr::kNoPinpad) {
        throw UserCancelledException();
    }
    // wxID_OK gives the signature, wxID_ABORT becomes the PIN timeout, any other result a
    // cancellation.
    auto endedWith = [](int result, const std::string& signature) {
        if (result == wxID_OK) {
            return signature;
        }
        if (result == wxID_ABORT) {
            throw TimeoutException(translated("PIN entry timed out"));
        }
        throw UserCancelledException();
    };
    // signing picks the signature PIN dialog; otherwise the authentication PIN dialog is used.
    if (signing) {
        SignPINDialog dialog(parent, callerWindow, hashToSign, card);
        const int result = dialog.ShowModal();
        return endedWith(result, dialog.GetSignature());
    }
    LoginPINDialog dialog(parent, translated("Enter your PIN to authenticate"), callerWindow, hashToSign, card,
                          PinDialogContext::Authenticate, card->subjectName);
    const int result = dialog.ShowModal();
    return endedWith(result, dialog.GetSignature());
}

std::shared_ptr<AuthSession> runWalletLogin(tavo::platform::WindowHandle callerWindow, bool* scanned) {
    PollingDialog dialog(nullptr, callerWindow);
    const int result = dialog.ShowModal();
    // Written whatever the outcome, so a caller can see a scan even when the login then fails.
    if (scanned) {
        *scanned = dialog.WasScanned();
    }
    if (result == wxID_OK && dialog.GetSession()) {
        return dialog.GetSession();
    }
    if (result == wxID_ABORT) {
        // wxID_ABORT marks a polling failure held by the dialog; if RethrowPollingError returns,
        // the cancellation below is thrown.
        dialog.RethrowPollingError();
    }
    throw UserCancelledException(translated("User cancel"));
}
