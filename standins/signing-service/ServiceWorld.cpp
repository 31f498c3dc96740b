/*
 * Installs the signing service's behaviour as the routes of a SigningService, and lets a test
 * steer that behaviour while the service runs. Each POST path is bound through serviceCall to a
 * member of the shared State. serviceCall parses the JSON body, runs the member under State's
 * mutex, turns a thrown Refused into the refusal reply, and then saves the accounts. The manifest
 * path answers GET with the stored text. The setters change State under the same mutex, so they
 * take turns with requests. The destructor empties every route it installed, and handlers still
 * running keep State alive through their own shared_ptr copies.
 */
#include "standins/signing-service/ServiceWorld.h"

#include "standins/signing-service/WorldState.h"

namespace tavo::standin {
namespace {

using Call = ScriptedReply (ServiceWorld::State::*)(const RecordedRequest&, const json::object&);

// One POST of the service: its JSON object body handed to the call under the world's lock, and a
// refusal turned into the service's error body.
SigningService::Handler serviceCall(std::shared_ptr<ServiceWorld::State> state, Call call) {
    // The lambda holds its own copy of the shared_ptr, so State lives as long as the service keeps
    // this handler, even after the world is destroyed.
    return [state, call](const RecordedRequest& request) {
        // The lock is held across the call and the save. Other requests and setters therefore see
        // a request's changes only together with the account file that records them.
        std::lock_guard lock(state->mutex);
        const auto answer = [&] {
            try {
                // The method is checked before the body, so a GET to a POST path is refused as
                // WrongMethod whatever it carries.
                if (request.method != "POST") {
                    throw Refused{Refusal::WrongMethod};
                }
                boost::system::error_code error;
                // This parse overload reports bad JSON through `error` instead of throwing, so bad
                // JSON maps to BadRequest. Valid JSON that is not an object, such as an array or a
                // string, is refused the same way.
                json::value body = json::parse(request.body, error);
                if (error || !body.is_object()) {
                    throw Refused{Refusal::BadRequest};
                }
                // The pointer-to-member is bound to this world's State. Any Refused the call
                // throws is caught below, like those thrown by the checks above.
                return (state.get()->*call)(request, body.get_object());
            } catch (const Refused& refused) {
                // Each refusal reaches the client as the service's error body, never as an
                // escaping exception.
                return state->refuse(refused.refusal);
            }
        };
        ScriptedReply reply = answer();
        // The save also runs after a refusal, so an account change a call made before refusing is
        // still written.
        state->saveAccounts();
        return reply;
    };
}

}  // namespace

ServiceWorld::ServiceWorld(SigningService& service) : ServiceWorld(service, Options{}) {}

ServiceWorld::ServiceWorld(SigningService& service, Options options)
    : service_(service), state_(std::make_shared<State>(std::move(options))) {
    // Each path is paired with the State member that answers it; every pair becomes a POST route
    // through serviceCall.
    const std::pair<const char*, Call> calls[] = {
        {kGetMeans, &State::getMeans},
        {kGetMeanData, &State::getMeanData},
        {kAuthenticate, &State::authenticate},
        {kWalletPoll, &State::poll},
        {kGetSignatureInfo, &State::getSignatureInfo},
        {kGetDataToConsent, &State::getDataToConsent},
        {kConsentAndSignHashes, &State::consentAndSignHashes},
        {kGetAgreementFile, &State::getAgreementFile},
        {kGetSignedAgreementFile, &State::getSignedAgreementFile},
        {kConfirmUserData, &State::confirmUserData},
        {kSignAgreement, &State::signAgreement},
        {kGetAccountStatus, &State::getAccountStatus},
        {kDeleteAccount, &State::deleteAccount},
    };
    for (const auto& [path, call] : calls) {
        service_.route(path, serviceCall(state_, call));
    }
    // The manifest is kept out of the table because it answers GET and needs no JSON body. The
    // reply is built under the lock, so a concurrent setUpdateManifest is not seen half-written.
    service_.route(kUpdateManifest, [state = state_](const RecordedRequest& request) {
        std::lock_guard lock(state->mutex);
        return request.method == "GET" ? ScriptedReply{200, {}, state->manifest, {}}
                                       : state->refuse(Refusal::WrongMethod);
    });
}

ServiceWorld::~ServiceWorld() {
    // Installing an empty Handler makes answer skip the path, so it falls to 404 unless a reply is
    // queued. This list must name every path the constructor routes, and it also clears handlers a
    // test put on these paths with route().
    for (const char* path : {kGetMeans, kGetMeanData, kAuthenticate, kWalletPoll, kGetSignatureInfo, kGetDataToConsent,
                             kConsentAndSignHashes, kGetAgreementFile, kGetSignedAgreementFile, kConfirmUserData,
                             kSignAgreement, kGetAccountStatus, kDeleteAccount, kUpdateManifest}) {
        service_.route(path, {});
    }
}

void ServiceWorld::setMeans(bool eidEnabled, bool walletEnabled) {
    std::lock_guard lock(state_->mutex);
    state_->eidEnabled = eidEnabled;
    state_->walletEnabled = walletEnabled;
}

void ServiceWorld::setWalletProgress(const WalletProgress& progress) {
    std::lock_guard lock(state_->mutex);
    state_->progress = progress;
}

void ServiceWorld::confirmWallet() {
    std::lock_guard lock(state_->mutex);
    // Only sessions open at this moment are changed. Sessions opened later still follow the
    // WalletProgress given to setWalletProgress, and sessions already Expired stay as they are.
    for (auto& [id, pollSession] : state_->polls) {
        if (pollSession.state() != State::Expired) {
            pollSession.progress.scanPendingPolls = 0;
            pollSession.progress.authenticationPendingPolls = 0;
            pollSession.progress.expires = false;
        }
    }
}

void ServiceWorld::setCanSign(const std::string& holderId, bool canSign, const std::string& code,
                              const LocalizedText& descriptions) {
    std::lock_guard lock(state_->mutex);
    // operator[] creates an account for an unknown holder. setCanSign therefore also makes
    // accountExists true, with the account's other fields at their defaults.
    State::Account& holderAccount = state_->accounts[holderId];
    holderAccount.holder.id = holderId;
    holderAccount.canSign = canSign;
    // An empty code or an empty set of descriptions stands for the defaults, "SIGNING_SUSPENDED"
    // and defaultCanSignRefusal().
    holderAccount.refusalCode = code.empty() ? "SIGNING_SUSPENDED" : code;
    holderAccount.refusal = descriptions.empty() ? defaultCanSignRefusal() : descriptions;
    // Saved here because this change comes from the test, outside any request, so serviceCall's
    // save does not cover it.
    state_->saveAccounts();
}

void ServiceWorld::setAccountActive(const std::string& holderId, bool active) {
    std::lock_guard lock(state_->mutex);
    // Like setCanSign, this creates the account when it is missing.
    State::Account& holderAccount = state_->accounts[holderId];
    holderAccount.holder.id = holderId;
    holderAccount.active = active;
    state_->saveAccounts();
}

bool ServiceWorld::accountActive(const std::string& holderId) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->accounts.find(holderId);
    // find does not create an account, unlike the setters, and an unknown holder counts as
    // inactive.
    return found != state_->accounts.end() && found->second.active;
}

bool ServiceWorld::accountExists(const std::string& holderId) const {
    std::lock_guard lock(state_->mutex);
    return state_->accounts.contains(holderId);
}

void ServiceWorld::setUpdateManifest(const std::string& json) {
    std::lock_guard lock(state_->mutex);
    state_->manifest = json;
}

// Builds the nested object platforms.windows.components.tavosign.releases. Each release carries
// osVersion.min, its version, the suggestIfBelow and forceIfBelow thresholds, and one download
// link per language.
std::string ServiceWorld::defaultUpdateManifest() {
    const auto release = [](const char* min, const char* version, const char* suggest, const char* force) {
        json::object links;
        for (const char* language : {"nl", "fr", "de", "en"}) {
            links[language] = std::string("https://tavo.example/") + language + "/download";
        }
        return json::object{{"osVersion", {{"min", min}}},
                            {"version", version},
                            {"autoUpgrade", {{"suggestIfBelow", suggest}, {"forceIfBelow", force}}},
                            {"links", {{"locales", std::move(links)}}}};
    };
    // Windows 10 and later first; any other system (the stand-in's own) after it.
    const json::array releases{release("10.0", "1.0.0", "1.0.0", "0.9.0"), release("0.0", "1.0.0", "1.0.0", "0.9.0")};
    return json::serialize(
        json::object{{"platforms", {{"windows", {{"components", {{"tavosign", {{"releases", releases}}}}}}}}}});
}

// Read without the lock, because the options are set at construction and no member shown here
// changes them later.
const Holder& ServiceWorld::walletHolder() const { return state_->options.walletHolder; }

std::string ServiceWorld::rootCaDer() const { return state_->root.der(); }

std::string ServiceWorld::subCaDer() const { return state_->subCa.der(); }

}  // namespace tavo::standin
