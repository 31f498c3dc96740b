/*
 * Serves the onboarding and account calls; each first resolves the sign-in session from the body's
 * authSessionId and the request's cookie, then reads or changes the holder's Account.
 * confirmUserData builds the agreement PDF and stores it in an onboarding Confirmation under a
 * fresh id. It then asks the holder to confirm by card or wallet. signAgreement checks that
 * confirmation, marks it done, activates the account and stores a dated copy of the agreement. The
 * other calls return that stored copy, report the status with any refusal texts, or erase the
 * account.
 */
#include <ctime>

#include "standins/signing-service/Signatures.h"
#include "standins/signing-service/WorldState.h"

// Onboarding (the agreement, the confirmation of the holder's data, the signed agreement) and the
// account's status and deletion.

namespace tavo::standin {

ScriptedReply ServiceWorld::State::getAgreementFile(const RecordedRequest& request, const json::object& body) {
    Session& signedIn = session(request, textMember(body, "authSessionId"));
    // An unknown pdfLanguage is refused before any PDF is built; the empty third argument gives
    // the undated agreement, where signAgreement passes the signing date.
    const std::optional<AgreementText> text = agreementText(textMember(body, "pdfLanguage"));
    if (!text) {
        throw Refused{Refusal::BadRequest};
    }
    return jsonReply({{"bytes", toBase64(agreementPdf(*text, signedIn.holder, {}))}});
}

ScriptedReply ServiceWorld::State::confirmUserData(const RecordedRequest& request, const json::object& body) {
    const std::string id = textMember(body, "authSessionId");
    Session& signedIn = session(request, id);
    // Read only so that a missing or non-text pdfName refuses the request; its value is not used.
    textMember(body, "pdfName");
    const std::string language = textMember(body, "uiLanguage");
    const std::optional<AgreementText> text = agreementText(language);
    if (!text) {
        throw Refused{Refusal::BadRequest};
    }
    const std::string onboardingId = randomId(16);
    Confirmation onboarding{id, {}, {}, {}, agreementPdf(*text, signedIn.holder, {}), language, false};
    const std::string agreementHash = sha256(onboarding.document);
    // The hash to sign covers the fresh onboarding id followed by the agreement's digest, so a
    // signature confirms this onboarding together with this exact agreement.
    onboarding.hashToSign = sha256(onboardingId + agreementHash);
    json::object reply{{"onboardingSessionId", onboardingId}, {"userAgreementHash", toBase64(agreementHash)}};
    // askConfirmation adds the card hash or a wallet poll session to the reply and may set
    // onboarding.pollSession, so it must run before the Confirmation is moved into the map.
    askConfirmation(signedIn, onboardingId, onboarding, reply);
    onboardings[onboardingId] = std::move(onboarding);
    return jsonReply(reply);
}

ScriptedReply ServiceWorld::State::signAgreement(const RecordedRequest& request, const json::object& body) {
    const std::string onboardingId = textMember(body, "onboardingSessionId");
    Confirmation& waiting = pending(onboardings, onboardingId);
    // The session is the one that started the onboarding, not one named in the body, yet the
    // request must still carry its cookie and it must be authenticated and unexpired.
    Session& signedIn = session(request, waiting.session);
    confirm(signedIn, body, waiting, onboardingId);
    // done is set only after confirm succeeds, so a refused confirmation stays pending and can be
    // retried, while a done one makes pending() answer NotFound.
    waiting.done = true;
    std::time_t signedAt = static_cast<std::time_t>(now());
    std::tm parts{};
    gmtime_r(&signedAt, &parts);
    char date[32];
    // Formats the signing moment in UTC as "YYYY-MM-DD HH:MM UTC", which fits the 32-byte buffer.
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &parts);
    Account& holderAccount = account(signedIn.holder);
    holderAccount.active = true;
    // The language was accepted by agreementText in confirmUserData, so the same text is rebuilt
    // here with the date added.
    holderAccount.signedAgreement = agreementPdf(*agreementText(waiting.language), signedIn.holder, date);
    return jsonReply({{"bytes", toBase64(holderAccount.signedAgreement)}});
}

ScriptedReply ServiceWorld::State::getSignedAgreementFile(const RecordedRequest& request, const json::object& body) {
    Session& signedIn = session(request, textMember(body, "authSessionId"));
    const Account& holderAccount = account(signedIn.holder);
    // Only signAgreement fills signedAgreement, so an account that never finished onboarding
    // answers NotFound.
    if (holderAccount.signedAgreement.empty()) {
        throw Refused{Refusal::NotFound};
    }
    return jsonReply({{"bytes", toBase64(holderAccount.signedAgreement)}});
}

ScriptedReply ServiceWorld::State::getAccountStatus(const RecordedRequest& request, const json::object& body) {
    Session& signedIn = session(request, textMember(body, "authSessionId"));
    const Account& holderAccount = account(signedIn.holder);
    json::object reply{{"status", holderAccount.active ? "ACTIVE" : "INACTIVE"},
                       {"firstName", holderAccount.holder.firstName},
                       {"lastName", holderAccount.holder.lastName},
                       {"rrnr", holderAccount.holder.id},
                       {"canSign", holderAccount.canSign}};
    // The reason appears only when the account may not sign; each language of the stored refusal
    // becomes one entry under descriptions.
    if (!holderAccount.canSign) {
        json::object descriptions;
        for (const auto& [language, text] : holderAccount.refusal) {
            descriptions[language] = text;
        }
        reply["reason"] = {{"code", holderAccount.refusalCode}, {"descriptions", std::move(descriptions)}};
    }
    return jsonReply(reply);
}

ScriptedReply ServiceWorld::State::deleteAccount(const RecordedRequest& request, const json::object& body) {
    Session& signedIn = session(request, textMember(body, "authSessionId"));
    // Only the account keyed by the holder's id is erased; the answer is 204 with no body.
    accounts.erase(signedIn.holder.id);
    return ScriptedReply{204, {}, {}, {}};
}
}  // namespace tavo::standin
