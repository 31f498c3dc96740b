/*
 * Agreement and account calls of the remote signing service: each builds a JSON body, serializes
 * it and hands it with its path and detail code to get_quiro_json_response, then reads members of
 * the returned object. The confirmation calls return the onboardingSessionId and, for the wallet,
 * a pollSessionId, the ids sign_agreement takes. delete_account alone goes to http_request
 * directly and turns a status outside 200..299 into a ServerException itself.
 */
#include "backend/account_calls.h"

#include <boost/json.hpp>

#include "backend/HttpTransport.h"
#include "backend/backend.h"
#include "backend/base64.h"
#include "backend/json_fields.h"
#include "core/TavoException.h"

namespace {

constexpr const char* kGetAgreementFilePath = "/rovirododuviz/onboarding/getAgreementFile";
constexpr const char* kGetSignedAgreementFilePath = "/rovirododuviz/onboarding/getSignedAgreementFile";
constexpr const char* kConfirmUserDataPath = "/rovirododuviz/onboarding/confirmUserData";
constexpr const char* kSignAgreementPath = "/rovirododuviz/onboarding/signAgreement";
constexpr const char* kGetAccountStatusPath = "/rovirododuviz/rsign/getAccountStatus";
constexpr const char* kDeleteAccountPath = "/rovirododuviz/rsign/deleteAccount";

// Shared by the eID and wallet confirmations: both send the same three members, and only the
// detail code handed to get_quiro_json_response tells them apart.
boost::json::object confirmUserData(std::string_view authSessionId, std::string_view pdfName, AppLanguage language,
                                    int detailCode) {
    // uiLanguage comes from app_language_code: French gives "fr", and a value outside the enum
    // gives "en".
    const boost::json::object body{
        {"authSessionId", authSessionId}, {"pdfName", pdfName}, {"uiLanguage", app_language_code(language)}};
    return get_quiro_json_response(kConfirmUserDataPath, boost::json::serialize(body), detailCode);
}

// True when `text` equals `upper` once its ASCII a..z are raised; `upper` is never folded, so it
// must be uppercase. "Active" matches "ACTIVE", while "ACTIVE " fails on its length.
bool equalsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

// A text of the reply that the user is shown, cut to its shown length.
std::string_view shownMember(const boost::json::object& object, std::string_view key) {
    return shown_text(extract_json<false, std::string_view>(object, key));
}

// Converts with an explicit length, so a string_view that is not NUL-terminated converts only its
// own bytes.
wxString fromUtf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

// The service's reason why the holder may not sign, in `language`: "code: description".
std::string refusalReason(const boost::json::object& reply, std::string_view language) {
    const boost::json::object& reason = get_json_object(reply, "reason");
    const std::string_view code = shownMember(reason, "code");
    const boost::json::object& descriptions = get_json_object(reason, "descriptions");
    // With reason {"code":"E1","descriptions":{"fr":"..."}} and language "fr", the result is "E1:
    // " followed by the French description.
    return std::string(code).append(": ").append(shownMember(descriptions, language));
}

}  // namespace

std::string get_agreement_file(std::string_view authSessionId, AppLanguage language) {
    // The PDF's language travels as pdfLanguage, by the same codes as uiLanguage; the PDF is the
    // reply's "bytes" member.
    const boost::json::object body{{"authSessionId", authSessionId}, {"pdfLanguage", app_language_code(language)}};
    const boost::json::object reply =
        get_quiro_json_response(kGetAgreementFilePath, boost::json::serialize(body), detail_code::kGetAgreementFile);
    return extract_json<true, std::string>(reply, "bytes");
}

std::string get_signed_agreement_file(std::string_view authSessionId) {
    const boost::json::object body{{"authSessionId", authSessionId}};
    const boost::json::object reply = get_quiro_json_response(kGetSignedAgreementFilePath, boost::json::serialize(body),
                                                              detail_code::kGetSignedAgreementFile);
    return extract_json<true, std::string>(reply, "bytes");
}

UserDataConfirmation confirm_user_data_eid(std::string_view authSessionId, std::string_view pdfName,
                                           AppLanguage language) {
    const boost::json::object reply =
        confirmUserData(authSessionId, pdfName, language, detail_code::kConfirmUserDataEid);
    UserDataConfirmation confirmation;
    confirmation.onboardingSessionId = extract_json<false, std::string>(reply, "onboardingSessionId");
    confirmation.userAgreementHash = extract_json<true, std::string>(reply, "userAgreementHash");
    // hashToSign and hashAlgorithm sit in a nested "eid" object, the two other members at the top
    // of the reply.
    const boost::json::object& eid = get_json_object(reply, "eid");
    confirmation.hashToSign = extract_json<true, std::string>(eid, "hashToSign");
    confirmation.hashAlgorithm = extract_json<false, std::string>(eid, "hashAlgorithm");
    return confirmation;
}

WalletUserDataConfirmation confirm_user_data_wallet(std::string_view authSessionId, std::string_view pdfName,
                                                    AppLanguage language) {
    const boost::json::object reply =
        confirmUserData(authSessionId, pdfName, language, detail_code::kConfirmUserDataWallet);
    WalletUserDataConfirmation confirmation;
    confirmation.onboardingSessionId = extract_json<false, std::string>(reply, "onboardingSessionId");
    confirmation.userAgreementHash = extract_json<true, std::string>(reply, "userAgreementHash");
    // The wallet reply nests its pollSessionId in a "wallet" object.
    confirmation.pollSessionId = extract_json<false, std::string>(get_json_object(reply, "wallet"), "pollSessionId");
    return confirmation;
}

std::string sign_agreement(std::string_view onboardingSessionId, std::string_view authenticationCertificate,
                           std::string_view signature, std::string_view pollSessionId) {
    boost::json::object body{{"onboardingSessionId", onboardingSessionId}};
    // An empty pollSessionId selects the eID branch, so the body carries exactly one of "wallet"
    // or "eid"; the certificate and signature are raw bytes, base64-encoded here.
    if (!pollSessionId.empty()) {
        body["wallet"] = {{"pollSessionId", pollSessionId}};
    } else {
        body["eid"] = {{"authenticationCertificate", base64_encode(authenticationCertificate)},
                       {"signature", base64_encode(signature)}};
    }
    const boost::json::object reply =
        get_quiro_json_response(kSignAgreementPath, boost::json::serialize(body), detail_code::kSignAgreement);
    return extract_json<true, std::string>(reply, "bytes");
}

AccountStatus get_account_status(std::string_view authSessionId, std::string_view language) {
    const boost::json::object body{{"authSessionId", authSessionId}};
    const boost::json::object reply =
        get_quiro_json_response(kGetAccountStatusPath, boost::json::serialize(body), detail_code::kGetAccountStatus);
    const std::string_view status = extract_json<false, std::string_view>(reply, "status");
    const std::string_view firstName = shownMember(reply, "firstName");
    const std::string_view lastName = shownMember(reply, "lastName");
    AccountStatus account;
    account.rrnr = shown_text(extract_json<false, std::string_view>(reply, "rrnr", std::string_view()));
    // A reply without canSign counts as allowed; a false one throws, so every AccountStatus
    // returned has canSign true.
    if (!extract_json<false, bool>(reply, "canSign", true)) {
        throw UserNotAllowedException(refusalReason(reply, language));
    }
    // Compared ignoring case: "active" and "Active" give true, every other text false.
    account.active = equalsIgnoringCase(status, "ACTIVE");
    // First and last name joined by one space: "Ann" and "Smit" give "Ann Smit"; an empty first
    // name leaves a leading space.
    account.fullName = fromUtf8(firstName) + " " + fromUtf8(lastName);
    account.canSign = true;
    return account;
}

void delete_account(std::string_view authSessionId) {
    const boost::json::object body{{"authSessionId", authSessionId}};
    // The JSON header is set here; transport errors propagate from http_request unchanged, under
    // its 60-second default timeout.
    const HttpResponse response = http_request(get_backend_host(), kDeleteAccountPath,
                                               {"Content-Type: application/json"}, boost::json::serialize(body));
    // A status of 200..299, e.g. 204, returns with the body unread; 404 or 500 become a
    // ServerException carrying the status and kDeleteAccount.
    if (!is_http_success(response.status)) {
        throw ServerException(resolve_backend_http_error_message(static_cast<unsigned>(response.status), response.body),
                              static_cast<int32_t>(response.status), detail_code::kDeleteAccount);
    }
}
