/*
 * Builds the signing certificate from the service's signature info for the session: the
 * certificate, its signature limit, and the first two chain entries taken as sub-CA and root. With
 * store it is cached and installed under a key picked from whether a card certificate was given.
 */
#include "signing/signing_certificate.h"

#include <string>

#include "backend/sign_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/AuthSession.h"

std::shared_ptr<const TavoCertificate> retrieveSigningCertificate(std::shared_ptr<AuthSession> session,
                                                                  std::shared_ptr<const TavoCertificate> card,
                                                                  bool store, const StoreWait& wait) {
    const SignatureInfo info = get_signature_info(session->id);
    // at() throws std::out_of_range when the chain holds fewer than two entries, so nothing is
    // cached or installed then.
    const std::string& subCa = info.certificateChain.at(0);
    const std::string& root = info.certificateChain.at(1);
    auto certificate = TavoCertificate::create(info.signingCertificate, info.maxSignatures, subCa, root);
    if (store) {
        const bool wallet = card == nullptr;
        // A card sign-in keys the caches by the card's certificate, while a wallet sign-in keys
        // them by the new signing certificate.
        const auto key = wallet ? certificate : card;
        CertCache& cache = CertCache::instance();
        cache.storeSession(key, session);
        cache.storeSigningCertificate(key, certificate);
        installSigningCertificate(info.signingCertificate, subCa, root, wallet, wait);
    }
    return certificate;
}
