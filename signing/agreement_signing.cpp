/*
 * Picks the agreement's language from the interface language and runs the card signature of the
 * user agreement. The service confirms the session's user data and returns a hash, the card signs
 * it with the PIN, and the signature goes back with the certificate's DER.
 */
#include "signing/agreement_signing.h"

#include "backend/account_calls.h"
#include "card/CardMgr.h"
#include "card/TavoCertificate.h"
#include "core/AuthSession.h"
#include "core/Settings.h"

AppLanguage currentAppLanguage() {
    const std::string code = getLanguage();
    if (code == "nl") {
        return AppLanguage::Dutch;
    }
    if (code == "fr") {
        return AppLanguage::French;
    }
    if (code == "de") {
        return AppLanguage::German;
    }
    // Any other code, an empty one included, falls back to English.
    return AppLanguage::English;
}

std::string signUserAgreementWithCard(std::shared_ptr<const TavoCertificate> cert, std::shared_ptr<AuthSession> session,
                                      std::string_view pin) {
    const AppLanguage language = currentAppLanguage();
    // The confirmation supplies both the hash the card signs and the onboarding session id that
    // the final call needs.
    const UserDataConfirmation confirmation = confirm_user_data_eid(session->id, "UserAgreement.pdf", language);
    const std::string signature = CardMgr::instance().signHash(cert, confirmation.hashToSign, pin);
    return sign_agreement(confirmation.onboardingSessionId, cert->der, signature, "");
}
