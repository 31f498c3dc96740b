#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "standins/signing-service/Signatures.h"

namespace tavo::standin {

class SigningService;

// Texts of the service by language code: "nl", "fr", "de" and "en".
using LocalizedText = std::map<std::string, std::string>;

// The remote signing service's own behaviour, installed as the routes of a SigningService: sign-in by
// card challenge (with a card certificate that chains to the world's national eID CA, see
// tests/support/EidCa.h; any other is refused with 401) or wallet poll session (with a session
// cookie), accounts keyed by the holder identity
// that are inactive until the agreement is signed, short-lived signing certificates under the
// service's policy arc with real signatures of consented hashes, the agreement PDFs, and the update
// manifest. Replies queued on the service with queueReply still come first, and route() on a path
// replaces the world's answer there.
//
// Every member may be called from any thread while the service runs. The routes share the world's
// state, so destroying the world while the service still serves is safe.
class ServiceWorld {
public:
    // How every wallet poll session opened from now on progresses, counted in its polls: first
    // SCAN_PENDING, then AUTHENTICATION_PENDING, then AUTHENTICATED for good; with `expires`,
    // EXPIRED for good right after the SCAN_PENDING polls.
    struct WalletProgress {
        int scanPendingPolls = 1;
        int authenticationPendingPolls = 1;
        bool expires = false;
        int retryAfterMs = 100;
        int authTimeLeft = 120;  // seconds, at the first poll
    };

    struct Options {
        std::chrono::seconds sessionLifetime{3600};
        std::chrono::seconds certificateLifetime{std::chrono::hours(24)};
        unsigned maxSignatures = 100;
        // The one person who signs in with the wallet app.
        Holder walletHolder{"85073100123", "Wanda", "Wallet"};
        // Where the accounts are kept from one world to the next, as a real service keeps them: read
        // when the world starts (a missing file is a world without accounts) and written after every
        // change. Empty: the accounts last as long as the world.
        std::filesystem::path accountsFile;
    };

    // The paths of the service, and the update manifest's path on the update site.
    static constexpr const char* kGetMeans = "/rovirododuviz/auth/getMeans";
    static constexpr const char* kGetMeanData = "/rovirododuviz/auth/getMeanData";
    static constexpr const char* kAuthenticate = "/rovirododuviz/auth/authenticate";
    static constexpr const char* kWalletPoll = "/rovirododuviz/wallet/poll";
    static constexpr const char* kGetSignatureInfo = "/rovirododuviz/rsign/getSignatureInfo";
    static constexpr const char* kGetDataToConsent = "/rovirododuviz/rsign/getDataToConsent";
    static constexpr const char* kConsentAndSignHashes = "/rovirododuviz/rsign/consentAndSignHashes";
    static constexpr const char* kGetAgreementFile = "/rovirododuviz/onboarding/getAgreementFile";
    static constexpr const char* kGetSignedAgreementFile = "/rovirododuviz/onboarding/getSignedAgreementFile";
    static constexpr const char* kConfirmUserData = "/rovirododuviz/onboarding/confirmUserData";
    static constexpr const char* kSignAgreement = "/rovirododuviz/onboarding/signAgreement";
    static constexpr const char* kGetAccountStatus = "/rovirododuviz/rsign/getAccountStatus";
    static constexpr const char* kDeleteAccount = "/rovirododuviz/rsign/deleteAccount";
    static constexpr const char* kUpdateManifest = "/sites/default/files/software/DovaVuzuvuzversions.json";
    static constexpr const char* kSessionCookie = "QUIROSESSION";

    explicit ServiceWorld(SigningService& service);
    ServiceWorld(SigningService& service, Options options);
    ~ServiceWorld();
    ServiceWorld(const ServiceWorld&) = delete;
    ServiceWorld& operator=(const ServiceWorld&) = delete;

    // Which sign-in means getMeans offers and getMeanData accepts (both by default).
    void setMeans(bool eidEnabled, bool walletEnabled);
    void setWalletProgress(const WalletProgress& progress);
    // The wallet app confirms every poll session open now that has not expired: its next poll answers
    // AUTHENTICATED. A person confirming by hand uses this with a progress that never confirms itself.
    void confirmWallet();

    // Whether the holder may sign; when not, the account status carries `code` and `descriptions`
    // (a default refusal in the four languages when left empty) and signing calls are refused.
    void setCanSign(const std::string& holderId, bool canSign, const std::string& code = {},
                    const LocalizedText& descriptions = {});
    // Marks the holder's account active (as signing the agreement does) or inactive.
    void setAccountActive(const std::string& holderId, bool active);
    bool accountActive(const std::string& holderId) const;
    bool accountExists(const std::string& holderId) const;

    // The JSON text served as the update manifest (defaultUpdateManifest() at start).
    void setUpdateManifest(const std::string& json);
    static std::string defaultUpdateManifest();

    const Holder& walletHolder() const;
    // DER of the CA certificates that issue the signing certificates.
    std::string rootCaDer() const;
    std::string subCaDer() const;

    struct State;

private:
    SigningService& service_;
    std::shared_ptr<State> state_;
};

}  // namespace tavo::standin
