#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

#include "backend/HttpTransport.h"
#include "backend/auth_calls.h"
#include "backend/backend.h"
#include "backend/base64.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"

namespace {

using tavo::standin::ServiceWorld;
using tavo::test::KeyType;
using tavo::test::serverError;
using tavo::test::TestCert;
using tavo::test::WorldFixture;

// The eight bytes every PNG file starts with; wallet QR pictures are checked against them.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

// Whether the log shows an authentication reply whose expiry ends in the given offset (a pattern).
bool loggedExpiry(const tavo::test::FileLogCapture& log, const std::string& offset) {
    // Matches an expirationTime with milliseconds followed by the given offset. The offset is
    // pasted into the pattern unescaped, so callers pass regex text such as "\+0100" or "Z".
    return std::regex_search(log.text(), std::regex(R"("expirationTime":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})" +
                                                    offset + "\""));
}

// Runs card sign-in once per key type, so P-256, P-384 and RSA 2048 signatures all go through the
// same flow.
class CardSignIn : public WorldFixture, public ::testing::WithParamInterface<KeyType> {};

// Walks the whole card flow and expects an expiry one hour ahead, allowing 5 seconds for the time
// the calls take.
TEST_P(CardSignIn, SignsTheChallengeAndGetsTheSessionExpiry) {
    const TestCert card = makeCard(GetParam());
    const AuthMeans means = get_auth_means();
    EXPECT_TRUE(means.eidEnabled);
    EXPECT_TRUE(means.walletEnabled);
    const std::string challenge = get_mean_data(means.sessionId, true);
    EXPECT_EQ(challenge.size(), 32u);
    // The 32-byte challenge is signed as a ready hash and is not hashed again.
    const std::string signature = tavo::standin::signHash(card.key().get(), challenge);
    const int64_t expiry = authenticate_eid(means.sessionId, card.der(), signature);
    EXPECT_NEAR(static_cast<double>(expiry), static_cast<double>(std::time(nullptr) + 3600), 5.0);
    // The card reply's expiry is logged with a +0100 offset, while wallet sign-in below logs it
    // with Z.
    EXPECT_TRUE(loggedExpiry(log_, R"(\+0100)")) << log_.text();

    const auto requests = service().requests();
    // Exactly three requests are expected: the means query, the mean-data query and the
    // authentication. Any retry or extra call breaks the count.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, R"({"clientData":")" + get_client_data() + R"("})");
    EXPECT_EQ(requests[1].body, R"({"sessionId":")" + means.sessionId + R"(","mean":"eid"})");
    // The certificate and signature travel base64-encoded inside an eid object, next to the
    // session id.
    EXPECT_EQ(requests[2].body, R"({"sessionId":")" + means.sessionId + R"(","eid":{"authenticationCertificate":")" +
                                    base64_encode(card.der()) + R"(","signature":")" + base64_encode(signature) +
                                    R"("}})");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CardSignIn, ::testing::Values(KeyType::P256, KeyType::Rsa2048, KeyType::P384), [](const auto& info) {
        // Gives each instance a readable name; any key type that is neither P256 nor P384 is
        // labelled Rsa2048.
        return std::string(info.param == KeyType::P256 ? "P256" : info.param == KeyType::P384 ? "P384" : "Rsa2048");
    });

using AuthWorld = WorldFixture;

// A correct signature made with another card's key is refused with 401 and detail code 4. The
// service's own text, followed by a support id, reaches the message.
TEST_F(AuthWorld, SignatureOfAnotherKeyIsRefusedWithTheServicesText) {
    const TestCert card = makeCard();
    const TestCert impostor = makeCard();
    const AuthMeans means = get_auth_means();
    const std::string challenge = get_mean_data(means.sessionId, true);
    const auto error = serverError([&] {
        authenticate_eid(means.sessionId, card.der(), tavo::standin::signHash(impostor.key().get(), challenge));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->httpStatus(), 401);
    EXPECT_EQ(error->detailCode(), 4);
    EXPECT_TRUE(error->message().StartsWith("The signature could not be verified. - SUP-")) << error->message();
}

// A card certificate that does not chain to the national eID CA is refused, however well it signs.
TEST_F(AuthWorld, ACardCertificateFromOutsideTheEidCaIsRefused) {
    // A CA that copies a name, so a trust check based on the issuer name alone would accept the
    // cards it issues.
    const TestCert lookAlikeCa = tavo::test::CertBuilder()
                                     .commonName("Tavo Test National eID CA")
                                     .without(NID_serialNumber)
                                     .certificateAuthority()
                                     .validFor(std::chrono::days(3650))
                                     .build();
    const struct {
        const char* name;
        TestCert card;
    } outsiders[] = {
        {"self-signed", cardCertificate().build()},
        {"issued by a CA of the same name", cardCertificate().issuedBy(lookAlikeCa).build()},
    };
    // Each outsider gets a fresh session and challenge, because a failed authentication uses up
    // its challenge.
    for (const auto& outsider : outsiders) {
        SCOPED_TRACE(outsider.name);
        const AuthMeans means = get_auth_means();
        const std::string challenge = get_mean_data(means.sessionId, true);
        const auto error = serverError([&] {
            authenticate_eid(means.sessionId, outsider.card.der(),
                             tavo::standin::signHash(outsider.card.key().get(), challenge));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->httpStatus(), 401);
        EXPECT_EQ(error->detailCode(), 4);
        EXPECT_TRUE(error->message().StartsWith("The certificate of the card is not trusted. - SUP-"))
            << error->message();
    }
    // The refused sign-ins must not have created an account.
    EXPECT_FALSE(world().accountExists("90010112345"));
}

// A failed attempt consumes the challenge: the correct signature sent after a damaged one is still
// refused with 401.
TEST_F(AuthWorld, TheChallengeServesOneAuthentication) {
    const TestCert card = makeCard();
    const AuthMeans means = get_auth_means();
    const std::string challenge = get_mean_data(means.sessionId, true);
    const std::string signature = tavo::standin::signHash(card.key().get(), challenge);
    // Appending a character damages the signature so the first attempt fails.
    const auto badFirst = serverError([&] { authenticate_eid(means.sessionId, card.der(), signature + "x"); });
    ASSERT_TRUE(badFirst);
    const auto replayed = serverError([&] { authenticate_eid(means.sessionId, card.der(), signature); });
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->httpStatus(), 401);
}

// The session is tied to the cookie set by the means query. A fresh HTTP handle sends no cookie,
// so the mean-data query is refused with 401 and detail code 3.
TEST_F(AuthWorld, TheSessionNeedsTheCookieSetByTheMeansQuery) {
    const AuthMeans means = get_auth_means();
    get_mean_data(means.sessionId, true);
    // The mean-data request sent the session cookie back.
    EXPECT_FALSE(service().requests().back().cookies.at(ServiceWorld::kSessionCookie).empty());

    // A new handle has no cookies: the service no longer knows the caller.
    http_cleanup();
    // The rest of the test only means something if the new handle came up.
    ASSERT_TRUE(http_init());
    const auto error = serverError([&] { get_mean_data(means.sessionId, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->httpStatus(), 401);
    EXPECT_EQ(error->detailCode(), 3);
}

// setMeans(false, true) turns card sign-in off and the wallet on. The means reply reports this, a
// card challenge is refused with 403 and detail code 3, and the wallet mean still hands out a poll
// session.
TEST_F(AuthWorld, DisabledMeansIsOfferedAsDisabledAndRefused) {
    world().setMeans(false, true);
    const AuthMeans means = get_auth_means();
    EXPECT_FALSE(means.eidEnabled);
    EXPECT_TRUE(means.walletEnabled);
    const auto error = serverError([&] { get_mean_data(means.sessionId, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->httpStatus(), 403);
    EXPECT_EQ(error->detailCode(), 3);
    EXPECT_FALSE(get_mean_data(means.sessionId, false).empty());
}

TEST_F(AuthWorld, WalletSignInGoesThroughThePollStates) {
    // With this progress, the checks below expect two scan-pending polls, one
    // authentication-pending poll and then authenticated, with retryAfter 250 and at most 90
    // seconds left.
    world().setWalletProgress({2, 1, false, 250, 90});
    const AuthMeans means = get_auth_means();
    // Passing false asks for the wallet mean, whose data is a poll session id rather than a
    // challenge.
    const std::string pollSessionId = get_mean_data(means.sessionId, false);

    std::vector<WalletPollResult> polls;
    for (int i = 0; i < 4; ++i) {
        polls.push_back(poll_wallet(pollSessionId));
        // Authenticating before the app confirms is refused with 403 and detail code 5.
        if (i == 0) {
            // Not yet confirmed in the app.
            const auto early = serverError([&] { authenticate_wallet(means.sessionId, pollSessionId); });
            ASSERT_TRUE(early);
            EXPECT_EQ(early->httpStatus(), 403);
            EXPECT_EQ(early->detailCode(), 5);
        }
    }
    EXPECT_EQ(polls[0].state, WalletPollState::SCAN_PENDING);
    EXPECT_EQ(polls[1].state, WalletPollState::SCAN_PENDING);
    EXPECT_EQ(polls[2].state, WalletPollState::AUTHENTICATION_PENDING);
    EXPECT_EQ(polls[3].state, WalletPollState::AUTHENTICATED);
    // The QR code is a PNG while scanning is pending, stays the same picture across repeated
    // polls, and is gone once the code has been scanned.
    EXPECT_TRUE(polls[0].qrCode.starts_with(kPng));
    EXPECT_EQ(polls[0].qrCode, polls[1].qrCode);
    EXPECT_TRUE(polls[2].qrCode.empty());
    EXPECT_EQ(polls[0].retryAfter, 250);
    // The time left counts down, so a poll made straight away sees a value in (80, 90].
    EXPECT_GT(polls[0].authTimeLeft, 80);
    EXPECT_LE(polls[0].authTimeLeft, 90);

    const std::shared_ptr<AuthSession> session = authenticate_wallet(means.sessionId, pollSessionId);
    EXPECT_EQ(session->id, means.sessionId);
    EXPECT_NEAR(static_cast<double>(session->expiry), static_cast<double>(std::time(nullptr) + 3600), 5.0);
    // The wallet expiry is logged in UTC with Z, unlike the card reply.
    EXPECT_TRUE(loggedExpiry(log_, "Z")) << log_.text();
    EXPECT_EQ(service().requests().back().body,
              R"({"sessionId":")" + means.sessionId + R"(","wallet":{"pollSessionId":")" + pollSessionId + R"("}})");

    // A confirmed poll session signs in once.
    EXPECT_TRUE(serverError([&] { authenticate_wallet(means.sessionId, pollSessionId); }));
}

// This progress gives one scan-pending poll and then expiry. EXPIRED then repeats with zero time
// left and no picture, and authentication is refused.
TEST_F(AuthWorld, AnExpiredWalletSessionStaysExpired) {
    world().setWalletProgress({1, 1, true, 100, 60});
    const AuthMeans means = get_auth_means();
    const std::string pollSessionId = get_mean_data(means.sessionId, false);
    EXPECT_EQ(poll_wallet(pollSessionId).state, WalletPollState::SCAN_PENDING);
    for (int i = 0; i < 2; ++i) {
        const WalletPollResult expired = poll_wallet(pollSessionId);
        EXPECT_EQ(expired.state, WalletPollState::EXPIRED);
        EXPECT_EQ(expired.authTimeLeft, 0);
        EXPECT_TRUE(expired.qrCode.empty());
    }
    EXPECT_TRUE(serverError([&] { authenticate_wallet(means.sessionId, pollSessionId); }));
}

TEST_F(AuthWorld, AWalletConfirmedByHandSignsInOpenSessionsButNotExpiredOnes) {
    // Sessions that never confirm by themselves, as a person confirming by hand has them.
    world().setWalletProgress({1'000'000, 0, false, 100, 120});
    const AuthMeans means = get_auth_means();
    const std::string waiting = get_mean_data(means.sessionId, false);
    EXPECT_EQ(poll_wallet(waiting).state, WalletPollState::SCAN_PENDING);
    // Sessions opened from here use the new progress and expire after one poll.
    world().setWalletProgress({1, 1, true, 100, 60});
    const AuthMeans other = get_auth_means();
    const std::string expired = get_mean_data(other.sessionId, false);
    poll_wallet(expired);
    ASSERT_EQ(poll_wallet(expired).state, WalletPollState::EXPIRED);
    const AuthMeans late = get_auth_means();
    const std::string unpolled = get_mean_data(late.sessionId, false);

    // confirmWallet confirms every session that has not yet expired: waiting and unpolled turn
    // AUTHENTICATED, while expired stays EXPIRED.
    world().confirmWallet();
    EXPECT_EQ(poll_wallet(waiting).state, WalletPollState::AUTHENTICATED);
    EXPECT_EQ(poll_wallet(expired).state, WalletPollState::EXPIRED);
    // Not polled yet, and set to expire: confirmed before it could.
    EXPECT_EQ(poll_wallet(unpolled).state, WalletPollState::AUTHENTICATED);
    EXPECT_EQ(authenticate_wallet(means.sessionId, waiting)->id, means.sessionId);
    EXPECT_TRUE(serverError([&] { authenticate_wallet(other.sessionId, expired); }));
    // Sessions opened afterwards follow the progress again.
    const AuthMeans after = get_auth_means();
    EXPECT_EQ(poll_wallet(get_mean_data(after.sessionId, false)).state, WalletPollState::SCAN_PENDING);
}

// Scripted replies of the means query.
struct MeansCase {
    const char* name;
    const char* body;
    // When false, get_auth_means must throw, and wallet and eid are not read.
    bool valid;
    bool wallet;
    bool eid;
};
// Lets gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const MeansCase& c, std::ostream* out) { *out << c.name; }

class MeansReply : public WorldFixture, public ::testing::WithParamInterface<MeansCase> {};

TEST_P(MeansReply, EnablesTheNamedMeansOrIsAnInvalidMember) {
    const MeansCase& c = GetParam();
    // The next means query answers with this body and status 200 instead of the world's own reply.
    service().queueReply(ServiceWorld::kGetMeans, {200, {}, c.body});
    if (c.valid) {
        const AuthMeans means = get_auth_means();
        EXPECT_EQ(means.sessionId, "s1");
        EXPECT_EQ(means.walletEnabled, c.wallet);
        EXPECT_EQ(means.eidEnabled, c.eid);
        return;
    }
    const auto error = serverError([] { get_auth_means(); });
    ASSERT_TRUE(error);
    // Every malformed shape gives the same message and detail code 1.
    EXPECT_EQ(error->message(), "Invalid json object in the server's response");
    EXPECT_EQ(error->detailCode(), 1);
}

// Without a means member both means are enabled, and an empty list enables neither. A later entry
// for the same mean overrides an earlier one, unknown means are skipped, and a non-boolean
// disabled reads as false. A non-array means, an element that is not an object or has no mean, and
// a missing or non-string sessionId are all invalid.
INSTANTIATE_TEST_SUITE_P(
    Replies, MeansReply,
    ::testing::Values(
        MeansCase{"no_means_enables_both", R"({"sessionId":"s1"})", true, true, true},
        MeansCase{"empty_list_enables_neither", R"({"sessionId":"s1","means":[]})", true, false, false},
        MeansCase{"wallet_only", R"({"sessionId":"s1","means":[{"mean":"wallet"}]})", true, true, false},
        MeansCase{"later_entry_wins", R"({"sessionId":"s1","means":[{"mean":"eid","disabled":true},{"mean":"eid"}]})",
                  true, false, true},
        MeansCase{"disabled_eid", R"({"sessionId":"s1","means":[{"mean":"eid","disabled":true},{"mean":"wallet"}]})",
                  true, true, false},
        MeansCase{"unknown_mean_ignored", R"({"sessionId":"s1","means":[{"mean":"sms"},{"mean":"eid"}]})", true, false,
                  true},
        MeansCase{"mistyped_disabled_reads_false", R"({"sessionId":"s1","means":[{"mean":"eid","disabled":"yes"}]})",
                  true, false, true},
        MeansCase{"means_object", R"({"sessionId":"s1","means":{"mean":"eid"}})", false, false, false},
        MeansCase{"string_element", R"({"sessionId":"s1","means":["eid"]})", false, false, false},
        MeansCase{"element_without_mean", R"({"sessionId":"s1","means":[{"disabled":false}]})", false, false, false},
        MeansCase{"no_session", R"({"means":[]})", false, false, false},
        MeansCase{"numeric_session", R"({"sessionId":7})", false, false, false}));

// Scripted replies of the wallet poll.
struct PollCase {
    const char* name;
    const char* body;
    std::optional<WalletPollState> state;  // nullopt: refused
    std::string qrCode;
    int authTimeLeft;
    int retryAfter;
    // The expected message on refusal: detail code 17 for a bad state or picture, 1 for a reply
    // without type.
    const char* error;
    int detailCode;
};
void PrintTo(const PollCase& c, std::ostream* out) { *out << c.name; }

class PollReply : public WorldFixture, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollReply, IsReadOrRefusedWithItsDetailCode) {
    const PollCase& c = GetParam();
    // The next wallet poll answers with this body and status 200.
    service().queueReply(ServiceWorld::kWalletPoll, {200, {}, c.body});
    if (c.state) {
        const WalletPollResult result = poll_wallet("p1");
        EXPECT_EQ(result.state, *c.state);
        EXPECT_EQ(result.qrCode, c.qrCode);
        EXPECT_EQ(result.authTimeLeft, c.authTimeLeft);
        EXPECT_EQ(result.retryAfter, c.retryAfter);
        // The poll request carries only the poll session id.
        EXPECT_EQ(service().requests().back().body, R"({"pollSessionId":"p1"})");
        return;
    }
    const auto error = serverError([] { poll_wallet("p1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), c.error);
    EXPECT_EQ(error->detailCode(), c.detailCode);
    // The status is 0 because the reply itself was 200 and the refusal comes from reading it.
    EXPECT_EQ(error->httpStatus(), 0);
}

constexpr const char* kBadState = "Invalid wallet poll status in server response";
constexpr const char* kBadQr = "Invalid qrCode value in wallet poll response";
constexpr const char* kInvalid = "Invalid json object in the server's response";

// qrCode arrives as base64 and is returned as decoded bytes, and a null qrCode gives an empty
// picture. retryAfter and authTimeLeft read as 0 when they are not integers, such as "5" or 1.5.
// State names are accepted only in upper case.
INSTANTIATE_TEST_SUITE_P(
    Replies, PollReply,
    ::testing::Values(
        PollCase{"scan_pending_with_picture",
                 R"({"type":"SCAN_PENDING","qrCode":"iVBORw==","authTimeLeft":90,"retryAfter":500})",
                 WalletPollState::SCAN_PENDING, "\x89PNG", 90, 500, "", 0},
        PollCase{"authentication_pending", R"({"type":"AUTHENTICATION_PENDING","retryAfter":"5"})",
                 WalletPollState::AUTHENTICATION_PENDING, "", 0, 0, "", 0},
        PollCase{"authenticated_bare", R"({"type":"AUTHENTICATED"})", WalletPollState::AUTHENTICATED, "", 0, 0, "", 0},
        PollCase{"expired_null_picture", R"({"type":"EXPIRED","qrCode":null,"authTimeLeft":1.5})",
                 WalletPollState::EXPIRED, "", 0, 0, "", 0},
        PollCase{"lower_case_state", R"({"type":"scan_pending"})", std::nullopt, "", 0, 0, kBadState, 17},
        PollCase{"unknown_state", R"({"type":"DONE"})", std::nullopt, "", 0, 0, kBadState, 17},
        PollCase{"numeric_picture", R"({"type":"SCAN_PENDING","qrCode":5})", std::nullopt, "", 0, 0, kBadQr, 17},
        PollCase{"damaged_picture", R"({"type":"SCAN_PENDING","qrCode":"iV#BORw=="})", std::nullopt, "", 0, 0, kBadQr,
                 17},
        PollCase{"no_type", R"({"qrCode":null})", std::nullopt, "", 0, 0, kInvalid, 1}));

}  // namespace
