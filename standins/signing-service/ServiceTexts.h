#pragma once

#include <optional>
#include <string>

#include "standins/signing-service/ServiceWorld.h"

namespace tavo::standin {

// Why the service refuses a request; each refusal has an HTTP status and a text in four languages.
enum class Refusal {
    BadRequest,
    WrongMethod,
    NoSession,
    BadSignature,
    UntrustedCard,
    MeanDisabled,
    NotConfirmed,
    Inactive,
    NotAllowed,
    NotFound,
};

struct RefusalText {
    int status;
    const char* en;
    const char* nl;
    const char* fr;
    const char* de;
};

RefusalText refusalText(Refusal refusal);

// The reason an account may not sign when the test gives none.
const LocalizedText& defaultCanSignRefusal();

// The agreement's wording in one language.
struct AgreementText {
    const char* title;
    const char* holder;
    const char* number;
    const char* body;
    const char* signedBy;
};

// For "nl", "fr", "de" or "en"; nullopt for any other code.
std::optional<AgreementText> agreementText(const std::string& language);

// The agreement PDF naming the holder; with `signedOn` (a date), the signed agreement.
std::string agreementPdf(const AgreementText& text, const Holder& holder, const std::string& signedOn);

}  // namespace tavo::standin
