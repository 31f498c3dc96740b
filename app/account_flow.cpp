/*
 * Runs the open-interface request: signs in by wallet or card, reuses a card's cached session and
 * signing certificate when both outlast the reuse margin, onboards an inactive account, installs
 * or retrieves the signing certificate, then shows the account dialog. MyApp::OnOpenUiEvent runs
 * the flow inside runRequest and, once the dialog closes, sends UiDoneEvent so the state machine
 * leaves OpenUiState for idle.
 */
#include "app/account_flow.h"

#include <ctime>
#include <memory>

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/authentication_flow.h"
#include "app/onboarding_flow.h"
#include "app/reuse_margins.h"
#include "app/update_prompt.h"
#include "backend/account_calls.h"
#include "card/CertCache.h"
#include "card/CertStore.h"
#include "card/TavoCertificate.h"
#include "signing/signing_certificate.h"
#include "ui/flows/AccountInfoDialog.h"

namespace {

// The deadline a cached session or certificate must reach: now plus kReuseMarginSeconds, so
// anything that expires within the margin counts as unusable.
int64_t reuseLimit() { return static_cast<int64_t>(std::time(nullptr)) + kReuseMarginSeconds; }

}  // namespace

void runAccountFlow(wxWindow* parent, tavo::platform::WindowHandle callerWindow,
                    const std::function<void()>& walletCertificateInstalled) {
    CertCache& cache = CertCache::instance();
    cache.purgeExpired();
    checkForUpdateInFlow();
    const AuthenticationMethod method = chooseAuthenticationMethod(parent, 0, callerWindow, false);

    std::shared_ptr<const TavoCertificate> card;
    std::shared_ptr<AuthSession> session;
    std::shared_ptr<const TavoCertificate> cached;
    // The wallet path always signs in anew and leaves card null, which later makes
    // walletCertificateInstalled run.
    if (method == AuthenticationMethod::Wallet) {
        session = runWalletLogin(callerWindow, nullptr);
    } else {
        card = selectCard(parent, callerWindow, false);
        session = cache.session(card);
        // A session that outlasts the margin is reused without a PIN; its cached certificate is
        // kept only if it outlasts the margin too, else it is cleared so a new one is retrieved
        // below.
        if (session && session->expiry >= reuseLimit()) {
            cached = cache.signingCertificate(card);
            if (cached && cached->notAfter < reuseLimit()) {
                cached.reset();
            }
        } else {
            // With no usable session, the card's cached certificate is dropped before signing in
            // again.
            cache.removeCertificate(card);
            session = loginWithCard(card, parent, callerWindow);
        }
    }

    const AccountStatus status = get_account_status(session->id, getLanguage());
    std::shared_ptr<const TavoCertificate> signingCert;
    // Only an active account with a usable cached certificate skips the service and reinstalls the
    // cached certificate and its chain; every other case retrieves one, after onboarding when
    // inactive.
    if (status.active && cached) {
        installSigningCertificate(cached->der, cached->subCaDer, cached->rootCaDer, false);
        signingCert = cached;
    } else {
        if (!status.active) {
            runOnboarding(card, session, method, callerWindow);
        }
        signingCert = retrieveSigningCertificate(session, card, true);
        // card is null only on the wallet path.
        if (!card) {
            walletCertificateInstalled();
        }
    }

    AccountInfoDialog dialog(parent, status.fullName, card, session, signingCert, status.rrnr, callerWindow);
    dialog.ShowModal();
}

void MyApp::OnOpenUiEvent(wxThreadEvent&) {
    runRequest(kAccountCodeOffset, [this] {
        runAccountFlow(frame, callerWindow, [this] { startPrivacyTimer(); });
        // Reached only when the flow returns normally; an exception skips it.
        sendAppEvent(UiDoneEvent{});
    });
}
