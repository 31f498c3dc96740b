#pragma once

// The certificate request end to end, in process: the program's own application object (started by
// each test once its world stands), the test world's stand-ins, a user who answers the dialogs as they
// come, and the check that nothing personal reached the log files or standard output.
#include <fcntl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/MyTaskBarIcon.h"
#include "app/app_state.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "card/CardMgr.h"
#include "core/FileLogger.h"
#include "core/Settings.h"
#include "standins/card-module/CardProfile.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/DialogUser.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestWorld.h"
#include "ui/common/MyMsgDialog.h"

namespace tavo::test {

using namespace std::chrono_literals;

// The card's PIN: digits that appear in no time stamp, port or count of the logs by chance.
inline constexpr char kPin[] = "730519";

// Control ids of the dialogs a request meets, as their users see them.
inline constexpr int kPinField = 8202, kPinConfirm = 8205;                    // login PIN
inline constexpr int kOverviewCreate = 7101;                                  // onboarding overview
inline constexpr int kTermsConsent = 7203, kTermsConfirm = 7205;              // privacy notice and terms
inline constexpr int kIdentityConsent = 7305, kIdentityConfirm = 7306;        // identity confirmation
inline constexpr int kAgreementSignUp = 7404;                                 // the agreement
inline constexpr int kAgreementPinField = 7501, kAgreementPinConfirm = 7504;  // agreement PIN
inline constexpr int kPollingCancel = 8707;                                   // wallet QR code

// The card's PIN typed into a PIN dialog.
inline DialogUser::Answer typePin(int field, int confirm) { return typePin(field, confirm, kPin); }

// Whether the signing certificate chains through the sub-CA to the root, at the current time.
inline bool chainVerifies(const std::string& der, const std::string& subCaDer, const std::string& rootDer) {
    auto decode = [](const std::string& bytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        return std::unique_ptr<X509, decltype(&X509_free)>(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())),
                                                           X509_free);
    };
    auto leaf = decode(der);
    auto subCa = decode(subCaDer);
    auto root = decode(rootDer);
    if (!leaf || !subCa || !root) {
        return false;
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> trusted(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(sk_X509_new_null(),
                                                                         [](STACK_OF(X509)* s) { sk_X509_free(s); });
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            X509_STORE_CTX_free);
    X509_STORE_add_cert(trusted.get(), root.get());
    sk_X509_push(untrusted.get(), subCa.get());
    return X509_STORE_CTX_init(context.get(), trusted.get(), leaf.get(), untrusted.get()) == 1 &&
           X509_verify_cert(context.get()) == 1;
}

using Outcome = std::variant<std::shared_ptr<const TavoCertificate>, Code>;

// One world and the program started on it, per test. The program logs at DEBUG; its standard output
// is kept in the test's folder (and shown after the test).
class CertificateFlowTest : public ::testing::Test {
protected:
    // Lines of the world's settings file; the sign-in method by default is the card.
    virtual std::vector<std::string> settings() const { return {"[user]", "authentication_method=eid"}; }
    // Changes to the world before the program starts.
    virtual void beforeStart() {}

    void SetUp() override {
        captureStdout();
        ASSERT_TRUE(writeRegistryString("log_level", "DEBUG"));
        world_ = std::make_unique<TestWorld>(settings());
        // The world's card with a PIN of our own.
        const auto folder = testHome() / "cards" / "card";
        auto profile = standin::readCardProfile(folder);
        ASSERT_TRUE(profile.has_value());
        profile->pin = kPin;
        standin::writeCardProfile(folder, *profile);
        beforeStart();
        app_ = std::make_unique<InProcessApp>();
        ASSERT_TRUE(app_->started());
        // The stand-in reader publishes at once; a wait that fails fails in a second.
        app().setStoreWait(StoreWait{1s});
        user_.on("InsertCardDialog",
                 [this](wxDialog&) {
                     world().insertCard();
                     return true;
                 })
            .on("LoginPINDialog", typePin(kPinField, kPinConfirm))
            .on("OnboardingOverviewDialog", click(kOverviewCreate))
            .on("ProvideAgreementDialog", tickAndClick(kTermsConsent, kTermsConfirm))
            .on("VerifyIdentityDialog", tickAndClick(kIdentityConsent, kIdentityConfirm))
            .on("AcceptAgreementDialog", click(kAgreementSignUp))
            .on("AgreementPinDialog", typePin(kAgreementPinField, kAgreementPinConfirm))
            .on("PollingDialog", [](wxDialog&) { return true; });  // the phone confirms
    }

    void TearDown() override {
        app_.reset();
        const std::string output = releaseStdout();
        if (world_) {
            expectNothingPersonalIn(logText(), "the log files");
            expectNothingPersonalIn(output, "standard output");
        }
        world_.reset();
    }

    TestWorld& world() { return *world_; }
    // The card's authentication certificate, as the card manager reads it and the cache keys it.
    std::shared_ptr<const TavoCertificate> cardCertificate() const {
        return TavoCertificate::create(world_->card().der(), 0, {}, {});
    }
    MyApp& app() { return app_->app(); }
    MyTaskBarIcon& icon() { return app().mainFrame()->taskBarIcon(); }
    DialogUser& user() { return user_; }

    // The get-certificate request as the task-bar icon sends it, with a result holder; runs the
    // program until the request is back to idle and its information dialog is shown.
    Outcome requestCertificate(bool fromSigningTool = false) {
        auto promise = std::make_shared<CertificateRequestResult>();
        sendAppEvent(GetCertificateEvent{&icon(), promise, 0, fromSigningTool});
        EXPECT_TRUE(runEventsUntil([&] { return promise->ready && icon().isIdle(); }, 60s))
            << "the request did not end";
        flushEvents();
        return promise->result;
    }

    static std::shared_ptr<const TavoCertificate> certificateOf(const Outcome& outcome) {
        const auto* certificate = std::get_if<0>(&outcome);
        return certificate != nullptr ? *certificate : nullptr;
    }
    static Code codeOf(const Outcome& outcome) {
        const auto* code = std::get_if<1>(&outcome);
        return code != nullptr ? *code : Code::OK;
    }

    // The information dialog shown at the end of the request, if any.
    wxDialog* infoDialog() { return app().infoDialog().current(); }
    std::string infoDialogType() {
        wxDialog* dialog = infoDialog();
        return dialog != nullptr ? typeName(*dialog) : std::string("none");
    }
    // The text of the error dialog shown at the end of the request.
    wxString errorText() {
        wxDialog* dialog = infoDialog();
        if (dialog == nullptr) {
            return "no dialog";
        }
        return dynamic_cast<wxTextCtrl&>(controlById(*dialog, ID_MSG_TEXT)).GetValue();
    }

    static bool inStore(const std::string& der) {
        for (const std::string& stored : TestWorld::storeCertificates()) {
            if (stored == der) {
                return true;
            }
        }
        return false;
    }

    // The requests the service received at that path.
    size_t serviceCalls(const std::string& path) {
        size_t count = 0;
        for (const auto& request : world().service().requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

private:
    // Names, national numbers, session identifiers (those sent to the service and its cookies) and the PIN.
    std::set<std::string> personalTexts() {
        const auto& holder = world().serviceWorld().walletHolder();
        std::set<std::string> texts{"Ann Smith", "Smith", TestWorld::kHolderId, holder.firstName,
                                    holder.firstName + " " + holder.lastName, holder.id, kPin};
        const std::regex sessionMember("\"[A-Za-z]*[sS]essionId\"\\s*:\\s*\"([^\"]+)\"");
        for (const auto& request : world().service().requests()) {
            for (std::sregex_iterator match(request.body.begin(), request.body.end(), sessionMember), end;
                 match != end; ++match) {
                texts.insert((*match)[1].str());
            }
            for (const auto& [name, value] : request.cookies) {
                texts.insert(value);
            }
        }
        return texts;
    }

    void expectNothingPersonalIn(const std::string& text, const char* where) {
        for (const std::string& personal : personalTexts()) {
            if (!personal.empty()) {
                EXPECT_EQ(text.find(personal), std::string::npos) << where << " hold \"" << personal << "\"";
            }
        }
    }

    void captureStdout() {
        std::fflush(stdout);
        savedStdout_ = ::dup(STDOUT_FILENO);
        stdoutPath_ = testHome() / "stdout.txt";
        const int file = ::open(stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
    }

    // Standard output back to where it was; what the test wrote to it is shown there and returned.
    std::string releaseStdout() {
        std::fflush(stdout);
        ::dup2(savedStdout_, STDOUT_FILENO);
        ::close(savedStdout_);
        const std::string output = readFile(stdoutPath_);
        std::fwrite(output.data(), 1, output.size(), stdout);
        std::fflush(stdout);
        return output;
    }

    std::unique_ptr<TestWorld> world_;
    std::unique_ptr<InProcessApp> app_;
    DialogUser user_;
    int savedStdout_ = -1;
    std::filesystem::path stdoutPath_;
};

}  // namespace tavo::test
