// Onboarding from the overview to the signed agreement against the stand-in service: the dialogs under
// the display, software cards in the vpcd readers with the stand-in card module, or the wallet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ModalDialogs.h"
#include "app/onboarding_flow.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/SoftCardReaders.h"
#include "tests/ui/flows/FlowDialogTesting.h"
#include "ui/card/AgreementPinDialog.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/AcceptAgreementDialog.h"
#include "ui/flows/OnboardingOverviewDialog.h"
#include "ui/flows/ProvideAgreementDialog.h"
#include "ui/flows/VerifyIdentityDialog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::controlById;
using tavo::test::MessageReader;
using tavo::test::OnModal;

// The card profile is given this PIN in insertCard and PinTyper types the same value, so the two
// must stay equal for a card signature to succeed.
constexpr char kPin[] = "739516";
constexpr char kHolder[] = "90010112345";  // makeCard()'s

// These ids are looked up with controlById in the overview, terms and identity dialogs, so each
// has to match the id its dialog gives that control.
constexpr int kOverviewCreate = 7101;
constexpr int kOverviewCancel = 7102;
constexpr int kTermsStop = 7202;
constexpr int kTermsBox = 7203;
constexpr int kTermsLabel = 7204;
constexpr int kTermsConfirm = 7205;
constexpr int kIdentityStop = 7302;
constexpr int kIdentityName = 7303;
constexpr int kIdentityNumber = 7304;
constexpr int kIdentityBox = 7305;
constexpr int kIdentityConfirm = 7306;

// Only a button-up event is sent, with no button-down before it; the stop controls are driven this
// way rather than through clickControl.
void releaseMouseOn(wxWindow& top, int id) { tavo::test::sendMouse(controlById(top, id), wxEVT_LEFT_UP); }

// Where the user leaves onboarding, if anywhere.
enum class Leave { Never, AtOverview, AtTerms, AtIdentity, AtAgreement, ByAgreementCloseBox };

// What the agreement step showed while it was open.
struct AgreementSeen {
    bool shown = false;
    std::string file;
    // Permission bits of the agreement file, masked with 0777; it stays 0 when stat fails, which
    // expectPrivateAgreementFile then reports as a mismatch with 0600.
    unsigned mode = 0;
};

// Answers each onboarding dialog as a user would, up to where they leave; `sign` then signs the
// agreement (after the agreement dialog's sign-up click).
class User {
public:
    // Each lambda captures this, so a copy of a User would still write into the original; the User
    // must stay in place and alive until onboarding ends.
    explicit User(Leave leave)
        : overview_([leave](OnboardingOverviewDialog& d) {
              // Only Leave::AtOverview cancels here; every other choice, Never included, goes on
              // with Create.
              clickControl(d, leave == Leave::AtOverview ? kOverviewCancel : kOverviewCreate);
          }),
          terms_([this, leave](ProvideAgreementDialog& d) {
              if (leave == Leave::AtTerms) {
                  releaseMouseOn(d, kTermsStop);
                  return;
              }
              // Without consent the step stays; pressing the consent label gives it.
              clickControl(d, kTermsConfirm);
              // The first confirm comes before any consent; if the dialog is still modal
              // afterwards, the step held, which the card test expects to be true.
              termsHeldWithoutConsent = d.IsModal();
              tavo::test::sendMouse(controlById(d, kTermsLabel), wxEVT_LEFT_DOWN);
              clickControl(d, kTermsConfirm);
          }),
          identity_([this, leave](VerifyIdentityDialog& d) {
              // The two labels are joined by one space, e.g. "Ann Smith" and "90010112345" give
              // "Ann Smith 90010112345", as the card test compares.
              identityShown = controlById(d, kIdentityName).GetLabel() + " " +
                              controlById(d, kIdentityNumber).GetLabel();
              if (leave == Leave::AtIdentity) {
                  releaseMouseOn(d, kIdentityStop);
                  return;
              }
              // The box is ticked before confirming; confirming without it is not exercised here.
              tavo::test::setCheckBox(d, kIdentityBox, true);
              clickControl(d, kIdentityConfirm);
          }),
          agreement_([this, leave](AcceptAgreementDialog& d) {
              seen.shown = true;
              // The path is read while the dialog is open, because the tests expect no agreement
              // file to be left once onboarding ends.
              seen.file = d.AgreementPdfPath();
              struct stat info {};
              if (::stat(seen.file.c_str(), &info) == 0) {
                  seen.mode = info.st_mode & 0777;
              }
              // The hook runs after the file has been recorded but before any leave or sign-up, so
              // it sees the file still in place.
              if (beforeSigning) {
                  beforeSigning(d);
              }
              if (leave == Leave::AtAgreement) {
                  releaseMouseOn(d, ID_ACCEPT_STOP);
              } else if (leave == Leave::ByAgreementCloseBox) {
                  tavo::test::closeByCloseBox(d);
              } else {
                  clickControl(d, ID_ACCEPT_SIGN_UP);
              }
          }) {}

    AgreementSeen seen;
    bool termsHeldWithoutConsent = false;
    wxString identityShown;  // the full name and the national number
    // Runs in the agreement step before the user acts there.
    std::function<void(AcceptAgreementDialog&)> beforeSigning;

private:
    OnModal<OnboardingOverviewDialog> overview_;
    OnModal<ProvideAgreementDialog> terms_;
    OnModal<VerifyIdentityDialog> identity_;
    OnModal<AcceptAgreementDialog> agreement_;
};

// Types the PIN into the agreement PIN dialog and confirms it.
class PinTyper : public OnModal<AgreementPinDialog> {
public:
    // The reference dynamic_cast throws std::bad_cast if the ID_PIN control is not a wxTextCtrl,
    // so a mismatched dialog fails loudly instead of typing nowhere.
    PinTyper()
        : OnModal<AgreementPinDialog>([](AgreementPinDialog& d) {
              dynamic_cast<wxTextCtrl&>(controlById(d, AgreementPinDialog::ID_PIN)).SetValue(kPin);
              clickControl(d, AgreementPinDialog::ID_CONFIRM);
          }) {}
};

// A flow that hangs fails instead: past the limit every modal dialog is cancelled, innermost first.
class Deadline {
public:
    // Start is called without a one-shot flag, so the timer repeats; each tick past the limit ends
    // one more modal dialog until none is left.
    explicit Deadline(std::chrono::milliseconds limit) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            expired_ = true;
            // wxTopLevelWindows is walked from the back, so the most recently added modal dialog
            // is ended first and its outer dialogs on later ticks.
            for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
                if (auto* dialog = dynamic_cast<wxDialog*>(*it); dialog != nullptr && dialog->IsModal()) {
                    dialog->EndModal(wxID_CANCEL);
                    return;
                }
            }
        });
        // The limit is passed in milliseconds: 60s becomes 60000.
        timer_.Start(static_cast<int>(limit.count()));
    }
    bool expired() const { return expired_; }

private:
    wxTimer timer_;
    bool expired_ = false;
};

class OnboardingFlow : public tavo::test::WorldFixture {
protected:
    // Workers are waited for and the events they posted are delivered before the world fixture is
    // torn down, so none of them runs against a world that is gone.
    void TearDown() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(20s));
        tavo::test::flushEvents();
        WorldFixture::TearDown();
    }

    // Runs onboarding; true when it ended as cancelled by the user.
    bool onboard(std::shared_ptr<const TavoCertificate> card, std::shared_ptr<AuthSession> session,
                 AuthenticationMethod method) {
        // The deadline lives only for this call, so its timer stops with it once onboarding
        // returns.
        const Deadline deadline(60s);
        bool cancelled = false;
        try {
            runOnboarding(std::move(card), std::move(session), method, 0);
        } catch (const UserCancelledException&) {
            cancelled = true;
        }
        // If the deadline fired, a cancelled result may have been forced by the timer rather than
        // by the user, hence this separate check.
        EXPECT_FALSE(deadline.expired()) << "onboarding did not end by itself";
        return cancelled;
    }

    // The agreement files left in the user's private temporary folder.
    static std::vector<fs::path> agreementFilesLeft() {
        // Every entry in the folder counts, not only PDF files; a missing folder yields an empty
        // list.
        std::vector<fs::path> files;
        const fs::path folder = tavo::test::testHome() / "run/tavo";
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    std::shared_ptr<const TavoCertificate> insertCard(tavo::test::SoftCardReaders& readers, size_t reader,
                                                      bool pinpad) {
        // With pinpad set, the PIN is taken on the reader and no PinTyper is needed, as the
        // pin-pad test shows.
        tavo::standin::CardProfile profile;
        profile.pin = kPin;
        profile.pinpad = pinpad;
        return readers.insertEid(reader, card_, profile);
    }

    static void expectPrivateAgreementFile(const AgreementSeen& seen) {
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(fs::path(seen.file).parent_path(), tavo::test::testHome() / "run/tavo") << seen.file;
        EXPECT_EQ(fs::path(seen.file).extension(), ".pdf");
        EXPECT_EQ(seen.mode, 0600u);
    }

    // Member initialisation makes the card before any test body runs, so every test signs in with
    // the same P256 card of holder kHolder.
    const tavo::test::TestCert card_ = makeCard(tavo::test::KeyType::P256, kHolder);
};

TEST_F(OnboardingFlow, TheCardSignsTheAgreementWithThePinAndActivatesTheAccount) {
    tavo::test::SoftCardReaders readers;
    const auto cert = insertCard(readers, 0, false);
    const auto session = signInWithCard(card_);
    // User and PinTyper are built before onboard so that they are ready to answer each dialog as
    // it opens during the flow.
    User user(Leave::Never);
    PinTyper pin;
    // False means onboarding finished without a user cancellation.
    EXPECT_FALSE(onboard(cert, session, AuthenticationMethod::Eid));
    EXPECT_TRUE(user.termsHeldWithoutConsent);
    EXPECT_EQ(user.identityShown, wxString("Ann Smith ") + kHolder);
    EXPECT_TRUE(pin.fired());
    expectPrivateAgreementFile(user.seen);
    EXPECT_TRUE(world().accountActive(kHolder));
    EXPECT_TRUE(agreementFilesLeft().empty());
}

TEST_F(OnboardingFlow, ThePinTypedOnTheReadersPinPadSignsTheAgreement) {
    tavo::test::SoftCardReaders readers;
    const auto cert = insertCard(readers, 1, true);
    const auto session = signInWithCard(card_);
    User user(Leave::Never);
    EXPECT_FALSE(onboard(cert, session, AuthenticationMethod::Eid));
    expectPrivateAgreementFile(user.seen);
    EXPECT_TRUE(world().accountActive(kHolder));
    EXPECT_TRUE(agreementFilesLeft().empty());
}

TEST_F(OnboardingFlow, TheWalletSignsTheAgreementAndActivatesTheAccount) {
    const auto session = signInWithWallet();
    User user(Leave::Never);
    // The wallet path passes no card certificate at all.
    EXPECT_FALSE(onboard(nullptr, session, AuthenticationMethod::Wallet));
    expectPrivateAgreementFile(user.seen);
    EXPECT_TRUE(world().accountActive(world().walletHolder().id));
    EXPECT_TRUE(agreementFilesLeft().empty());
}

class OnboardingLeft : public OnboardingFlow, public ::testing::WithParamInterface<Leave> {};

TEST_P(OnboardingLeft, EndsAsCancelledWithTheAccountInactiveAndNoAgreementFileLeft) {
    const auto session = signInWithCard(card_);
    // The certificate is built from the card's DER without inserting a card, which suffices since
    // each parameter leaves before any card signature.
    const auto cert = TavoCertificate::create(card_.der(), 0, {}, {});
    User user(GetParam());
    EXPECT_TRUE(onboard(cert, session, AuthenticationMethod::Eid));
    EXPECT_FALSE(world().accountActive(kHolder));
    EXPECT_TRUE(agreementFilesLeft().empty());
    // Only the two agreement-step choices reach that dialog; the earlier leaves must never show
    // it.
    const bool reachedAgreement = GetParam() == Leave::AtAgreement || GetParam() == Leave::ByAgreementCloseBox;
    EXPECT_EQ(user.seen.shown, reachedAgreement);
    if (reachedAgreement) {
        expectPrivateAgreementFile(user.seen);
    }
}

// Leave::Never is not among the instantiated values; it still falls through to "Never" so every
// enumerator gets a name.
std::string leaveName(const ::testing::TestParamInfo<Leave>& info) {
    switch (info.param) {
        case Leave::AtOverview: return "AtOverview";
        case Leave::AtTerms: return "AtTerms";
        case Leave::AtIdentity: return "AtIdentity";
        case Leave::AtAgreement: return "AtAgreement";
        case Leave::ByAgreementCloseBox: return "ByAgreementCloseBox";
        case Leave::Never: break;
    }
    return "Never";
}

INSTANTIATE_TEST_SUITE_P(EveryStep, OnboardingLeft,
                         ::testing::Values(Leave::AtOverview, Leave::AtTerms, Leave::AtIdentity, Leave::AtAgreement,
                                           Leave::ByAgreementCloseBox),
                         leaveName);

// Whatever was cached for the person goes at the start, even when they then cancel.
TEST_F(OnboardingFlow, TheCachedCertificateAndSessionOfThePersonGoFirst) {
    const auto session = signInWithCard(card_);
    const auto cert = TavoCertificate::create(card_.der(), 0, {}, {});
    const auto signing = TavoCertificate::create(
        tavo::test::CertBuilder().commonName("Ann Smith").serialNumber(kHolder).build().der(), 10, {}, {});
    CertCache& cache = CertCache::instance();
    // Both a session and a signing certificate are cached for the card, and the test expects both
    // gone even though the user leaves at the first dialog.
    cache.storeSession(cert, session);
    cache.storeSigningCertificate(cert, signing);
    User user(Leave::AtOverview);
    EXPECT_TRUE(onboard(cert, session, AuthenticationMethod::Eid));
    EXPECT_EQ(cache.signingCertificate(cert), nullptr);
    EXPECT_EQ(cache.session(cert), nullptr);
}

// The service refuses the card's signature: the failure is shown once and onboarding ends as cancelled.
TEST_F(OnboardingFlow, AFailingCardSignatureEndsItAsCancelledWithoutTheFile) {
    tavo::test::SoftCardReaders readers;
    const auto cert = insertCard(readers, 0, false);
    const auto session = signInWithCard(card_);
    // A single failing reply is queued for the signing call, so the first signature attempt fails.
    service().queueReply(ServiceWorld::kSignAgreement, {500, {}, ""});
    User user(Leave::Never);
    PinTyper pin;
    // The error dialog's text is captured so the message can be checked after onboarding returns.
    MessageReader<MyErrMsgDialog> error;
    EXPECT_TRUE(onboard(cert, session, AuthenticationMethod::Eid));
    EXPECT_TRUE(error.text.Contains("Signing failed. ")) << error.text;
    EXPECT_FALSE(world().accountActive(kHolder));
    EXPECT_TRUE(agreementFilesLeft().empty());
}

// The exit command ends every modal dialog, innermost first, while the card signature runs.
TEST_F(OnboardingFlow, TheExitCommandDuringTheSignatureLeavesNoFile) {
    tavo::test::SoftCardReaders readers;
    const auto cert = insertCard(readers, 0, false);
    const auto session = signInWithCard(card_);
    // The signature waits for the service long enough for the exit to come first.
    tavo::standin::ScriptedReply slow;
    slow.status = 500;
    // The 2 s delay on the confirm-user-data reply keeps the signature waiting while the exit is
    // driven.
    slow.delay = 2s;
    service().queueReply(ServiceWorld::kConfirmUserData, slow);
    ModalDialogs modals;
    // Each call cancels the innermost modal dialog and, once that is done, queues itself again
    // with CallAfter, so the dialogs end one by one, innermost first, until none is open.
    std::function<void()> endInnermost = [&] {
        if (wxDialog* innermost = modals.innermost()) {
            modals.cancel(*innermost, [&] { wxTheApp->CallAfter(endInnermost); });
        }
    };
    User user(Leave::Never);
    OnModal<AgreementPinDialog> pin([&](AgreementPinDialog& d) {
        dynamic_cast<wxTextCtrl&>(controlById(d, AgreementPinDialog::ID_PIN)).SetValue(kPin);
        clickControl(d, AgreementPinDialog::ID_CONFIRM);
        // The exit starts right after the PIN is confirmed, while the delayed reply is still
        // pending.
        endInnermost();
    });
    EXPECT_TRUE(onboard(cert, session, AuthenticationMethod::Eid));
    EXPECT_TRUE(pin.fired());
    EXPECT_TRUE(agreementFilesLeft().empty());
    // Workers are drained here as well, so the account check below runs after the delayed call has
    // settled.
    EXPECT_TRUE(tavo::ui::waitForWorkers(20s));
    tavo::test::flushEvents();
    EXPECT_FALSE(world().accountActive(kHolder));
}

// A file that cannot be removed any more does not turn the signed agreement into a failure.
TEST_F(OnboardingFlow, AFailedRemovalOfTheFileIsOnlyLogged) {
    const auto session = signInWithWallet();
    tavo::test::FileLogCapture log;
    User user(Leave::Never);
    // Removing the file before signing makes the flow's own later removal fail, which must only be
    // logged while the account still becomes active.
    user.beforeSigning = [](AcceptAgreementDialog&) {
        for (const fs::path& file : agreementFilesLeft()) {
            fs::remove(file);
        }
    };
    EXPECT_FALSE(onboard(nullptr, session, AuthenticationMethod::Wallet));
    EXPECT_TRUE(world().accountActive(world().walletHolder().id));
    EXPECT_TRUE(log.contains("Failed to remove the temporary agreement file")) << log.text();
}

}  // namespace
