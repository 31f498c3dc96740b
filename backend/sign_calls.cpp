/*
 * Builds the JSON request bodies for the signing steps at the service and reads their replies into
 * plain structs. Both consent variants send the same request through get_consent_data_response;
 * their reply's consentSessionId is what consent_and_sign_hashes takes, together with either the
 * card's certificate and signature or the wallet's poll session. Each call passes its own
 * detail_code to get_quiro_json_response, so a failure names the step it came from. Replies are
 * also checked for shape: a certificate chain of other than two entries, or a signature count that
 * differs from the hash count, throws ServerException.
 */
#include "backend/sign_calls.h"

#include <wx/translation.h>

#include "backend/backend.h"
#include "backend/base64.h"
#include "backend/json_fields.h"
#include "core/TavoException.h"

namespace {

// Each path below is sent with the matching detail_code in the function that uses it.
constexpr const char* kGetSignatureInfoPath = "/rovirododuviz/rsign/getSignatureInfo";
constexpr const char* kGetDataToConsentPath = "/rovirododuviz/rsign/getDataToConsent";
constexpr const char* kConsentAndSignHashesPath = "/rovirododuviz/rsign/consentAndSignHashes";

// The digest algorithm of a batch, named by the length of its hashes.
const char* hashAlgorithmOid(const std::vector<SignHashData>& hashes) {
    // Checked first because front() below would be undefined on an empty vector.
    if (hashes.empty()) {
        throw InternalErrorException(_("No hashes to sign"));
    }
    // The first hash's length picks the OID. For example, a first hash of 48 bytes selects the
    // second OID, and every later hash must then be 48 bytes too.
    const std::size_t length = hashes.front().hash.size();
    const char* oid = nullptr;
    switch (length) {
        case 32:
            oid = "2.16.840.1.101.3.4.2.1";
            break;
        case 48:
            oid = "2.16.840.1.101.3.4.2.2";
            break;
        case 64:
            oid = "2.16.840.1.101.3.4.2.3";
            break;
        default:
            throw InternalErrorException(_("Unsupported hash size"));
    }
    // One algorithm is named for the whole batch: a hash of another length would be signed as if it
    // were a digest of that algorithm.
    for (const SignHashData& entry : hashes) {
        if (entry.hash.size() != length) {
            throw InternalErrorException(_("The hashes to sign differ in size"));
        }
    }
    // The pointer refers to a string literal, so it stays valid after the function returns.
    return oid;
}

}  // namespace

SignatureInfo get_signature_info(std::string_view authSessionId) {
    const boost::json::object body{{"authSessionId", authSessionId}};
    const boost::json::object reply =
        get_quiro_json_response(kGetSignatureInfoPath, boost::json::serialize(body), detail_code::kGetSignatureInfo);
    SignatureInfo info;
    info.maxSignatures = extract_json<false, unsigned int>(reply, "maxSignatures");
    info.signingCertificate = extract_json<true, std::string>(reply, "signingCertificate");
    info.certificateChain = extract_json<true, std::vector<std::string>>(reply, "certificateChain");
    // Exactly two entries are accepted, to match the issuer-then-root layout of
    // SignatureInfo::certificateChain. Any other count, including an empty chain, is reported as a
    // server error with status 0.
    if (info.certificateChain.size() != 2) {
        throw ServerException(_("Unexpected certificate chain"), 0, detail_code::kGetSignatureInfo);
    }
    return info;
}

boost::json::object get_consent_data_response(std::string_view authSessionId, const std::vector<SignHashData>& hashes) {
    // Runs before the body is built, so a bad batch throws before any request is made.
    const char* oid = hashAlgorithmOid(hashes);
    boost::json::array hashesToSign;
    for (const SignHashData& entry : hashes) {
        // Each hash is sent base64-encoded beside its label, in the order of `hashes`. The
        // signatures returned later are matched to the hashes by that order.
        hashesToSign.emplace_back(boost::json::object{{"label", entry.label}, {"hash", base64_encode(entry.hash)}});
    }
    const boost::json::object body{{"clientData", get_client_data()},
                                   {"authSessionId", authSessionId},
                                   {"hashAlgorithmOID", oid},
                                   {"hashesToSign", std::move(hashesToSign)}};
    // Returns the raw reply so that the eid and wallet variants can each read their own nested
    // object from it.
    return get_quiro_json_response(kGetDataToConsentPath, boost::json::serialize(body), detail_code::kGetDataToConsent);
}

EidConsentData get_consent_data_eid(std::string_view authSessionId, const std::vector<SignHashData>& hashes) {
    const boost::json::object reply = get_consent_data_response(authSessionId, hashes);
    EidConsentData data;
    data.consentSessionId = extract_json<false, std::string>(reply, "consentSessionId");
    // consentSessionId is read from the top level of the reply, while the card's data sits in the
    // nested eid object.
    const boost::json::object& eid = get_json_object(reply, "eid");
    data.hashToSign = extract_json<true, std::string>(eid, "hashToSign");
    data.hashAlgorithm = extract_json<false, std::string>(eid, "hashAlgorithm");
    return data;
}

WalletConsentData get_consent_data_wallet(std::string_view authSessionId, const std::vector<SignHashData>& hashes) {
    const boost::json::object reply = get_consent_data_response(authSessionId, hashes);
    WalletConsentData data;
    data.consentSessionId = extract_json<false, std::string>(reply, "consentSessionId");
    // Only this variant reads the nested wallet object; the request it sent is identical to the
    // card variant's.
    data.pollSessionId = extract_json<false, std::string>(get_json_object(reply, "wallet"), "pollSessionId");
    return data;
}

std::vector<std::string> consent_and_sign_hashes(std::string_view consentSessionId,
                                                 std::string_view authenticationCertificate, std::string_view signature,
                                                 std::string_view pollSessionId, std::size_t hashCount) {
    boost::json::object body{{"consentSessionId", consentSessionId}};
    // The eid object is added when either card field is given, and it holds only the non-empty
    // ones.
    if (!authenticationCertificate.empty() || !signature.empty()) {
        boost::json::object& eid = body["eid"].emplace_object();
        if (!authenticationCertificate.empty()) {
            eid["authenticationCertificate"] = base64_encode(authenticationCertificate);
        }
        if (!signature.empty()) {
            eid["signature"] = base64_encode(signature);
        }
    }
    if (!pollSessionId.empty()) {
        body["wallet"] = {{"pollSessionId", pollSessionId}};
    }
    // The body starts with one member, consentSessionId, so a size of 1 means neither eid nor
    // wallet was added, for example when all three payload views are empty. When card and wallet
    // fields are both given, both objects are sent.
    if (body.size() == 1) {
        throw InternalErrorException(_("Missing signature payload"));
    }
    const boost::json::object reply = get_quiro_json_response(kConsentAndSignHashesPath, boost::json::serialize(body),
                                                              detail_code::kConsentAndSignHashes);
    std::vector<std::string> signatures = extract_json<true, std::vector<std::string>>(reply, "signatures");
    // hashCount comes from the caller because the reply alone cannot show how many hashes were
    // consented to. For example, 99 signatures returned for 100 hashes throws.
    if (signatures.size() != hashCount) {
        throw ServerException(_("Unexpected number of signatures"), 0, detail_code::kConsentAndSignHashes);
    }
    return signatures;
}
