// The account dialog against the stand-in service and the stand-in virtual reader publishing into the
// directory store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "backend/account_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "signing/signing_certificate.h"
#include "standins/signing-service/Signatures.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/PublishingWorldFixture.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/MyMsgDialog.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/AccountInfoDialog.h"
#include "ui/flows/DeactivateAccountDialog.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::controlById;
using tavo::test::MessageReader;
using tavo::test::OnModal;
using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

using CertPtr = std::shared_ptr<const TavoCertificate>;

// The id must name a wxStaticText; any other control type makes the reference cast throw
// std::bad_cast.
wxString labelOf(wxWindow& top, int id) { return dynamic_cast<wxStaticText&>(controlById(top, id)).GetLabel(); }

// Worker threads are done and their deferred calls delivered before the world goes.
class AccountInfoDialogWorld : public tavo::test::PublishingWorldFixture {
protected:
    // The order matters: workers first, then their queued calls, then the world they use.
    void TearDown() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(20s));
        tavo::test::flushEvents();
        PublishingWorldFixture::TearDown();
    }
};

TEST_F(AccountInfoDialogWorld, ShowsTheCardHoldersNumberAndTheCertificate) {
    const auto session = signInWithCard(card_);
    const CertPtr signing = retrieveSigningCertificate(session, cardCert_, true);
    // The card's number wins over the account status's.
    AccountInfoDialog dialog(nullptr, "Ann Smith", cardCert_, session, signing, "77777777777", 0);
    EXPECT_EQ(dialog.GetSize(), dialog.FromDIP(wxSize(800, 700)));
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_TITLE), "Account information");
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_FULL_NAME), "Ann Smith");
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_NATIONAL_NUMBER), kHolder);
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_CERT_HOLDER), signing->subjectName);
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_CERT_NATIONAL_NUMBER), kHolder);
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_CERT_EXPIRY), signing->notAfterString());
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_CERT_METHOD), "Created with eID");
    // When a signing certificate is supplied, no retrieve button is built.
    EXPECT_EQ(dialog.FindWindow(ID_ACCOUNT_RETRIEVE), nullptr);
    EXPECT_EQ(controlById(dialog, ID_ACCOUNT_AGREEMENT_LINK).GetLabel(), "Subscriber agreement");
    // The agreement link is shown as underlined text.
    EXPECT_TRUE(controlById(dialog, ID_ACCOUNT_AGREEMENT_LINK).GetFont().GetUnderlined());
}

// name labels the case in failure output. withCard picks cardCert_ or null, statusNumber is the
// number from the account status, and shown is the expected label.
struct NumberCase {
    const char* name;
    bool withCard;
    std::string statusNumber;
    const char* shown;
};

TEST_F(AccountInfoDialogWorld, NationalNumberPrecedence) {
    const auto session = signInWithWallet();
    // A card's number beats the status number. Without a card, the status number is used, and when
    // the status number is empty too, the label reads "N/A".
    const NumberCase cases[] = {
        {"card number first", true, "77777777777", "90010112345"},
        {"else the status's", false, "77777777777", "77777777777"},
        {"else none", false, "", "N/A"},
    };
    for (const NumberCase& c : cases) {
        AccountInfoDialog dialog(nullptr, "Ann Smith", c.withCard ? cardCert_ : nullptr, session, nullptr,
                                 c.statusNumber, 0);
        EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_NATIONAL_NUMBER), c.shown) << c.name;
    }
}

TEST_F(AccountInfoDialogWorld, AWalletAccountWithoutCertificateOffersNoRetrieval) {
    const auto session = signInWithWallet();
    AccountInfoDialog dialog(nullptr, "Wanda Wallet", nullptr, session, nullptr, "", 0);
    // A wallet account without a certificate gets neither the retrieve button nor the certificate
    // fields or their explanation, only the section heading.
    EXPECT_EQ(dialog.FindWindow(ID_ACCOUNT_RETRIEVE), nullptr);
    EXPECT_EQ(dialog.FindWindow(ID_ACCOUNT_CERT_HOLDER), nullptr);
    EXPECT_EQ(dialog.FindWindowByLabel("Here you can find information about your active sign certificate"), nullptr);
    EXPECT_NE(dialog.FindWindowByLabel("My sign certificate"), nullptr);

    // Retrieving with a null card certificate yields the wallet holder's certificate, which is
    // then labelled with the wallet method.
    const CertPtr signing = retrieveSigningCertificate(session, nullptr, true);
    AccountInfoDialog withCertificate(nullptr, "Wanda Wallet", nullptr, session, signing, "", 0);
    EXPECT_EQ(labelOf(withCertificate, ID_ACCOUNT_CERT_METHOD), "Created with Veyla");
}

TEST_F(AccountInfoDialogWorld, RetrievalReplacesTheButtonWithTheCertificateInItsPlace) {
    reader_->publishAfter(300ms);  // long enough to find the dialog busy
    const auto session = signInWithCard(card_);
    AccountInfoDialog dialog(nullptr, "Ann Smith", cardCert_, session, nullptr, kHolder, 0);
    // The positions are read while the dialog is laid out and shown, then it is hidden again
    // before the modal run.
    dialog.Show();
    dialog.Layout();
    const int buttonTop = controlById(dialog, ID_ACCOUNT_RETRIEVE).GetPosition().y;
    const int linkTop = controlById(dialog, ID_ACCOUNT_AGREEMENT_LINK).GetPosition().y;
    dialog.Hide();

    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog&) {
            clickControl(dialog, ID_ACCOUNT_RETRIEVE);
            // While the worker runs, Deactivate and the agreement link are disabled.
            EXPECT_TRUE(dialog.IsWorkerRunning());
            EXPECT_FALSE(controlById(dialog, ID_ACCOUNT_DEACTIVATE).IsEnabled());
            EXPECT_FALSE(controlById(dialog, ID_ACCOUNT_AGREEMENT_LINK).IsEnabled());
            tavo::test::closeByCloseBox(dialog);  // refused while the worker runs
            tavo::test::pressKey(dialog, WXK_ESCAPE);
            // Neither the close box nor Escape ended the dialog during retrieval.
            EXPECT_TRUE(dialog.IsModal());
            // Waits up to twenty seconds for the worker, longer than the 300 ms publishing delay.
            ASSERT_TRUE(runEventsUntil([&] { return !dialog.IsWorkerRunning(); }, 20s));

            EXPECT_EQ(dialog.FindWindow(ID_ACCOUNT_RETRIEVE), nullptr);
            const wxWindow* text = dialog.FindWindowByLabel(
                "Here you can find information about your active sign certificate");
            ASSERT_NE(text, nullptr);
            // The explanatory text takes the button's place, ten device-independent pixels higher,
            // and the content below it moves down.
            EXPECT_EQ(text->GetPosition().y, buttonTop - dialog.FromDIP(10));
            EXPECT_GT(controlById(dialog, ID_ACCOUNT_AGREEMENT_LINK).GetPosition().y, linkTop);
            EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_CERT_METHOD), "Created with eID");
            EXPECT_TRUE(controlById(dialog, ID_ACCOUNT_DEACTIVATE).IsEnabled());
            tavo::test::closeByCloseBox(dialog);
        },
        30s);
    // Closing after retrieval still ends with wxID_CANCEL, but the certificate is kept.
    EXPECT_EQ(result, wxID_CANCEL);

    const CertPtr retrieved = dialog.GetSigningCertificate();
    ASSERT_NE(retrieved, nullptr);
    EXPECT_EQ(labelOf(dialog, ID_ACCOUNT_CERT_HOLDER), retrieved->subjectName);
    // The retrieved certificate is in the directory store and is also cached against the card
    // certificate.
    EXPECT_TRUE(inStore(retrieved));
    ASSERT_NE(CertCache::instance().signingCertificate(cardCert_), nullptr);
    EXPECT_TRUE(CertCache::instance().signingCertificate(cardCert_)->equals(retrieved));
}

TEST_F(AccountInfoDialogWorld, ARetrievalErrorIsShownWithoutOffsetAndTheButtonStays) {
    const auto session = signInWithCard(card_);
    // A 503 is queued for the signature-info call the retrieval makes.
    service().queueReply(ServiceWorld::kGetSignatureInfo, {503, {}, "{}"});
    AccountInfoDialog dialog(nullptr, "Ann Smith", cardCert_, session, nullptr, kHolder, 0);
    MessageReader<MyErrMsgDialog> error;
    showModalAndDrive(
        dialog,
        [&](wxDialog&) {
            clickControl(dialog, ID_ACCOUNT_RETRIEVE);
            ASSERT_TRUE(runEventsUntil([&] { return error.fired() && !dialog.IsWorkerRunning(); }, 20s));
            EXPECT_TRUE(controlById(dialog, ID_ACCOUNT_RETRIEVE).IsEnabled());
            tavo::test::closeByCloseBox(dialog);
        },
        30s);
    // This error carries "6-0: " with no offset added.
    EXPECT_TRUE(error.text.StartsWith("6-0: ")) << error.text;
    EXPECT_EQ(dialog.GetSigningCertificate(), nullptr);
    // A failed retrieval stores nothing and keeps the button, so the user can retry.
    EXPECT_TRUE(store_.listCertificates().empty());
}

TEST_F(AccountInfoDialogWorld, AResultAfterTheDialogWasEndedFromOutsideIsDropped) {
    reader_->publishAfter(500ms);
    const auto session = signInWithCard(card_);
    {
        AccountInfoDialog dialog(nullptr, "Ann Smith", cardCert_, session, nullptr, kHolder, 0);
        const int result = showModalAndDrive(dialog, [&](wxDialog&) {
            clickControl(dialog, ID_ACCOUNT_RETRIEVE);
            // The dialog is ended while the worker is still waiting on the 500 ms publish.
            dialog.EndModal(wxID_CANCEL);  // as the exit command does
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_TRUE(tavo::ui::waitForWorkers(20s));
        tavo::test::flushEvents();
        // Once the worker has finished and its call is delivered, the ended dialog has taken no
        // certificate and still shows the button.
        EXPECT_EQ(dialog.GetSigningCertificate(), nullptr);
        EXPECT_NE(dialog.FindWindow(ID_ACCOUNT_RETRIEVE), nullptr);
    }
    // Destroyed before the worker's result: nothing reaches it.
    AccountInfoDialog second(nullptr, "Ann Smith", cardCert_, session, nullptr, kHolder, 0);
    // This dialog is destroyed at the end of the test body, before TearDown waits for its worker.
    showModalAndDrive(second, [&](wxDialog&) {
        clickControl(second, ID_ACCOUNT_RETRIEVE);
        second.EndModal(wxID_CANCEL);
    });
}

class AccountInfoDialogDeactivation : public AccountInfoDialogWorld {
protected:
    // Each deactivation test starts signed in with a card and with a signing certificate already
    // in the store.
    void SetUp() override {
        AccountInfoDialogWorld::SetUp();
        session_ = signInWithCard(card_);
        signing_ = retrieveSigningCertificate(session_, cardCert_, true);
        ASSERT_TRUE(inStore(signing_));
    }

    // Confirms the deactivation (or not) and runs the dialog until the worker has answered.
    int deactivate(bool confirm, const std::function<void(AccountInfoDialog&)>& after = {}) {
        AccountInfoDialog dialog(nullptr, "Ann Smith", cardCert_, session_, signing_, kHolder, 0);
        OnModal<DeactivateAccountDialog> answer([confirm](DeactivateAccountDialog& d) {
            clickControl(d, confirm ? ID_DEACTIVATE_CONFIRM : ID_DEACTIVATE_KEEP);
        });
        return showModalAndDrive(
            dialog,
            [&](wxDialog&) {
                clickControl(dialog, ID_ACCOUNT_DEACTIVATE);
                EXPECT_TRUE(answer.fired());
                if (after) {
                    after(dialog);
                }
            },
            30s);
    }

    std::shared_ptr<AuthSession> session_;
    CertPtr signing_;
};

TEST_F(AccountInfoDialogDeactivation, ConfirmedDeactivatesWithdrawsAndEndsAfterTheMessage) {
    bool stillOpenUnderMessage = false;
    wxString message;
    OnModal<MyMsgDialog> done([&](MyMsgDialog& box) {
        message = dynamic_cast<wxTextCtrl&>(controlById(box, ID_MSG_TEXT)).GetValue();
        // Scans the top-level windows for the account dialog to see whether it is still modal
        // while the message is up.
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* account = dynamic_cast<AccountInfoDialog*>(window)) {
                stillOpenUnderMessage = account->IsModal();
            }
        }
        clickControl(box, ID_MSG_OK);
    });
    // A confirmed deactivation ends the account dialog with wxID_OK, but only after the message is
    // acknowledged.
    EXPECT_EQ(deactivate(true), wxID_OK);
    EXPECT_TRUE(stillOpenUnderMessage);
    EXPECT_TRUE(message.StartsWith("We have deactivated your account.\n\nYour account and associated data have been "
                                   "successfully deactivated."))
        << message;
    EXPECT_FALSE(world().accountActive(kHolder));
    // The certificate is withdrawn from the store, and the cache drops both the signing
    // certificate and the session for this card.
    EXPECT_FALSE(inStore(signing_));
    EXPECT_EQ(CertCache::instance().signingCertificate(cardCert_), nullptr);
    EXPECT_EQ(CertCache::instance().session(cardCert_), nullptr);
}

TEST_F(AccountInfoDialogDeactivation, KeepingTheAccountChangesNothing) {
    EXPECT_EQ(deactivate(false,
                         [](AccountInfoDialog& dialog) {
                             EXPECT_FALSE(dialog.IsWorkerRunning());
                             EXPECT_TRUE(controlById(dialog, ID_ACCOUNT_DEACTIVATE).IsEnabled());
                             tavo::test::closeByCloseBox(dialog);
                         }),
              wxID_CANCEL);
    EXPECT_TRUE(world().accountActive(kHolder));
    EXPECT_TRUE(inStore(signing_));
    // Keeping the account sends no delete request at all.
    for (const auto& request : service().requests()) {
        EXPECT_NE(request.path, ServiceWorld::kDeleteAccount);
    }
}

// script queues the service failure, text is how the error box starts, and certificateWithdrawn
// says whether the store lost the certificate.
struct FailureCase {
    const char* name;
    std::function<void(tavo::standin::SigningService&)> script;
    const char* text;  // how the error box starts
    bool certificateWithdrawn;
};

TEST_F(AccountInfoDialogDeactivation, FailuresAreShownWithTheAccountOffsetAndTheDialogStays) {
    // A refused deletion keeps the certificate. A failed status check after deletion, or an
    // account that the code still finds active, withdraws it.
    const FailureCase cases[] = {
        {"deletion refused",
         [](tavo::standin::SigningService& s) { s.queueReply(ServiceWorld::kDeleteAccount, {500, {}, ""}); },
         "1415-500: ", false},
        {"status after the deletion failed",
         [](tavo::standin::SigningService& s) { s.queueReply(ServiceWorld::kGetAccountStatus, {500, {}, ""}); },
         "1414-0: ", true},
        {"still active after the deletion",
         [](tavo::standin::SigningService& s) { s.queueReply(ServiceWorld::kDeleteAccount, {204, {}, ""}); },
         "The account appears to remain active after deactivation", true},
    };
    for (const FailureCase& c : cases) {
        // Every case starts over from an active account with a freshly retrieved certificate,
        // since an earlier case may have withdrawn it.
        world().setAccountActive(kHolder, true);
        signing_ = retrieveSigningCertificate(session_, cardCert_, true);
        c.script(service());
        MessageReader<MyErrMsgDialog> error;
        EXPECT_EQ(deactivate(true,
                             [&](AccountInfoDialog& dialog) {
                                 // The worker is done and the dialog stays open with Deactivate
                                 // enabled, so it is closed by the close box.
                                 ASSERT_TRUE(runEventsUntil([&] { return error.fired(); }, 20s));
                                 EXPECT_FALSE(dialog.IsWorkerRunning());
                                 EXPECT_TRUE(controlById(dialog, ID_ACCOUNT_DEACTIVATE).IsEnabled());
                                 tavo::test::closeByCloseBox(dialog);
                             }),
                  wxID_CANCEL)
            << c.name;
        EXPECT_TRUE(error.text.StartsWith(c.text)) << c.name << ": " << error.text;
        EXPECT_EQ(inStore(signing_), !c.certificateWithdrawn) << c.name;
    }
}

// Answers the save questions from a script and counts the messages.
struct SaveScript {
    // Each path question pops and runs the next choice. With none left, the empty string returned
    // acts as a cancelled file dialog.
    std::deque<std::function<wxString()>> choices;
    int pathQuestions = 0;
    int writeFailures = 0;
    int notAvailable = 0;
};

class ScriptedPrompts : public AgreementSavePrompts {
public:
    // Holds a reference, so the script must outlive the dialog that owns these prompts.
    explicit ScriptedPrompts(SaveScript& script) : script_(script) {}

    wxString ChoosePath() override {
        ++script_.pathQuestions;
        if (script_.choices.empty()) {
            return {};
        }
        auto next = std::move(script_.choices.front());
        script_.choices.pop_front();
        return next();
    }
    void ShowWriteFailed() override { ++script_.writeFailures; }
    void ShowNotAvailable() override { ++script_.notAvailable; }

private:
    SaveScript& script_;
};

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct entries only; a missing folder makes the directory iterator throw.
long entriesIn(const std::filesystem::path& folder) {
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

// While it lives, no file grows beyond `bytes`.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. SIGXFSZ is ignored, so a write past the limit fails instead
    // of killing the process. The limit applies to the whole process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the saved limit and the previous signal handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    // Not copyable, since each copy would restore the limit and handler again.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_;
};

class AccountInfoDialogSaving : public AccountInfoDialogWorld {
protected:
    void SetUp() override {
        AccountInfoDialogWorld::SetUp();
        session_ = signInWithCard(card_);
        // The folder starts empty, so entry counts cover only what saving writes.
        std::filesystem::create_directories(folder_);
    }

    // Onboards the card holder as the agreement dialog does; returns the signed agreement.
    std::string signAgreement() {
        // Onboards the card holder by confirming the user data and signing the returned hash with
        // the card's private key. The agreement is then available from the service.
        const UserDataConfirmation confirmation =
            confirm_user_data_eid(session_->id, "UserAgreement.pdf", AppLanguage::English);
        return sign_agreement(confirmation.onboardingSessionId, card_.der(),
                              tavo::standin::signHash(card_.key().get(), confirmation.hashToSign), "");
    }

    // The left-button press is processed at once, so every save question and write happens before
    // clickLink returns and the dialog is destroyed.
    void clickLink() {
        AccountInfoDialog dialog(nullptr, "Ann Smith", cardCert_, session_, nullptr, kHolder, 0);
        dialog.SetSavePrompts(std::make_unique<ScriptedPrompts>(script_));
        wxWindow& link = controlById(dialog, ID_ACCOUNT_AGREEMENT_LINK);
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetEventObject(&link);
        link.ProcessWindowEvent(press);
    }

    std::shared_ptr<AuthSession> session_;
    SaveScript script_;
    const std::filesystem::path folder_ = tavo::test::testHome() / "Documents";
    const std::filesystem::path target_ = folder_ / "SignedUserAgreement.pdf";
};

TEST_F(AccountInfoDialogSaving, AFailedWriteKeepsTheOldFileAndAsksAgainUntilOneSucceeds) {
    const std::string agreement = signAgreement();
    // The agreement must be larger than the 16-byte limit so that the first write fails.
    ASSERT_GT(agreement.size(), 16u);
    std::ofstream(target_) << "old";
    std::unique_ptr<FileSizeLimit> limit;
    // The limit is set only once the first path has been chosen, so only the first write is
    // limited.
    script_.choices.push_back([&] {
        limit = std::make_unique<FileSizeLimit>(16);
        return wxString(target_.string());
    });
    script_.choices.push_back([&] {
        // Lifting the limit first lets the checks and the second write run unlimited. The old file
        // must be intact, with no other file left in the folder.
        limit.reset();
        EXPECT_EQ(readFile(target_), "old");
        EXPECT_EQ(entriesIn(folder_), 1);
        return wxString(target_.string());
    });
    clickLink();
    EXPECT_EQ(script_.writeFailures, 1);
    // One failed write leads to exactly one more path question, and the second write replaces
    // "old" with the agreement.
    EXPECT_EQ(script_.pathQuestions, 2);
    EXPECT_EQ(script_.notAvailable, 0);
    EXPECT_EQ(readFile(target_), agreement);
    EXPECT_EQ(get_signed_agreement_file(session_->id), agreement);
    EXPECT_EQ(entriesIn(folder_), 1);
}

TEST_F(AccountInfoDialogSaving, CancellingTheFileDialogSavesAndShowsNothing) {
    signAgreement();
    clickLink();
    // No scripted choice means an empty path: one question, no message, and no file written.
    EXPECT_EQ(script_.pathQuestions, 1);
    EXPECT_EQ(script_.writeFailures + script_.notAvailable, 0);
    EXPECT_EQ(entriesIn(folder_), 0);
}

TEST_F(AccountInfoDialogSaving, WithoutASignedAgreementTheUserIsToldAndNotAsked) {
    clickLink();  // never onboarded: the service has none
    EXPECT_EQ(script_.notAvailable, 1);
    EXPECT_EQ(script_.pathQuestions, 0);
}

TEST_F(AccountInfoDialogSaving, AFolderThatCannotTakeTheFileIsAFailedWrite) {
    const std::string agreement = signAgreement();
    // A path in a folder that does not exist fails like a refused write, and the next question
    // saves into the existing folder.
    script_.choices.push_back([&] { return wxString((folder_ / "missing" / "a.pdf").string()); });
    script_.choices.push_back([&] { return wxString((folder_ / "a.pdf").string()); });
    clickLink();
    EXPECT_EQ(script_.writeFailures, 1);
    EXPECT_EQ(readFile(folder_ / "a.pdf"), agreement);
}

}  // namespace
