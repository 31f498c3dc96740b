/*
 * Handles sign-in. getMeans gives out a session id tied to the client's cookie. getMeanData
 * prepares either a random card challenge or a wallet poll session. authenticate checks the card
 * signature or uses up a confirmed poll, then marks the session authenticated with an expiry. poll
 * lets the client watch a wallet poll session move through its states, one step per poll as
 * configured.
 */
#include <algorithm>
#include <ctime>

#include "standins/signing-service/QrPicture.h"
#include "standins/signing-service/Signatures.h"
#include "standins/signing-service/WorldState.h"

// Sign-in: the means, the card challenge or wallet poll session, the authentication, and the polls.

namespace tavo::standin {
namespace {

// The service's time stamps, with milliseconds: local time of a UTC+01:00 zone written "...+0100", or,
// in the replies to a wallet sign-in, UTC written "...Z".
std::string expirationText(int64_t seconds, bool utc) {
    // Adds an hour before formatting the result as UTC, so 23:30 UTC is written as 00:30 of the
    // next day with the "+0100" suffix; the milliseconds are always ".000".
    const std::time_t shifted = static_cast<std::time_t>(utc ? seconds : seconds + 3600);
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    char text[40];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%S.000Z" : "%Y-%m-%dT%H:%M:%S.000+0100", &parts);
    return text;
}

const char* pollStateName(int state) {
    static constexpr const char* kNames[] = {"SCAN_PENDING", "AUTHENTICATION_PENDING", "AUTHENTICATED", "EXPIRED"};
    // Indexed by PollState, whose values 0 to 3 follow this array's order.
    return kNames[state];
}
}  // namespace

ScriptedReply ServiceWorld::State::getMeans(const RecordedRequest& request, const json::object& body) {
    textMember(body, "clientData");
    std::vector<std::pair<std::string, std::string>> headers;
    std::string cookie;
    if (auto sent = request.cookies.find(kSessionCookie);
        sent != request.cookies.end() && std::find(cookies.begin(), cookies.end(), sent->second) != cookies.end()) {
        cookie = sent->second;
    } else {
        cookie = randomId(16);
        cookies.push_back(cookie);
        headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + cookie + "; Path=/; Secure; HttpOnly");
    }
    const std::string id = randomId(16);
    // Creates the unauthenticated sign-in session with only its cookie set.
    sessions[id].cookie = cookie;
    json::array means{json::object{{"mean", "eid"}, {"disabled", !eidEnabled}},
                      json::object{{"mean", "wallet"}, {"disabled", !walletEnabled}}};
    return jsonReply({{"sessionId", id}, {"means", std::move(means)}}, std::move(headers));
}

ScriptedReply ServiceWorld::State::getMeanData(const RecordedRequest& request, const json::object& body) {
    const std::string id = textMember(body, "sessionId");
    const std::string mean = textMember(body, "mean");
    // true: the session must not be authenticated yet.
    Session& signIn = session(request, id, true);
    if (mean == "eid") {
        if (!eidEnabled) {
            throw Refused{Refusal::MeanDisabled};
        }
        // A new 32-byte challenge replaces any earlier one, so only the latest hashToSign can
        // authenticate.
        signIn.challenge = randomBytes(32);
        return jsonReply({{"eid", {{"hashToSign", toBase64(signIn.challenge)}}}});
    }
    if (mean == "wallet") {
        if (!walletEnabled) {
            throw Refused{Refusal::MeanDisabled};
        }
        // The poll is owned by this sign-in's id, so authenticate accepts it only for the same
        // session.
        return jsonReply({{"wallet", {{"pollSessionId", openPoll(signIn.cookie, id)}}}});
    }
    throw Refused{Refusal::BadRequest};
}

ScriptedReply ServiceWorld::State::authenticate(const RecordedRequest& request, const json::object& body) {
    const std::string id = textMember(body, "sessionId");
    Session& signIn = session(request, id, true);
    // A wallet member chooses the wallet sign-in; otherwise the eid member is required.
    if (body.contains("wallet")) {
        usePoll(textMember(objectMember(body, "wallet"), "pollSessionId"), id);
        signIn.kind = 2;
        signIn.holder = options.walletHolder;
    } else {
        const json::object& eid = objectMember(body, "eid");
        const std::string certificate = bytesMember(eid, "authenticationCertificate");
        const std::string signature = bytesMember(eid, "signature");
        // The challenge is cleared before any check, so each challenge serves one attempt;
        // retrying without a new getMeanData finds it empty and fails.
        const std::string challenge = std::exchange(signIn.challenge, {});
        const std::optional<Holder> holder = holderOf(certificate);
        if (!holder) {
            throw Refused{Refusal::BadRequest};
        }
        // Checks run in order: readable holder data, a chain to the national CA, then the
        // signature over the challenge, each with its own refusal.
        if (!chainsTo(certificate, nationalCa.x509())) {
            throw Refused{Refusal::UntrustedCard};
        }
        if (challenge.empty() || !verifyHashSignature(certificate, challenge, signature)) {
            throw Refused{Refusal::BadSignature};
        }
        signIn.kind = 1;
        signIn.holder = *holder;
        signIn.authCertificate = certificate;
    }
    signIn.authenticated = true;
    // The session stays usable for options.sessionLifetime seconds from now.
    signIn.expiry = now() + options.sessionLifetime.count();
    // Creates the holder's account on first sign-in and refreshes its names.
    account(signIn.holder);
    // Wallet sign-ins get the UTC form of the expiry, card sign-ins the +0100 form.
    return jsonReply({{"expirationTime", expirationText(signIn.expiry, signIn.kind == 2)}});
}

ScriptedReply ServiceWorld::State::poll(const RecordedRequest& request, const json::object& body) {
    auto found = polls.find(textMember(body, "pollSessionId"));
    if (found == polls.end()) {
        throw Refused{Refusal::NotFound};
    }
    PollSession& pollSession = found->second;
    if (!sentCookie(request, pollSession.cookie)) {
        throw Refused{Refusal::NoSession};
    }
    // Polls are counted only until Authenticated or Expired, so those end states stick; with
    // scanPendingPolls 1 the first poll still reports SCAN_PENDING, and the second moves on.
    if (pollSession.state() != Authenticated && pollSession.state() != Expired) {
        ++pollSession.polls;
    }
    const int state = pollSession.state();
    // The configured authTimeLeft minus the seconds since the poll opened, reported as 0 once
    // negative or Expired.
    const int64_t timeLeft = pollSession.progress.authTimeLeft - (now() - pollSession.opened);
    json::object reply{{"type", pollStateName(state)},
                       {"authTimeLeft", state == Expired || timeLeft < 0 ? 0 : timeLeft},
                       {"retryAfter", pollSession.progress.retryAfterMs}};
    if (state == ScanPending) {
        // The QR picture is made from the poll session id, and only while the scan is pending.
        reply["qrCode"] = toBase64(makeQrPicture(found->first));
    }
    return jsonReply(reply);
}
}  // namespace tavo::standin
