// The bulk-sign request: a signing tool's batch of hashes signed with one consent at the service, by
// the wallet app for a wallet-issued certificate, else by the eID card whose signing certificate it is.
#include "app/bulk_sign_flow.h"

#include <wx/intl.h>

#include <limits>
#include <string>
#include <vector>

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/authentication_flow.h"
#include "app/reuse_margins.h"
#include "app/thread_events.h"
#include "backend/sign_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/Settings.h"
#include "signing/signing_certificate.h"
#include "ui/flows/PollingDialog.h"

namespace {

constexpr uint32_t kAnyNumberOfSignatures = std::numeric_limits<uint32_t>::max();
constexpr int32_t kWalletIssued = 2;

wxString translated(const char* english) { return wxGetTranslation(english, "internat"); }

int64_t now() { return CertCacheImpl::systemSeconds(); }

// An elliptic-curve key signs at most its own size of a digest; -1 (no such key) cuts nothing.
void truncateHashes(std::vector<SignHashData>& documents, int32_t keySizeBytes) {
    const auto limit = static_cast<std::size_t>(static_cast<uint32_t>(keySizeBytes));
    for (SignHashData& document : documents) {
        if (document.hash.size() > limit) {
            document.hash.resize(limit);
        }
    }
}

// By the holder's identity that every certificate of a holder carries, cards and signing certificates alike.
bool differentHolders(const TavoCertificate& one, const TavoCertificate& other) {
    return !one.serialNumber.empty() && !other.serialNumber.empty() && one.serialNumber != other.serialNumber;
}

// Shown with its own text, which the card error's standard text would replace.
InternalErrorException wrongCard() {
    return InternalErrorException(translated("The eID card in the reader does not hold the certificate requested "
                                             "for signing. Insert the eID card of the certificate's holder."));
}

// The card signs only for the certificate the tool asked for: another holder's card is refused before
// its PIN is asked, and a certificate the service has replaced meanwhile ends the request as expired
// (the renewed one is installed once the request is over).
void signWithCard(MyApp& app, const std::shared_ptr<const TavoCertificate>& requested,
                  std::vector<SignHashData> documents) {
    CertCache& cache = CertCache::instance();
    auto card = cache.authCertificateFor(requested);
    if (!card) {
        card = selectCard(app.mainFrame(), app.callerWindowHandle(), false);
    }
    app.bulkSignCard = card;
    if (differentHolders(*card, *requested)) {
        throw wrongCard();
    }
    auto session = cache.session(card);
    std::shared_ptr<const TavoCertificate> current;
    if (!session || session->expiry < now() + kCardBulkSessionMarginSeconds) {
        session = loginWithCard(card, app.mainFrame(), app.callerWindowHandle());
        current = retrieveSigningCertificate(session, card, false);
    } else {
        // The cached certificate may be older than the service's: only the service's answer counts.
        current = cache.signingCertificate(card);
        if (!current || !current->equals(requested)) {
            current = retrieveSigningCertificate(session, card, false);
        }
    }
    if (!current->equals(requested)) {
        if (differentHolders(*current, *requested)) {
            throw wrongCard();
        }
        app.renewedSigningCertificate = current;
        throw ExpiredCredentialsException();
    }
    truncateHashes(documents, requested->keySizeBytes);
    const EidConsentData consent = get_consent_data_eid(session->id, documents);
    const std::string signature =
        askPinAndSign(card, consent.hashToSign, true, app.mainFrame(), app.callerWindowHandle());
    sendAppEvent(
        SignaturesEvent{consent_and_sign_hashes(consent.consentSessionId, card->der, signature, {}, documents.size())});
}

void signWithWallet(MyApp& app, const std::shared_ptr<const TavoCertificate>& requested,
                    std::vector<SignHashData> documents) {
    const WalletSigningContext context = getWalletSigningContext(requested);
    truncateHashes(documents, context.keySizeBytes);
    PollingDialog dialog(nullptr, app.callerWindowHandle(), context.session->id, documents);
    const int result = dialog.ShowModal();
    if (result == wxID_ABORT) {
        dialog.RethrowPollingError();
    }
    if (result != wxID_OK) {
        throw UserCancelledException(translated("User cancelled signing"));
    }
    sendAppEvent(SignaturesEvent{dialog.GetSignatures()});
    if (isPrivacyEnabled()) {
        CertCache::instance().removeCertificate(requested);
        app.stopPrivacyTimer();
    }
}

}  // namespace

wxString missingWalletSessionMessage() {
    return translated("Missing wallet session for signing. Please retrieve your Veyla certificate again.");
}

WalletSigningContext getWalletSigningContext(const std::shared_ptr<const TavoCertificate>& certificate) {
    CertCache& cache = CertCache::instance();
    auto session = cache.session(certificate);
    const auto cached = cache.signingCertificate(certificate);
    const int64_t current = now();
    if (!session || !cached || session->expiry < current + kReuseMarginSeconds || cached->notAfter < current) {
        throw InternalErrorException(missingWalletSessionMessage());
    }
    return {std::move(session), cached->keySizeBytes};
}

void MyApp::checkWalletSession() {
    CertCache& cache = CertCache::instance();
    const auto wallet = cache.walletSigningCertificate();
    if (!wallet) {
        return;
    }
    const auto session = cache.session(wallet);
    const auto cached = cache.signingCertificate(wallet);
    const int64_t current = now();
    if (!session || session->expiry < current + kReuseMarginSeconds || !cached || cached->notAfter < current) {
        clearWalletSession();
    }
}

void MyApp::OnBulkSignEvent(wxThreadEvent& event) {
    runRequest(kBulkSignCodeOffset, [this, &event] {
        BulkSignData data = event.GetPayload<BulkSignData>();
        const auto requested = TavoCertificate::create(data.certificate, kAnyNumberOfSignatures, {}, {});
        checkWalletSession();
        if (requested->policyKind == kWalletIssued) {
            signWithWallet(*this, requested, std::move(data.documents));
        } else {
            signWithCard(*this, requested, std::move(data.documents));
        }
    });
}
