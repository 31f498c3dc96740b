/*
 * Runs the certificate request: purges expired cache entries, offers an update, picks the sign-in
 * method in the create-certificate mode, then gets a signing certificate by wallet or card and,
 * unless a signing tool asked, tells the user with a desktop notification and the downloaded
 * dialog. MyApp::OnGetCertificateEvent runs it inside runRequest and sends the certificate as
 * CertificateEvent, which completes the requester's holder and returns the state machine to idle.
 * The StoreWait is handed to every installation and retrieval.
 */
#include "app/certificate_flow.h"

#include <wx/intl.h>
#include <wx/notifmsg.h>

#include <string>
#include <tuple>

#include "app/InfoDlgWrapper.h"
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/authentication_flow.h"
#include "app/onboarding_flow.h"
#include "app/reuse_margins.h"
#include "app/thread_events.h"
#include "app/update_prompt.h"
#include "backend/account_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "platform/io/SessionBus.h"
#include "signing/signing_certificate.h"
#include "ui/flows/CertDownloadedDialog.h"

namespace {

// The method choice offers to create the signing certificate.
constexpr int kCreateCertificateMode = 1;

// True only when the expiry, in seconds of the system clock, reaches now plus kReuseMarginSeconds.
bool validLongEnough(int64_t expiry) { return expiry >= CertCacheImpl::systemSeconds() + kReuseMarginSeconds; }

wxString translated(const char* text) { return wxGetTranslation(text, "internat"); }

// The wallet path never reuses a cached certificate: it signs in anew, and the privacy timer
// starts only once the new certificate has been retrieved.
std::shared_ptr<const TavoCertificate> walletCertificate(MyApp& app, tavo::platform::WindowHandle callerWindow,
                                                         const StoreWait& wait) {
    bool scanned = false;
    std::shared_ptr<AuthSession> session;
    // scanned is set even when the login is cancelled, which the handler below relies on.
    try {
        session = runWalletLogin(callerWindow, &scanned);
    } catch (const UserCancelledException&) {
        // The person behind the phone may have changed: the earlier wallet certificate goes too.
        if (scanned) {
            app.clearWalletSession();
        }
        throw;
    }
    // After a successful login the earlier wallet session is cleared before the new certificate is
    // fetched.
    app.clearWalletSession();
    if (!get_account_status(session->id, getLanguage()).active) {
        runOnboarding(nullptr, session, AuthenticationMethod::Wallet, callerWindow);
    }
    // A null card tells retrieval that the certificate is wallet-issued.
    auto certificate = retrieveSigningCertificate(session, nullptr, true, wait);
    app.startPrivacyTimer();
    return certificate;
}

std::shared_ptr<const TavoCertificate> cardCertificate(wxWindow* parent, tavo::platform::WindowHandle callerWindow,
                                                       bool fromSigningTool, const StoreWait& wait) {
    CertCache& cache = CertCache::instance();
    const auto card = selectCard(parent, callerWindow, fromSigningTool);
    auto session = cache.session(card);
    // Without a session outlasting the margin, the card's cached certificate is dropped and the
    // card signs in again.
    if (!session || !validLongEnough(session->expiry)) {
        cache.removeCertificate(card);
        session = loginWithCard(card, parent, callerWindow);
    }
    // An active account reinstalls a cached certificate that outlasts the margin; an inactive one
    // is onboarded first, and every other case retrieves from the service.
    if (get_account_status(session->id, getLanguage()).active) {
        if (auto cached = cache.signingCertificate(card); cached && validLongEnough(cached->notAfter)) {
            installSigningCertificate(cached->der, cached->subCaDer, cached->rootCaDer, false, wait);
            return cached;
        }
    } else {
        runOnboarding(card, session, AuthenticationMethod::Eid, callerWindow);
    }
    return retrieveSigningCertificate(session, card, true, wait);
}

}  // namespace

std::shared_ptr<const TavoCertificate> runCertificateFlow(MyApp& app, wxWindow* parent,
                                                          tavo::platform::WindowHandle callerWindow,
                                                          bool fromSigningTool, const StoreWait& wait) {
    CertCache::instance().purgeExpired();
    checkForUpdateInFlow();
    const AuthenticationMethod method =
        chooseAuthenticationMethod(parent, kCreateCertificateMode, callerWindow, fromSigningTool);
    const auto certificate = method == AuthenticationMethod::Wallet
                                 ? walletCertificate(app, callerWindow, wait)
                                 : cardCertificate(parent, callerWindow, fromSigningTool, wait);
    // A signing tool gets the certificate without notification or dialog.
    if (!fromSigningTool) {
        notifyCertificateDownloaded(app.infoDialog(), parent, certificate, callerWindow, method);
    }
    return certificate;
}

void notifyCertificateDownloaded(InfoDlgWrapper& infoDialog, wxWindow* parent,
                                 const std::shared_ptr<const TavoCertificate>& certificate,
                                 tavo::platform::WindowHandle callerWindow, AuthenticationMethod method) {
    // Desktop notifications travel over the session bus; without one, asking for it would only make
    // GLib try to start a bus.
    if (tavo::platform::sessionBusAnnounced()) {
        wxNotificationMessage notification(
            translated("Certificate Downloaded"),
            translated("We have successfully retrieved your certificate.\nYou can now use your active certificates."),
            nullptr, wxICON_INFORMATION);
        // Timeout_Auto leaves the display time to the desktop.
        notification.Show(wxNotificationMessage::Timeout_Auto);
    }
    infoDialog.show<CertDownloadedDialog>(parent, certificate->subjectName, certificate->serialNumber,
                                          certificate->notAfterString(), callerWindow, method);
}

void MyApp::OnGetCertificateEvent(wxThreadEvent& event) {
    // The flag is the first element of the payload tuple, read before runRequest starts.
    const bool fromSigningTool = std::get<0>(event.GetPayload<GetCertificatePayload>());
    runRequest(kCertificateCodeOffset, [&] {
        auto certificate = runCertificateFlow(*this, frame, callerWindow, fromSigningTool, storeWait);
        // Sent only when the flow returns a certificate; an exception skips it.
        sendAppEvent(CertificateEvent{std::move(certificate)});
    });
}
