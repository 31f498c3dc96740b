// How the certificate request ends when something fails or the user stops: the error dialog with its
// number (offset 1200), the request's code, and what stays cached and installed.
#include <sys/socket.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "card/CardMgr.h"
#include "card/ServicePolicy.h"
#include "platform/files/DirectoryCertStore.h"
#include "platform/handles/UniqueFd.h"
#include "tests/app/CertificateFlowApp.h"

namespace {

using namespace tavo::test;
using tavo::standin::ServiceWorld;

namespace json = boost::json;

// The first line of an error dialog's text: the number and the message, without the platform lines.
std::string firstLine(const wxString& text) { return text.utf8_string().substr(0, text.utf8_string().find('\n')); }

// Both the card holder and the wallet holder have active accounts, and the wallet is set to
// confirm, so requests by either method reach the signing step without onboarding.
class FailingRequest : public CertificateFlowTest {
protected:
    void beforeStart() override {
        world().serviceWorld().setAccountActive(TestWorld::kHolderId, true);
        world().serviceWorld().setAccountActive(world().serviceWorld().walletHolder().id, true);
        world().confirmWalletAfter(2);
    }
};

TEST_F(FailingRequest, AServerErrorClearsTheCacheAndWithdrawsEveryCertificateOfTheService) {
    // A certificate from elsewhere is put in the user's store first; at the end it must be the
    // only one left.
    const TestCert foreign = CertBuilder().commonName("Someone else").build();
    tavo::platform::DirectoryCertStore(tavo::platform::DirectoryCertStore::currentUserFolder())
        .addCertificate(foreign.der());
    // The first request uses the card and succeeds, so the card's certificate and session are
    // cached and installed.
    const auto card = certificateOf(requestCertificate());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(inStore(card->der));

    // The second request goes by wallet, and the service answers its signature-info call with
    // status 500 and an empty JSON object.
    setAuthenticationMethod(AuthenticationMethod::Wallet);
    world().failService(ServiceWorld::kGetSignatureInfo, 500, "{}");
    EXPECT_EQ(codeOf(requestCertificate()), Code::SERVER_ERROR);
    EXPECT_EQ(infoDialogType(), "MyErrMsgDialog");
    // The part before the dash belongs to the failing service call; the part after it is the HTTP
    // status passed to failService.
    EXPECT_EQ(firstLine(errorText()), "1206-500: Server error occurred. Please try again later.");
    // The card's certificate is withdrawn too, even though the failure came through the wallet;
    // the foreign certificate stays.
    EXPECT_EQ(TestWorld::storeCertificates(), std::vector<std::string>{foreign.der()});
    const auto key = cardCertificate();
    // The cache entries keyed by the card, both certificate and session, are cleared.
    EXPECT_EQ(CertCache::instance().signingCertificate(key), nullptr);
    EXPECT_EQ(CertCache::instance().session(key), nullptr);
}

TEST_F(FailingRequest, AnAccountThatMayNotSignEndsWithTheServicesReason) {
    // The service refuses signing with the code BLOCKED and an English message; the dialog shows
    // both, joined by a colon.
    world().serviceWorld().setCanSign(TestWorld::kHolderId, false, "BLOCKED", {{"en", "Your account is blocked."}});
    EXPECT_EQ(codeOf(requestCertificate()), Code::NOT_ALLOWED);
    // The service's own reason, after its code.
    EXPECT_EQ(firstLine(errorText()), "BLOCKED: Your account is blocked.");
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
}

TEST_F(FailingRequest, AReaderThatNeverPublishesTimesOutAndLeavesTheCertificateCached) {
    // The reader never publishes, and the store wait is cut from the 1 s set in SetUp to 50 ms, so
    // the timeout comes at once.
    setAuthenticationMethod(AuthenticationMethod::Wallet);
    world().virtualReader().neverPublish();
    app().setStoreWait(StoreWait{50ms});
    EXPECT_EQ(codeOf(requestCertificate()), Code::INTERNAL_ERROR);
    EXPECT_EQ(firstLine(errorText()), "Timeout; the certificate was not propagated");
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
    // The wallet certificate stays cached even though it never reached the store.
    EXPECT_NE(CertCache::instance().walletSigningCertificate(), nullptr);
    EXPECT_NE(logText().find("Certificate propagation timeout"), std::string::npos);
}

// The service's address: a port on which nothing listens.
class ServiceDown : public FailingRequest {
protected:
    // Runs before the program starts, so the program reads the changed file: the text from url= to
    // the end of each such line is replaced with a loopback address on a port where nothing
    // listens.
    void beforeStart() override {
        const std::string settingsFile = std::string(std::getenv("XDG_CONFIG_HOME")) + "/dovavuzuvuz_settings.ini";
        std::string text = readFile(settingsFile);
        text = std::regex_replace(text, std::regex("url=[^\n]*"), "url=127.0.0.1:" + std::to_string(closedPort()));
        std::ofstream(settingsFile) << text;
    }

    // Binds a socket with port zero, so the system picks a free loopback port; getsockname reads
    // that port back, and listen is never called.
    static int closedPort() {
        const tavo::platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
        // The port is stored in network byte order and is converted back here.
        return ntohs(address.sin_port);
    }
};

TEST_F(ServiceDown, TheRequestEndsWithTheConnectivityError) {
    EXPECT_EQ(codeOf(requestCertificate()), Code::CONNECTIVITY_ERROR);
    // The transport's failure names no service call, so it has no number.
    EXPECT_EQ(firstLine(errorText()), "Connectivity error. Please retry later.");
    // The transport fails before any dialog is shown.
    EXPECT_TRUE(user().met().empty());
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
}

// A manifest whose one release requires an update of every older version.
std::string requiredUpdateManifest() {
    // A release with version 99.0 that forces an update below 99.0 is newer than the running
    // program, so an update becomes required.
    json::object release{{"osVersion", {{"min", "0"}}},
                         {"version", "99.0"},
                         {"autoUpgrade", {{"suggestIfBelow", "99.0"}, {"forceIfBelow", "99.0"}}},
                         {"links", {{"locales", {{"en", "https://download.example/tavo/en"}}}}}};
    return json::serialize(json::object{
        {"platforms", {{"windows", {{"components", {{"tavosign", {{"releases", json::array{release}}}}}}}}}}});
}

// The user leaves the request at one of its dialogs.
struct CancelCase {
    // The case's name is also the suffix of the test's name.
    const char* name;
    AuthenticationMethod method;
    // Applied to both the card holder and the wallet holder; when false, the wallet cases go
    // through onboarding.
    bool activeAccount;
    // When set, the service serves requiredUpdateManifest, and the update prompt comes first.
    bool updateRequired;
    std::vector<std::string> dialogs;  // met in this order; the user closes the last one
};

class CancelledRequest : public CertificateFlowTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledRequest, EndsAsCancelledWithoutADialogOrACertificate) {
    const CancelCase& c = GetParam();
    setAuthenticationMethod(c.method);
    world().serviceWorld().setAccountActive(TestWorld::kHolderId, c.activeAccount);
    world().serviceWorld().setAccountActive(world().serviceWorld().walletHolder().id, c.activeAccount);
    // The phone confirms, unless the user is to leave the wallet dialog.
    world().confirmWalletAfter(c.dialogs.back() == "PollingDialog" ? 1000 : 2);
    if (c.updateRequired) {
        world().serviceWorld().setUpdateManifest(requiredUpdateManifest());
    }
    // This answer is registered after SetUp's, for the same dialog: the user goes along with every
    // earlier dialog and closes this one.
    user().on(c.dialogs.back(), closeBox());
    EXPECT_EQ(codeOf(requestCertificate()), Code::CANCELLED);
    // An exact match means no dialog appears after the one that was closed.
    EXPECT_EQ(user().met(), c.dialogs);
    EXPECT_EQ(infoDialogType(), "none");
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
}

const AuthenticationMethod kAsk = AuthenticationMethod::Ask;
const AuthenticationMethod kEid = AuthenticationMethod::Eid;
const AuthenticationMethod kWallet = AuthenticationMethod::Wallet;

// For example, Terms goes by wallet with an inactive account: the wallet dialog is confirmed, the
// overview is answered, and the user closes the terms dialog. RequiredUpdate closes the update
// prompt before anything else. MethodChoice, with the Ask method, closes the choice dialog.
INSTANTIATE_TEST_SUITE_P(
    AtEachDialog, CancelledRequest,
    ::testing::Values(
        CancelCase{"RequiredUpdate", kEid, true, true, {"wxRichMessageDialog"}},
        CancelCase{"MethodChoice", kAsk, true, false, {"ChoiceDialog"}},
        CancelCase{"InsertCard", kEid, true, false, {"InsertCardDialog"}},
        CancelCase{"LoginPin", kEid, true, false, {"InsertCardDialog", "LoginPINDialog"}},
        CancelCase{"Wallet", kWallet, true, false, {"PollingDialog"}},
        CancelCase{"OnboardingOverview", kWallet, false, false, {"PollingDialog", "OnboardingOverviewDialog"}},
        CancelCase{"Terms", kWallet, false, false,
                   {"PollingDialog", "OnboardingOverviewDialog", "ProvideAgreementDialog"}},
        CancelCase{"Identity", kWallet, false, false,
                   {"PollingDialog", "OnboardingOverviewDialog", "ProvideAgreementDialog", "VerifyIdentityDialog"}},
        CancelCase{"Agreement", kWallet, false, false,
                   {"PollingDialog", "OnboardingOverviewDialog", "ProvideAgreementDialog", "VerifyIdentityDialog",
                    "AcceptAgreementDialog"}}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
