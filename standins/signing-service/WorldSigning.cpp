/*
 * Issues each account's signing certificate and carries out hash signing. getSignatureInfo returns
 * the certificate with the chain of subCa and root. getDataToConsent checks a batch of hashes and
 * stores them as a consent Confirmation awaiting card or wallet confirmation. consentAndSignHashes
 * checks that confirmation and signs every stored hash with the certificate's key. Both go through
 * signer(), so only an active account that may sign gets past the lookup.
 */
#include "card/ServicePolicy.h"
#include "standins/signing-service/Signatures.h"
#include "standins/signing-service/WorldState.h"

// The signing certificate, the consent to a batch of hashes and their signatures.

namespace tavo::standin {

const test::TestCert& ServiceWorld::State::signingCertificate(ServiceWorld::State::Account& holderAccount, int kind) {
    // A new certificate is issued when there is none, when it was issued for the other kind, or
    // when its notAfter has passed; otherwise the cached one is returned.
    if (!holderAccount.signingCertificate || holderAccount.certificateKind != kind ||
        holderAccount.certificateNotAfter <= now()) {
        const Holder& holder = holderAccount.holder;
        // Backdated by 60 seconds; with now at 1000 and a lifetime of 3600 the validity runs from
        // 940 to 4540.
        const int64_t notBefore = now() - 60;
        const int64_t notAfter = notBefore + options.certificateLifetime.count();
        holderAccount.signingCertificate = test::CertBuilder()
                                               .commonName(holder.firstName + " " + holder.lastName)
                                               .givenName(holder.firstName)
                                               .surname(holder.lastName)
                                               .serialNumber(holder.id)
                                               .validity(notBefore, notAfter)
                                               .policies({servicePolicyOid(kind)})
                                               .issuedBy(subCa)
                                               .build();
        holderAccount.certificateKind = kind;
        holderAccount.certificateNotAfter = notAfter;
    }
    return *holderAccount.signingCertificate;
}

ScriptedReply ServiceWorld::State::getSignatureInfo(const RecordedRequest& request, const json::object& body) {
    Session& signedIn = session(request, textMember(body, "authSessionId"));
    const test::TestCert& certificate = signingCertificate(signer(signedIn), signedIn.kind);
    return jsonReply({{"maxSignatures", options.maxSignatures},
                      {"signingCertificate", toBase64(certificate.der())},
                      {"certificateChain", json::array{toBase64(subCa.der()), toBase64(root.der())}}});
}

ScriptedReply ServiceWorld::State::getDataToConsent(const RecordedRequest& request, const json::object& body) {
    textMember(body, "clientData");
    const std::string id = textMember(body, "authSessionId");
    Session& signedIn = session(request, id);
    // Called only for its checks: an inactive or not-allowed account is refused before any hash is
    // read.
    signer(signedIn);
    const std::string algorithm = textMember(body, "hashAlgorithmOID");
    // Each accepted algorithm OID maps to the exact byte length every hash in the batch must have.
    const std::map<std::string, std::size_t> lengths = {
        {"2.16.840.1.101.3.4.2.1", 32}, {"2.16.840.1.101.3.4.2.2", 48}, {"2.16.840.1.101.3.4.2.3", 64}};
    const auto length = lengths.find(algorithm);
    const json::value* list = body.if_contains("hashesToSign");
    // An unknown algorithm or a missing, non-array or empty hash list is refused.
    if (length == lengths.end() || list == nullptr || !list->is_array() || list->get_array().empty()) {
        throw Refused{Refusal::BadRequest};
    }
    Confirmation consent{id, {}, {}, {}, {}, {}, false};
    std::string consented;
    for (const json::value& entry : list->get_array()) {
        if (!entry.is_object()) {
            throw Refused{Refusal::BadRequest};
        }
        const std::string label = textMember(entry.get_object(), "label");
        std::string hash = bytesMember(entry.get_object(), "hash");
        if (hash.size() != length->second) {
            throw Refused{Refusal::BadRequest};
        }
        // Each entry adds its label's digest followed by its raw hash, so the consent covers
        // labels and hashes in their order.
        consented += sha256(label) + hash;
        consent.hashes.push_back(std::move(hash));
    }
    const std::string consentId = randomId(16);
    // Prefixing the consent id ties the signature to this one consent.
    consent.hashToSign = sha256(consentId + consented);
    json::object reply{{"consentSessionId", consentId}};
    askConfirmation(signedIn, consentId, consent, reply);
    consents[consentId] = std::move(consent);
    return jsonReply(reply);
}

ScriptedReply ServiceWorld::State::consentAndSignHashes(const RecordedRequest& request, const json::object& body) {
    const std::string consentId = textMember(body, "consentSessionId");
    Confirmation& waiting = pending(consents, consentId);
    Session& signedIn = session(request, waiting.session);
    // The certificate is fetched before confirm, so an account that may not sign is refused before
    // a wallet poll is used up.
    const test::TestCert& certificate = signingCertificate(signer(signedIn), signedIn.kind);
    confirm(signedIn, body, waiting, consentId);
    waiting.done = true;
    json::array signatures;
    // Signatures come back in the order the hashes were submitted.
    for (const std::string& hash : waiting.hashes) {
        signatures.emplace_back(toBase64(signHash(certificate.key().get(), hash)));
    }
    return jsonReply({{"signatures", std::move(signatures)}});
}
}  // namespace tavo::standin
