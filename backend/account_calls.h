#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

#include "backend/AppLanguage.h"

// Onboarding (the subscriber agreement, the confirmation of the user's data, the signed agreement)
// and the account (its status and its deletion) at the remote signing service.

// The data confirmation for a signature of the agreement with the eID card.
struct UserDataConfirmation {
    std::string onboardingSessionId;
    std::string userAgreementHash;
    std::string hashToSign;     // to sign with the card's key
    std::string hashAlgorithm;  // the service's name of the algorithm of hashToSign
};

// The data confirmation for a signature of the agreement through the wallet app.
struct WalletUserDataConfirmation {
    std::string onboardingSessionId;
    std::string userAgreementHash;
    std::string pollSessionId;  // polled with poll_wallet until the user confirmed in the app
};

struct AccountStatus {
    bool active = false;
    wxString fullName;
    bool canSign = true;
    std::string rrnr;  // the national register number as sent; empty when not sent
};

// The agreement PDF.
std::string get_agreement_file(std::string_view authSessionId, AppLanguage language);
// The signed agreement PDF.
std::string get_signed_agreement_file(std::string_view authSessionId);

UserDataConfirmation confirm_user_data_eid(std::string_view authSessionId, std::string_view pdfName,
                                           AppLanguage language);
WalletUserDataConfirmation confirm_user_data_wallet(std::string_view authSessionId, std::string_view pdfName,
                                                    AppLanguage language);

// Signs the agreement with the wallet when `pollSessionId` is given, else with the card's DER
// authentication certificate and its signature of hashToSign; returns the signed agreement PDF.
std::string sign_agreement(std::string_view onboardingSessionId, std::string_view authenticationCertificate,
                           std::string_view signature, std::string_view pollSessionId);

// `language` ("nl", "fr", "de" or "en") picks the service's reason when the holder may not sign,
// which is thrown as UserNotAllowedException.
AccountStatus get_account_status(std::string_view authSessionId, std::string_view language);

void delete_account(std::string_view authSessionId);
