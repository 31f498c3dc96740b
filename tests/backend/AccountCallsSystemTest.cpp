/*
 * Runs the backend's account calls against the local service world: card and wallet onboarding
 * from sign-in to the signed agreement, account status, deletion, and a world restarted from its
 * accounts file. Most tests sign in through WorldFixture helpers, then check both what the call
 * returned and the exact JSON body the service last received. Table suites queue scripted replies
 * instead, pinning down how replies are read, refused or cut. Agreements are checked for PDF
 * structure and, through pdftotext, for words that lie on the page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "backend/account_calls.h"
#include "backend/base64.h"
#include "core/TavoException.h"
#include "standins/signing-service/Signatures.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using tavo::standin::ServiceWorld;
using tavo::test::serverError;
using tavo::test::TestCert;
using tavo::test::WorldFixture;

// The holder identity of the card makeCard() gives without arguments, as the activation checks on
// it after onboarding show.
constexpr const char* kHolder = "90010112345";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A PDF that a viewer can open: its header, its end, and a cross-reference table where it says.
void expectPdf(const std::string& pdf) {
    EXPECT_TRUE(pdf.starts_with("%PDF-1."));
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
    const std::size_t start = pdf.rfind("startxref\n");
    ASSERT_NE(start, std::string::npos);
    // The number after "startxref\n", 10 characters hence start + 10, is the byte offset of the
    // cross-reference table; for a tail "startxref\n1234\n%%EOF\n" the bytes at offset 1234 must
    // begin "xref\n".
    const std::size_t offset = std::stoul(pdf.substr(start + 10));
    EXPECT_EQ(pdf.compare(offset, 5, "xref\n"), 0);
}

// Every word of the PDF's page lies on the page as a reader (poppler's pdftotext) places it, and the
// reader finds each of `words` there.
void expectWordsOnThePage(const std::string& pdf, const std::vector<std::string>& words) {
    // The PDF and pdftotext's -bbox HTML are written into the test home, and each call overwrites
    // them.
    const std::filesystem::path file = tavo::test::testHome() / "page.pdf";
    const std::filesystem::path boxes = tavo::test::testHome() / "page.html";
    std::ofstream(file, std::ios::binary) << pdf;
    tavo::test::ChildProcess reader({"pdftotext", "-bbox", file.string(), boxes.string()});
    const std::optional<int> status = reader.waitForExit(std::chrono::seconds(30));
    // A missing status, an end by signal or a non-zero exit status of the reader fails the test
    // before any box is read.
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::ifstream in(boxes);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch page;
    // The page element's width and height are the upper bounds used for every word box below.
    const std::regex pageBox(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    ASSERT_TRUE(std::regex_search(html, page, pageBox));
    const double width = std::stod(page[1]);
    const double height = std::stod(page[2]);
    const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const std::smatch& box = *it;
        found.push_back(box[5]);
        // Groups 1 to 4 are the corners of the word's box; a word is on the page when its box lies
        // within 0 to width by 0 to height.
        EXPECT_TRUE(std::stod(box[1]) >= 0 && std::stod(box[2]) >= 0 && std::stod(box[3]) <= width &&
                    std::stod(box[4]) <= height)
            << box[5] << " lies off the page at " << box[0];
    }
    for (const std::string& expected : words) {
        EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end()) << expected;
    }
}

using AccountWorld = WorldFixture;

TEST_F(AccountWorld, CardOnboardingActivatesTheAccount) {
    const TestCert card = makeCard();
    const auto session = signInWithCard(card);
    // Right after sign-in the account is not active yet but already reports the holder's name and
    // number, and may sign.
    AccountStatus status = get_account_status(session->id, "en");
    EXPECT_FALSE(status.active);
    EXPECT_EQ(status.fullName, "Ann Smith");
    EXPECT_EQ(status.rrnr, kHolder);
    EXPECT_TRUE(status.canSign);

    const std::string agreement = get_agreement_file(session->id, AppLanguage::French);
    expectPdf(agreement);
    EXPECT_TRUE(contains(agreement, "Ann Smith"));
    EXPECT_TRUE(contains(agreement, "Contrat d'abonnement pour la signature \xe0 distance"));

    const UserDataConfirmation confirmation =
        confirm_user_data_eid(session->id, "UserAgreement.pdf", AppLanguage::French);
    // The confirmation names the fetched agreement and sends the UI language code, in exactly this
    // member order.
    EXPECT_EQ(service().requests().back().body,
              R"({"authSessionId":")" + session->id + R"(","pdfName":"UserAgreement.pdf","uiLanguage":"fr"})");
    // userAgreementHash must be the SHA-256 of the very bytes get_agreement_file returned, tying
    // the confirmation to that agreement; hashToSign is a raw 32-byte digest.
    EXPECT_EQ(confirmation.userAgreementHash, tavo::standin::sha256(agreement));
    EXPECT_EQ(confirmation.hashToSign.size(), 32u);
    EXPECT_EQ(confirmation.hashAlgorithm, "SHA-256");

    const std::string signature = tavo::standin::signHash(card.key().get(), confirmation.hashToSign);
    // The last argument, the wallet poll session, is empty for a card, so the body carries the eid
    // member with the certificate and signature base64-encoded.
    const std::string signedAgreement = sign_agreement(confirmation.onboardingSessionId, card.der(), signature, "");
    EXPECT_EQ(service().requests().back().body, R"({"onboardingSessionId":")" + confirmation.onboardingSessionId +
                                                    R"(","eid":{"authenticationCertificate":")" +
                                                    base64_encode(card.der()) + R"(","signature":")" +
                                                    base64_encode(signature) + R"("}})");
    expectPdf(signedAgreement);
    EXPECT_TRUE(contains(signedAgreement, "Sign\xe9 \xe9lectroniquement le "));
    // The main sentence and the signing date too, before and after signing.
    expectWordsOnThePage(agreement, {"Titulaire", "distance."});
    expectWordsOnThePage(signedAgreement, {"distance.", "UTC"});

    // Signing activates the account both as the client reads it and in the world's own state, and
    // the signed agreement can be fetched again byte for byte.
    EXPECT_TRUE(get_account_status(session->id, "en").active);
    EXPECT_TRUE(world().accountActive(kHolder));
    EXPECT_EQ(get_signed_agreement_file(session->id), signedAgreement);
}

TEST_F(AccountWorld, WalletOnboardingActivatesTheWalletUsersAccount) {
    const auto session = signInWithWallet();
    const WalletUserDataConfirmation confirmation =
        confirm_user_data_wallet(session->id, "UserAgreement.pdf", AppLanguage::German);
    EXPECT_EQ(confirmation.userAgreementHash.size(), 32u);
    // The poll is completed before the agreement is signed with its session id.
    pollUntilAuthenticated(confirmation.pollSessionId);
    // The certificate and signature are not sent with a wallet confirmation.
    const std::string signedAgreement =
        sign_agreement(confirmation.onboardingSessionId, "cert", "sig", confirmation.pollSessionId);
    EXPECT_EQ(service().requests().back().body, R"({"onboardingSessionId":")" + confirmation.onboardingSessionId +
                                                    R"(","wallet":{"pollSessionId":")" + confirmation.pollSessionId +
                                                    R"("}})");
    EXPECT_TRUE(contains(signedAgreement, "Abonnementvertrag f\xfcr die Fernsignatur"));
    const AccountStatus status = get_account_status(session->id, "de");
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.fullName, "Wanda Wallet");
}

TEST_F(AccountWorld, AnAgreementSignedByAnotherCardIsRefused) {
    const TestCert card = makeCard();
    const auto session = signInWithCard(card);
    const UserDataConfirmation confirmation =
        confirm_user_data_eid(session->id, "UserAgreement.pdf", AppLanguage::Dutch);
    const TestCert other = makeCard();
    // A signature by a card other than the one signed in is refused with 401 and detail code 13,
    // and the account stays inactive.
    const auto error = serverError([&] {
        sign_agreement(confirmation.onboardingSessionId, other.der(),
                       tavo::standin::signHash(other.key().get(), confirmation.hashToSign), "");
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->httpStatus(), 401);
    EXPECT_EQ(error->detailCode(), 13);
    EXPECT_FALSE(world().accountActive(kHolder));

    // With nothing signed the signed agreement is 404 with detail code 10, and the message carries
    // a support id after "Not found. - ".
    const auto missing = serverError([&] { get_signed_agreement_file(session->id); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->httpStatus(), 404);
    EXPECT_EQ(missing->detailCode(), 10);
    EXPECT_TRUE(missing->message().StartsWith("Not found. - SUP-")) << missing->message();
}

struct RefusalCase {
    const char* language;
    const char* message;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.language; }

class CanSignRefused : public WorldFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CanSignRefused, ThrowsTheServicesReasonInTheLanguage) {
    const TestCert card = makeCard();
    world().setCanSign(kHolder, false);
    const auto session = signInWithCard(card);
    // With signing refused for the holder, get_account_status throws instead of returning; the
    // message is the reason code, a colon and the description in the requested language, with
    // detail code 0.
    try {
        get_account_status(session->id, GetParam().language);
        FAIL() << "no exception";
    } catch (const UserNotAllowedException& e) {
        EXPECT_EQ(e.message(), wxString::FromUTF8(GetParam().message));
        EXPECT_EQ(e.code(), Code::NOT_ALLOWED);
        EXPECT_EQ(e.detailCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, CanSignRefused,
    ::testing::Values(RefusalCase{"en", "SIGNING_SUSPENDED: Signing is suspended for this account."},
                      RefusalCase{"nl", "SIGNING_SUSPENDED: Ondertekenen is opgeschort voor dit account."},
                      RefusalCase{"fr", "SIGNING_SUSPENDED: La signature est suspendue pour ce compte."},
                      RefusalCase{"de", "SIGNING_SUSPENDED: Das Signieren ist f\xc3\xbcr dieses Konto ausgesetzt."}));

TEST_F(AccountWorld, AReasonKeepsItsWholeTextPastAnEmbeddedNul) {
    // The reason description holds a JSON-escaped NUL in its middle.
    service().queueReply(ServiceWorld::kGetAccountStatus,
                         {200,
                          {},
                          R"({"status":"ACTIVE","firstName":"A","lastName":"B","canSign":false,)"
                          R"("reason":{"code":"C","descriptions":{"en":"before\u0000after"}}})"});
    try {
        get_account_status("s", "en");
        FAIL() << "no exception";
    } catch (const UserNotAllowedException& e) {
        // Built with an explicit length because a plain literal would end at the NUL: "C: before"
        // is 9 characters, the NUL the 10th, and "after" brings it to 15, so the length check
        // proves nothing after the NUL was dropped.
        const std::string expected("C: before\0after", 15);
        EXPECT_EQ(e.message(), wxString::FromUTF8(expected.data(), expected.size()));
        EXPECT_EQ(e.message().length(), expected.size());
    }
}

// Returns unit concatenated times times; zero gives an empty string.
std::string repeated(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Names, numbers and reasons that no real account has reach the dialogs cut to 1000 characters, at a
// character boundary.
TEST_F(AccountWorld, ShownTextsOfTheStatusAreCutToAThousandCharacters) {
    // Each member is far over the cut: 200,000 two-byte units, then 5000 and 3000 single-byte
    // characters.
    boost::json::object status{{"status", "ACTIVE"},
                               {"firstName", repeated("\xc3\xa9", 200'000)},
                               {"lastName", std::string(5000, 'b')},
                               {"rrnr", std::string(3000, '7')}};
    service().queueReply(ServiceWorld::kGetAccountStatus, {200, {}, boost::json::serialize(status)});
    const AccountStatus account = get_account_status("s", "en");
    // The cut counts characters, not bytes: the first name keeps 1000 two-byte units, 2000 bytes,
    // and the last name 1000 of its 5000 characters, joined by a blank.
    EXPECT_EQ(account.fullName, wxString::FromUTF8(repeated("\xc3\xa9", 1000)) + " " + std::string(1000, 'b'));
    EXPECT_EQ(account.rrnr, std::string(1000, '7'));

    status["canSign"] = false;
    // The refusal's code and description are cut as well, each to 1000 characters, the description
    // made of three-byte units; the message keeps the code, colon, description form.
    status["reason"] = {{"code", std::string(1500, 'C')}, {"descriptions", {{"en", repeated("\xe2\x82\xac", 4000)}}}};
    service().queueReply(ServiceWorld::kGetAccountStatus, {200, {}, boost::json::serialize(status)});
    try {
        get_account_status("s", "en");
        FAIL() << "no exception";
    } catch (const UserNotAllowedException& e) {
        EXPECT_EQ(e.message(), wxString::FromUTF8(std::string(1000, 'C') + ": " + repeated("\xe2\x82\xac", 1000)));
    }
}

TEST_F(AccountWorld, AReasonWithoutTheLanguageIsAnInvalidMember) {
    // The reason has a description only in English, so asking in Dutch finds none and the reply
    // counts as an invalid member, detail code 1, not as a refusal.
    world().setCanSign(kHolder, false, "BLOCKED", {{"en", "Blocked."}});
    const auto session = signInWithCard(makeCard());
    const auto error = serverError([&] { get_account_status(session->id, "nl"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detailCode(), 1);
}

// A world started again with the same accounts file, as scripts/run starts it each time.
TEST_F(AccountWorld, AWorldStartedAgainKnowsItsAccountsUntilItsFolderIsRemoved) {
    const std::filesystem::path folder = tavo::test::testHome() / "world";
    ServiceWorld::Options options;
    // The accounts file sits in a folder of its own under the test home, so removing that folder
    // later erases what the world remembers.
    options.accountsFile = folder / "accounts.json";
    replaceWorld(options);
    const TestCert card = makeCard();
    auto session = signInWithCard(card);
    const UserDataConfirmation confirmation =
        confirm_user_data_eid(session->id, "UserAgreement.pdf", AppLanguage::English);
    const std::string signedAgreement =
        sign_agreement(confirmation.onboardingSessionId, card.der(),
                       tavo::standin::signHash(card.key().get(), confirmation.hashToSign), "");
    constexpr const char* kRefused = "85073003328";
    world().setCanSign(kRefused, false, "BLOCKED", {{"en", "Blocked & archived."}});
    EXPECT_EQ(std::filesystem::status(options.accountsFile).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A new world with the same options reads the file back: the activation, the signed agreement
    // and the second holder's refusal all survive the restart.
    replaceWorld(options);
    session = signInWithCard(card);
    const AccountStatus status = get_account_status(session->id, "en");
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.fullName, "Ann Smith");
    EXPECT_EQ(get_signed_agreement_file(session->id), signedAgreement);
    const auto refusedSession = signInWithCard(makeCard(tavo::test::KeyType::P256, kRefused));
    EXPECT_THROW(get_account_status(refusedSession->id, "en"), UserNotAllowedException);

    // Deletion is written to the file too: after a restart the deleted holder is gone while the
    // refused one remains.
    delete_account(session->id);
    replaceWorld(options);
    EXPECT_FALSE(world().accountExists(kHolder));
    EXPECT_TRUE(world().accountExists(kRefused));

    std::filesystem::remove_all(folder);
    // With the folder removed the new world starts empty, so the refused holder signs in as a
    // fresh account that may sign again.
    replaceWorld(options);
    EXPECT_FALSE(world().accountExists(kRefused));
    EXPECT_TRUE(get_account_status(signInWithCard(makeCard(tavo::test::KeyType::P256, kRefused))->id, "en").canSign);
}

TEST_F(AccountWorld, DeletionEndsTheAccount) {
    world().setAccountActive(kHolder, true);
    const auto session = signInWithCard(makeCard());
    ASSERT_TRUE(get_account_status(session->id, "en").active);
    delete_account(session->id);
    EXPECT_EQ(service().requests().back().body, R"({"authSessionId":")" + session->id + R"("})");
    EXPECT_FALSE(world().accountExists(kHolder));
    // The session stays usable after deletion and reports an inactive account instead of failing.
    EXPECT_FALSE(get_account_status(session->id, "en").active);
}

struct DeletionCase {
    const char* name;
    int status;
    const char* body;
    const char* message;  // empty: accepted
};
void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class DeletionReply : public WorldFixture, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionReply, FailsOnlyOnAnErrorStatus) {
    const DeletionCase& c = GetParam();
    service().queueReply(ServiceWorld::kDeleteAccount, {c.status, {}, c.body});
    // An empty message marks a reply the call must accept; only its first character is tested.
    if (*c.message == '\0') {
        EXPECT_NO_THROW(delete_account("s"));
        return;
    }
    const auto error = serverError([] { delete_account("s"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->httpStatus(), c.status);
    // Both refused rows expect detail code 15 whatever their HTTP status.
    EXPECT_EQ(error->detailCode(), 15);
}

// A 204 with no body and a 200 whose body is not JSON are both accepted; a 404 gets a fixed text,
// while a JSON error body gives its English text and supportIds joined by " - ".
INSTANTIATE_TEST_SUITE_P(
    Replies, DeletionReply,
    ::testing::Values(DeletionCase{"no_content", 204, "", ""}, DeletionCase{"ok_not_json", 200, "deleted", ""},
                      DeletionCase{"not_found", 404, "", "Service endpoint not found. Please contact support."},
                      DeletionCase{"service_text", 409, R"({"en":{"text":"Signatures pending"},"supportIds":"X-1"})",
                                   "Signatures pending - X-1"}));

// Scripted replies of the account status.
struct StatusCase {
    const char* name;
    const char* body;
    bool valid;
    bool active;
    const char* fullName;
    const char* rrnr;
};
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class StatusReply : public WorldFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReply, IsReadOrAnInvalidMember) {
    const StatusCase& c = GetParam();
    service().queueReply(ServiceWorld::kGetAccountStatus, {200, {}, c.body});
    if (!c.valid) {
        const auto error = serverError([] { get_account_status("s", "en"); });
        // Each invalid row ends in the same ServerException text with detail code 1.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "Invalid json object in the server's response");
        EXPECT_EQ(error->detailCode(), 1);
        return;
    }
    const AccountStatus status = get_account_status("s", "en");
    EXPECT_EQ(status.active, c.active);
    EXPECT_EQ(status.fullName, wxString::FromUTF8(c.fullName));
    EXPECT_EQ(status.rrnr, c.rrnr);
    // Every valid row reads canSign as true, the mistyped string among them.
    EXPECT_TRUE(status.canSign);
}

#define NAMES R"("firstName":"Zo\u00eb","lastName":"Bront\u00eb")"
// Read across: status is compared without regard to case but not trimmed, so a trailing blank or
// empty text reads as inactive; a mistyped canSign reads as true and a numeric rrnr as empty; a
// missing lastName, a refusal without reason or a numeric reason code makes the reply invalid,
// even when refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReply,
    ::testing::Values(
        StatusCase{"active", R"({"status":"ACTIVE",)" NAMES R"(,"rrnr":"85"})", true, true, "Zo\xc3\xab Bront\xc3\xab",
                   "85"},
        StatusCase{"lower_case", R"({"status":"active",)" NAMES "}", true, true, "Zo\xc3\xab Bront\xc3\xab", ""},
        StatusCase{"mixed_case", R"({"status":"AcTiVe",)" NAMES "}", true, true, "Zo\xc3\xab Bront\xc3\xab", ""},
        StatusCase{"trailing_blank", R"({"status":"ACTIVE ",)" NAMES "}", true, false, "Zo\xc3\xab Bront\xc3\xab", ""},
        StatusCase{"empty_status", R"({"status":"",)" NAMES "}", true, false, "Zo\xc3\xab Bront\xc3\xab", ""},
        StatusCase{"mistyped_can_sign_reads_true", R"({"status":"ACTIVE",)" NAMES R"(,"canSign":"no"})", true, true,
                   "Zo\xc3\xab Bront\xc3\xab", ""},
        StatusCase{"no_last_name", R"({"status":"ACTIVE","firstName":"A"})", false, false, "", ""},
        StatusCase{
            "no_last_name_when_refused",
            R"({"status":"ACTIVE","firstName":"A","canSign":false,"reason":{"code":"C","descriptions":{"en":"d"}}})",
            false, false, "", ""},
        StatusCase{"refused_without_reason", R"({"status":"ACTIVE",)" NAMES R"(,"canSign":false})", false, false, "",
                   ""},
        StatusCase{"reason_code_number",
                   R"({"status":"ACTIVE",)" NAMES R"(,"canSign":false,"reason":{"code":3,"descriptions":{"en":"d"}}})",
                   false, false, "", ""},
        StatusCase{"numeric_rrnr_reads_empty", R"({"status":"ACTIVE",)" NAMES R"(,"rrnr":85})", true, true,
                   "Zo\xc3\xab Bront\xc3\xab", ""}));
#undef NAMES

struct LanguageCase {
    AppLanguage language;
    const char* code;
};
// Prints the language as its number, which also covers the row built from 7.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << static_cast<int>(c.language); }

class AgreementLanguage : public WorldFixture, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AgreementLanguage, IsSentAsItsCode) {
    // The reply's base64 bytes decode to the four bytes compared against below, so the call
    // returns the agreement decoded.
    service().queueReply(ServiceWorld::kGetAgreementFile, {200, {}, R"({"bytes":"JVBERg=="})"});
    EXPECT_EQ(get_agreement_file("s1", GetParam().language), "%PDF");
    EXPECT_EQ(service().requests().back().body,
              std::string(R"({"authSessionId":"s1","pdfLanguage":")") + GetParam().code + R"("})");
}

// An AppLanguage value outside the four named ones, here 7, is sent as "en".
INSTANTIATE_TEST_SUITE_P(Languages, AgreementLanguage,
                         ::testing::Values(LanguageCase{AppLanguage::English, "en"},
                                           LanguageCase{AppLanguage::Dutch, "nl"},
                                           LanguageCase{AppLanguage::French, "fr"},
                                           LanguageCase{AppLanguage::German, "de"},
                                           LanguageCase{static_cast<AppLanguage>(7), "en"}));

}  // namespace
