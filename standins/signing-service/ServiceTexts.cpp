/*
 * Holds the service's fixed user-facing texts: the status and four-language message for each
 * Refusal, the default reason an account may not sign, and the agreement wording per language.
 * agreementPdf joins one language's wording with a holder's names and id into lines and passes
 * them to makeTextPdf. All texts are string literals or one function-local static, so the const
 * char* fields and the returned reference stay valid for the whole run.
 */
#include "standins/signing-service/ServiceTexts.h"

#include "standins/signing-service/TextPdf.h"

namespace tavo::standin {

// Each enumerator returns inside the switch. The 500 text is reached only for a value outside the
// enum, such as one cast from an integer.
RefusalText refusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::BadRequest:
            return {400, "The request is not valid.", "Het verzoek is ongeldig.", "La demande n'est pas valide.",
                    "Die Anfrage ist ungültig."};
        // Same wording as BadRequest, but the status is 405.
        case Refusal::WrongMethod:
            return {405, "The request is not valid.", "Het verzoek is ongeldig.", "La demande n'est pas valide.",
                    "Die Anfrage ist ungültig."};
        // 401 is for a session, signature or card that cannot be accepted.
        case Refusal::NoSession:
            return {401, "Your session is not valid. Please sign in again.",
                    "Uw sessie is niet geldig. Meld u opnieuw aan.",
                    "Votre session n'est pas valide. Veuillez vous reconnecter.",
                    "Ihre Sitzung ist ungültig. Bitte melden Sie sich erneut an."};
        case Refusal::BadSignature:
            return {401, "The signature could not be verified.", "De handtekening kon niet worden geverifieerd.",
                    "La signature n'a pas pu être vérifiée.", "Die Signatur konnte nicht überprüft werden."};
        case Refusal::UntrustedCard:
            return {401, "The certificate of the card is not trusted.",
                    "Het certificaat van de kaart wordt niet vertrouwd.",
                    "Le certificat de la carte n'est pas reconnu.", "Das Zertifikat der Karte wird nicht anerkannt."};
        // 403 is for a caller who is known but lacks the method, the confirmation, an active
        // account or the right to sign.
        case Refusal::MeanDisabled:
            return {403, "This sign-in method is not available.", "Deze aanmeldmethode is niet beschikbaar.",
                    "Cette méthode de connexion n'est pas disponible.", "Diese Anmeldemethode ist nicht verfügbar."};
        case Refusal::NotConfirmed:
            return {403, "The confirmation in the wallet app is not complete.",
                    "De bevestiging in de wallet-app is niet voltooid.",
                    "La confirmation dans l'application portefeuille n'est pas terminée.",
                    "Die Bestätigung in der Wallet-App ist nicht abgeschlossen."};
        case Refusal::Inactive:
            return {403, "Your account is not active.", "Uw account is niet actief.", "Votre compte n'est pas actif.",
                    "Ihr Konto ist nicht aktiv."};
        case Refusal::NotAllowed:
            return {403, "You are not allowed to sign.", "U mag niet ondertekenen.",
                    "Vous n'êtes pas autorisé à signer.", "Sie dürfen nicht signieren."};
        case Refusal::NotFound:
            return {404, "Not found.", "Niet gevonden.", "Introuvable.", "Nicht gefunden."};
    }
    return {500, "Internal error.", "Interne fout.", "Erreur interne.", "Interner Fehler."};
}

// Built on the first call. A function-local static is initialised only once, even with several
// threads, and callers share one map by reference.
const LocalizedText& defaultCanSignRefusal() {
    static const LocalizedText text = {
        {"en", "Signing is suspended for this account."},
        {"nl", "Ondertekenen is opgeschort voor dit account."},
        {"fr", "La signature est suspendue pour ce compte."},
        {"de", "Das Signieren ist für dieses Konto ausgesetzt."},
    };
    return text;
}

// An exact, case-sensitive match, so "EN" or "en-GB" gives nullopt and the caller must choose a
// fallback.
std::optional<AgreementText> agreementText(const std::string& language) {
    if (language == "en") {
        return AgreementText{"Subscriber agreement for remote signing", "Holder: ", "National register number: ",
                             "By signing this agreement the holder requests a remote signing certificate.",
                             "Signed electronically on "};
    }
    if (language == "nl") {
        return AgreementText{"Abonneeovereenkomst voor handtekenen op afstand", "Houder: ", "Rijksregisternummer: ",
                             "Door deze overeenkomst te ondertekenen vraagt de houder een certificaat aan.",
                             "Elektronisch ondertekend op "};
    }
    if (language == "fr") {
        return AgreementText{"Contrat d'abonnement pour la signature à distance",
                             "Titulaire : ", "Numéro de registre national : ",
                             "En signant ce contrat, le titulaire demande un certificat de signature à distance.",
                             "Signé électroniquement le "};
    }
    if (language == "de") {
        return AgreementText{"Abonnementvertrag für die Fernsignatur", "Inhaber: ", "Nationalregisternummer: ",
                             "Mit der Unterzeichnung beantragt der Inhaber ein Fernsignaturzertifikat.",
                             "Elektronisch unterzeichnet am "};
    }
    return std::nullopt;
}

// The lines are the holder's name, the register number, a blank line and the body. A non-empty
// signedOn adds a blank line and the signature line, which turns the unsigned agreement into the
// signed one.
std::string agreementPdf(const AgreementText& text, const Holder& holder, const std::string& signedOn) {
    // text.holder becomes a std::string first, so the + chain joins strings instead of adding to a
    // pointer.
    std::vector<std::string> lines = {std::string(text.holder) + holder.firstName + " " + holder.lastName,
                                      std::string(text.number) + holder.id, "", text.body};
    if (!signedOn.empty()) {
        lines.push_back("");
        lines.push_back(std::string(text.signedBy) + signedOn);
    }
    return makeTextPdf(text.title, lines);
}

}  // namespace tavo::standin
