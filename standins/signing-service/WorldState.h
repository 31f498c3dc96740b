#pragma once

// The stand-in service's state and the pieces its calls share; internal to the stand-in.

#include <openssl/obj_mac.h>

#include <boost/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standins/signing-service/ServiceTexts.h"
#include "standins/signing-service/ServiceWorld.h"
#include "standins/signing-service/SigningService.h"
#include "tests/support/CertFactory.h"
#include "tests/support/EidCa.h"

namespace tavo::standin {

namespace json = boost::json;

// Thrown by a call to answer with the refusal's error body.
struct Refused {
    Refusal refusal;
};

int64_t now();
std::string toBase64(std::string_view bytes);
std::optional<std::string> fromBase64(std::string_view text);
// `bytes` random bytes in lower-case hex.
std::string randomId(std::size_t bytes);

// Members of a request; a missing or mistyped one refuses it as a bad request.
const json::object& objectMember(const json::object& body, std::string_view key);
std::string textMember(const json::object& body, std::string_view key);
std::string bytesMember(const json::object& body, std::string_view key);

ScriptedReply jsonReply(const json::object& body, std::vector<std::pair<std::string, std::string>> headers = {});

struct ServiceWorld::State {
    enum PollState { ScanPending = 0, AuthenticationPending = 1, Authenticated = 2, Expired = 3 };

    // One sign-in: from getMeans on; authenticated once the card signature or the wallet confirmed.
    struct Session {
        std::string cookie;
        std::string challenge;
        bool authenticated = false;
        int kind = 0;  // 1 card, 2 wallet
        Holder holder;
        std::string authCertificate;
        int64_t expiry = 0;
    };

    struct PollSession {
        std::string cookie;
        std::string owner;  // the session, consent or onboarding that opened it
        WalletProgress progress;
        int polls = 0;
        int64_t opened = 0;
        bool used = false;

        int state() const {
            if (polls <= progress.scanPendingPolls) {
                return ScanPending;
            }
            if (progress.expires) {
                return Expired;
            }
            return polls <= progress.scanPendingPolls + progress.authenticationPendingPolls ? AuthenticationPending
                                                                                            : Authenticated;
        }
    };

    // A batch of hashes waiting for the holder's confirmation, or an agreement waiting for signature.
    struct Confirmation {
        std::string session;
        std::vector<std::string> hashes;
        std::string hashToSign;
        std::string pollSession;
        std::string document;  // the agreement, for an onboarding
        std::string language;
        bool done = false;
    };

    struct Account {
        Holder holder;
        bool active = false;
        bool canSign = true;
        std::string refusalCode;
        LocalizedText refusal;
        std::optional<test::TestCert> signingCertificate;
        int certificateKind = 0;
        int64_t certificateNotAfter = 0;
        std::string signedAgreement;
    };

    // The accounts in options.accountsFile, when there is one. The signing certificates are not kept:
    // the service's CAs are made anew with each world, so an account gets its certificate anew.
    void loadAccounts();
    // Writes the accounts (atomically) when they differ from what the file holds.
    void saveAccounts();

    explicit State(Options worldOptions)
        : options(std::move(worldOptions)),
          root(test::CertBuilder()
                   .commonName("Tavo Remote Signing Root CA")
                   .without(NID_serialNumber)
                   .certificateAuthority()
                   .validFor(std::chrono::days(3650))
                   .build()),
          subCa(test::CertBuilder()
                    .commonName("Tavo Remote Signing CA")
                    .without(NID_serialNumber)
                    .certificateAuthority()
                    .validFor(std::chrono::days(1825))
                    .issuedBy(root)
                    .build()),
          nationalCa(test::eidCa()),
          manifest(defaultUpdateManifest()) {
        loadAccounts();
    }

    const Options options;
    const test::TestCert root;
    const test::TestCert subCa;
    // The national eID CA that the cards' certificates must chain to (shared with the card profiles).
    const test::TestCert nationalCa;

    mutable std::mutex mutex;
    bool eidEnabled = true;
    bool walletEnabled = true;
    WalletProgress progress;
    std::string manifest;
    std::map<std::string, Session> sessions;
    std::map<std::string, PollSession> polls;
    std::map<std::string, Confirmation> consents;
    std::map<std::string, Confirmation> onboardings;
    std::map<std::string, Account> accounts;
    std::vector<std::string> cookies;
    unsigned supportCounter = 0;
    std::string savedAccounts;  // the accounts file's content as last read or written

    ScriptedReply refuse(Refusal refusal);
    Account& account(const Holder& holder);
    // The sign-in that `id` names, made by this client (its cookie): authenticated and not expired,
    // or, while `signingIn`, not yet authenticated.
    Session& session(const RecordedRequest& request, const std::string& id, bool signingIn = false);
    static bool sentCookie(const RecordedRequest& request, const std::string& cookie);
    // The account of a signed-in holder who may sign.
    Account& signer(Session& session);
    std::string openPoll(const std::string& cookie, const std::string& owner);
    // Uses up a wallet poll session of `owner` that the holder has confirmed in the app.
    void usePoll(const std::string& id, const std::string& owner);
    // How the holder is to confirm `confirmation` (its identifier `id`), added to the reply: the hash to
    // sign with the card that signed in, or a wallet poll session.
    void askConfirmation(const Session& session, const std::string& id, Confirmation& confirmation,
                         json::object& reply);
    // The confirmation `id` that still waits, or a refusal.
    static Confirmation& pending(std::map<std::string, Confirmation>& confirmations, const std::string& id);
    // The holder's confirmation of `confirmation`: by the card that signed in (its certificate and a
    // signature of the hash to sign) or by the wallet.
    void confirm(const Session& session, const json::object& body, const Confirmation& confirmation,
                 const std::string& owner);
    // The account's signing certificate of this kind, issued anew when it has none or it expired.
    const test::TestCert& signingCertificate(Account& holderAccount, int kind);

    // The calls, each under the lock with the request's JSON object.
    ScriptedReply getMeans(const RecordedRequest& request, const json::object& body);
    ScriptedReply getMeanData(const RecordedRequest& request, const json::object& body);
    ScriptedReply authenticate(const RecordedRequest& request, const json::object& body);
    ScriptedReply poll(const RecordedRequest& request, const json::object& body);
    ScriptedReply getSignatureInfo(const RecordedRequest& request, const json::object& body);
    ScriptedReply getDataToConsent(const RecordedRequest& request, const json::object& body);
    ScriptedReply consentAndSignHashes(const RecordedRequest& request, const json::object& body);
    ScriptedReply getAgreementFile(const RecordedRequest& request, const json::object& body);
    ScriptedReply confirmUserData(const RecordedRequest& request, const json::object& body);
    ScriptedReply signAgreement(const RecordedRequest& request, const json::object& body);
    ScriptedReply getSignedAgreementFile(const RecordedRequest& request, const json::object& body);
    ScriptedReply getAccountStatus(const RecordedRequest& request, const json::object& body);
    ScriptedReply deleteAccount(const RecordedRequest& request, const json::object& body);
};

}  // namespace tavo::standin
