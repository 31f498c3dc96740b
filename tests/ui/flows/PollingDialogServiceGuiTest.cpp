// The wallet dialog's three operations against the stand-in service's wallet sessions.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/account_calls.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "ui/flows/PollingDialog.h"
#include "ui/flows/VerificationCode.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::controlById;
using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

// The digest is the raw 32 bytes, not hex, which is the form in which the documents carry their
// hashes.
std::string sha256(const std::string& data) {
    std::string digest(32, '\0');
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(),
               nullptr);
    return digest;
}

// Counts the recorded requests whose path matches exactly.
std::size_t requestsTo(tavo::standin::SigningService& service, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

bool waitForMode(PollingDialog& dialog, PollingDialog::DisplayMode mode) {
    // Pumps events for up to 10 s until the dialog reaches that mode; returns false on timeout.
    return runEventsUntil([&] { return dialog.GetDisplayMode() == mode; }, 10s);
}

class PollingDialogServiceTest : public tavo::test::WorldFixture {};

TEST_F(PollingDialogServiceTest, SignInEndsWithTheNewSession) {
    world().setWalletProgress({2, 1, false, 100, 120});
    PollingDialog dialog(nullptr, 0);
    // With no driver, the dialog runs on its own against the service until it ends; 15 s bounds
    // the run.
    ASSERT_EQ(showModalAndDrive(dialog, nullptr, 15s), wxID_OK);
    ASSERT_TRUE(dialog.GetSession());
    EXPECT_FALSE(dialog.GetSession()->id.empty());
    // The session's expiry is expected about an hour from now, within 10 seconds either way.
    EXPECT_NEAR(static_cast<double>(dialog.GetSession()->expiry), static_cast<double>(std::time(nullptr) + 3600), 10.0);
    EXPECT_TRUE(dialog.WasScanned());
    // A sign-in makes exactly one authenticate call.
    EXPECT_EQ(requestsTo(service(), ServiceWorld::kAuthenticate), 1u);
}

TEST_F(PollingDialogServiceTest, HashSigningReturnsOneSignaturePerHashAndShowsTheirCode) {
    const auto session = signInWithWallet();
    world().setAccountActive(world().walletHolder().id, true);
    world().setWalletProgress({2, 1, false, 100, 120});
    const std::vector<SignHashData> documents{{sha256("first"), "first.pdf"}, {sha256("second"), "second.pdf"}};
    PollingDialog dialog(nullptr, 0, session->id, documents);
    // The code is on screen before the dialog runs, because it is made from the documents' hashes
    // alone.
    EXPECT_EQ(controlById(dialog, ID_POLLING_CODE).GetLabel(), makeVerificationCodeForHashes(documents));
    EXPECT_EQ(controlById(dialog, ID_POLLING_TITLE).GetLabel(), "Signing");
    ASSERT_EQ(showModalAndDrive(dialog, nullptr, 15s), wxID_OK);
    ASSERT_EQ(dialog.GetSignatures().size(), 2u);
    EXPECT_FALSE(dialog.GetSignatures()[0].empty());
    EXPECT_NE(dialog.GetSignatures()[0], dialog.GetSignatures()[1]);
    // A signing dialog returns one signature per hash and no session.
    EXPECT_FALSE(dialog.GetSession());
}

TEST_F(PollingDialogServiceTest, AgreementSigningShowsTheAgreementsCodeAndActivatesTheAccount) {
    const auto session = signInWithWallet();
    const std::string holder = world().walletHolder().id;
    ASSERT_FALSE(world().accountActive(holder));
    const std::string agreementCode =
        makeVerificationCode(sha256(get_agreement_file(session->id, AppLanguage::French)));
    world().setWalletProgress({3, 1, false, 100, 120});
    PollingDialog dialog(nullptr, 0, session->id, "UserAgreement.pdf", AppLanguage::French);
    wxString shownCode;
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog&) {
            // The agreement's code appears only after the dialog's start step brings its hash, so
            // the driver waits for a non-empty label before reading it.
            runEventsUntil([&] { return !controlById(dialog, ID_POLLING_CODE).GetLabel().empty(); }, 10s);
            shownCode = controlById(dialog, ID_POLLING_CODE).GetLabel();
        },
        15s);
    ASSERT_EQ(result, wxID_OK);
    EXPECT_EQ(shownCode, agreementCode);
    EXPECT_TRUE(world().accountActive(holder));
    bool confirmedInFrench = false;
    for (const auto& request : service().requests()) {
        // The language given to the dialog must reach the body of the confirm-user-data request as
        // "fr".
        confirmedInFrench |= request.path == ServiceWorld::kConfirmUserData &&
                             request.body.find(R"("uiLanguage":"fr")") != std::string::npos;
    }
    EXPECT_TRUE(confirmedInFrench);
}

TEST_F(PollingDialogServiceTest, ExpiredCodeIsRefreshedWithANewPollSession) {
    world().setWalletProgress({1, 1, true, 100, 120});
    PollingDialog dialog(nullptr, 0);
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog&) {
            ASSERT_TRUE(waitForMode(dialog, PollingDialog::Expired));
            EXPECT_TRUE(controlById(dialog, ID_POLLING_REFRESH).IsEnabled());
            world().setWalletProgress({1, 1, false, 100, 120});
            // Clicking Refresh is handled synchronously, so the checks just after it see the reset
            // state.
            clickControl(dialog, ID_POLLING_REFRESH);
            // Everything of the old session is gone at once.
            EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::CompleteInApp);
            EXPECT_FALSE(controlById(dialog, ID_POLLING_REFRESH).IsEnabled());
        },
        20s);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(dialog.GetSession());
    // Two mean-data requests: one for the first session and one for the refresh.
    EXPECT_EQ(requestsTo(service(), ServiceWorld::kGetMeanData), 2u);
}

struct CancelCase {
    const char* name;
    std::function<void(wxDialog&)> cancel;
};

TEST_F(PollingDialogServiceTest, CancelAndCloseBoxEndWithoutAResult) {
    const CancelCase cases[] = {
        {"cancel button", [](wxDialog& d) { clickControl(d, ID_POLLING_CANCEL); }},
        {"close box", [](wxDialog& d) { closeByCloseBox(d); }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        world().setWalletProgress({1000, 1, false, 100, 120});
        PollingDialog dialog(nullptr, 0);
        const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
            // Waits for the QR mode, so the dialog is ended while it is still polling.
            ASSERT_TRUE(waitForMode(dialog, PollingDialog::QrCode));
            c.cancel(d);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_FALSE(dialog.GetSession());
        // Ending by the user leaves no session and no stored error to rethrow.
        EXPECT_NO_THROW(dialog.RethrowPollingError());
    }
}

// The service holds its answer back: Cancel ends the dialog at once, the poll is abandoned with it.
TEST_F(PollingDialogServiceTest, CancelWhileTheServiceStallsReturnsAtOnce) {
    world().setWalletProgress({1000, 1, false, 100, 120});
    // The poll's reply is held back 30 s, far beyond the 3 s in which Cancel must return.
    service().queueReply(ServiceWorld::kWalletPoll, {200, {}, "{}", std::chrono::milliseconds(30s)});
    PollingDialog dialog(nullptr, 0);
    std::chrono::steady_clock::time_point cancelled;
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            // Cancel is clicked only once the stalled poll has been sent.
            ASSERT_TRUE(runEventsUntil([&] { return requestsTo(service(), ServiceWorld::kWalletPoll) == 1; }, 10s));
            cancelled = std::chrono::steady_clock::now();
            clickControl(d, ID_POLLING_CANCEL);
        },
        60s);
    const auto returnedAfter = std::chrono::steady_clock::now() - cancelled;
    EXPECT_EQ(result, wxID_CANCEL);
    // Within a second on an idle machine; the bound leaves room for a loaded one.
    EXPECT_LT(returnedAfter, 3s);
    EXPECT_NO_THROW(dialog.RethrowPollingError());
}

TEST_F(PollingDialogServiceTest, ServiceFailureEndsTheDialogAndIsRethrown) {
    // A 503 on the means request ends the dialog with wxID_ABORT; the error is kept and thrown
    // again by RethrowPollingError with the status and detail code.
    service().queueReply(ServiceWorld::kGetMeans, {503, {}, "{}"});
    PollingDialog dialog(nullptr, 0);
    ASSERT_EQ(showModalAndDrive(dialog, nullptr), wxID_ABORT);
    try {
        dialog.RethrowPollingError();
        FAIL() << "nothing rethrown";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.httpStatus(), 503);
        EXPECT_EQ(e.detailCode(), 2);
    }
}

TEST_F(PollingDialogServiceTest, SuccessOfASessionReplacedByARefreshIsDropped) {
    // Confirmed at the first poll; the service takes its time to complete the sign-in.
    world().setWalletProgress({0, 0, false, 100, 120});
    service().queueReply(ServiceWorld::kAuthenticate,
                         {200, {}, R"({"expirationTime":"2099-01-01T00:00:00Z"})", std::chrono::milliseconds(3000)});
    PollingDialog dialog(nullptr, 0);
    bool stillOpen = false;
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog&) {
            const auto limit = std::chrono::steady_clock::now() + 10s;
            // Sleeps without pumping events, so any result of the authenticate call cannot be
            // handled before Refresh is clicked.
            while (requestsTo(service(), ServiceWorld::kAuthenticate) == 0 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(5ms);
            }
            world().setWalletProgress({1000, 1, false, 100, 120});
            // Waits for the old session, whose success is then on its way to this thread.
            clickControl(dialog, ID_POLLING_REFRESH);
            // stillOpen is true when the dialog is still modal after 1.5 s, that is, when the
            // replaced session's success did not end it.
            stillOpen = !runEventsUntil([&] { return !dialog.IsModal(); }, 1500ms);
            EXPECT_FALSE(dialog.GetSession());
            clickControl(dialog, ID_POLLING_CANCEL);
        },
        20s);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, wxID_CANCEL);
    // The refresh did start a second session, even though its success was dropped.
    EXPECT_EQ(requestsTo(service(), ServiceWorld::kGetMeanData), 2u);
}

}  // namespace
