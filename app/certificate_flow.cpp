#include "app/certificate_flow.h"

#include <wx/intl.h>

#include "app/MyApp.h"
#include "backend/sign_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"

std::shared_ptr<const TavoCertificate> retrieveSigningCertificate(std::shared_ptr<AuthSession> session,
                                                                  std::shared_ptr<const TavoCertificate> card,
                                                                  bool store, const StoreWait& wait) {
    const SignatureInfo info = get_signature_info(session->id);
    const std::string& subCa = info.certificateChain.at(0);
    const std::string& root = info.certificateChain.at(1);
    auto certificate = TavoCertificate::create(info.signingCertificate, info.maxSignatures, subCa, root);
    if (store) {
        const bool wallet = card == nullptr;
        const auto key = wallet ? certificate : card;
        CertCache& cache = CertCache::instance();
        cache.storeSession(key, session);
        cache.storeSigningCertificate(key, certificate);
        installSigningCertificate(info.signingCertificate, subCa, root, wallet, wait);
    }
    return certificate;
}

// The certificate flow is not part of the program yet: the request ends at once as an internal error.
void MyApp::OnGetCertificateEvent(wxThreadEvent&) {
    runRequest(kCertificateCodeOffset, [] {
        throw InternalErrorException(wxGetTranslation("This function is not available yet.", "internat"));
    });
}
