#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "backend/account_calls.h"
#include "backend/base64.h"
#include "core/ErrorMessage.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "tests/ui/flows/FlowDialogTesting.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/VerifyIdentityDialog.h"

namespace {

using tavo::standin::ScriptedReply;
using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::controlById;
using tavo::test::sendMouse;
using tavo::test::showModalAndDrive;

// Control ids the dialog gives its widgets; 7303 and 7304, the name and number labels, are used as
// literals below.
constexpr int kStop = 7302;
constexpr int kStepHeading = 7301;
constexpr int kConsentBox = 7305;
constexpr int kConfirm = 7306;
constexpr int kPanelHeading = 7307;

// Consent lines are drawn in black while the box is ticked and in grey otherwise.
const wxColour kBlack(0, 0, 0);
const wxColour kGrey(128, 128, 128);

void tick(wxDialog& dialog) { tavo::test::setCheckBox(dialog, kConsentBox, true); }

bool ticked(wxDialog& dialog) { return tavo::test::isChecked(dialog, kConsentBox); }

// The lines of the consent text: the labels made after the box (in the frame that shows its focus),
// beside and under it.
std::vector<wxStaticText*> consentLines(wxDialog& dialog) {
    // The box sits in its own frame; its text lines are the static texts among the frame's
    // siblings from the frame onward, in child order.
    wxWindow* boxFrame = controlById(dialog, kConsentBox).GetParent();
    std::vector<wxStaticText*> lines;
    bool afterBox = false;
    for (wxWindow* child : boxFrame->GetParent()->GetChildren()) {
        // Once the frame is met, afterBox stays true, so every later label is collected.
        afterBox = afterBox || child == boxFrame;
        if (auto* text = dynamic_cast<wxStaticText*>(child); afterBox && text != nullptr) {
            lines.push_back(text);
        }
    }
    return lines;
}

// First modal MyErrMsgDialog among the top-level windows, or nullptr when no error box is up.
MyErrMsgDialog* shownErrorBox() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* box = dynamic_cast<MyErrMsgDialog*>(window);
        if (box != nullptr && box->IsModal()) {
            return box;
        }
    }
    return nullptr;
}

// Stages run one after the other from a timer, which fires in every event loop, nested modal ones
// included: each waits until its condition holds, then acts.
class Script {
public:
    // ready is checked on each tick; act runs once, the first time ready holds for the current
    // stage.
    struct Stage {
        std::function<bool()> ready;
        std::function<void()> act;
    };

    explicit Script(std::vector<Stage> stages) : stages_(std::move(stages)) {
        // Ticks every 20 ms; the timer's events are handled by whatever event loop runs, nested
        // modal loops too.
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { step(); });
        timer_.Start(20);
    }
    // Stopping the timer keeps a tick from calling step on a destroyed Script.
    ~Script() { timer_.Stop(); }
    bool finished() const { return next_ == stages_.size(); }

private:
    void step() {
        // running_ turns away a tick that arrives while an act is still running, for example when
        // the act dispatches events; next_ is advanced before act, so a stage never runs twice.
        if (running_ || finished() || !stages_[next_].ready()) {
            return;
        }
        running_ = true;
        stages_[next_++].act();
        running_ = false;
    }

    std::vector<Stage> stages_;
    size_t next_ = 0;
    bool running_ = false;
    wxTimer timer_;
};

class VerifyIdentityDialogWorld : public tavo::test::WorldFixture {
protected:
    // The interface language the dialog sends to the service comes from this setting; the first
    // test expects "de" in the request.
    std::vector<std::string> settings() const override { return {"[user]", "language=de"}; }

    void SetUp() override {
        WorldFixture::SetUp();
        // Each test starts with a session from a card sign-in; its id must appear in the agreement
        // request.
        session = signInWithCard(makeCard());
    }

    void TearDown() override {
        // The workers of ended dialogs finish before the service goes.
        EXPECT_TRUE(tavo::ui::waitForWorkers(std::chrono::seconds(10)));
        tavo::test::flushEvents();
        WorldFixture::TearDown();
    }

    // Keeps only requests for the agreement file, in recorded order; tests count them to see how
    // many fetches ran.
    std::vector<tavo::standin::RecordedRequest> agreementRequests() {
        std::vector<tavo::standin::RecordedRequest> found;
        for (const auto& request : service().requests()) {
            if (request.path == ServiceWorld::kGetAgreementFile) {
                found.push_back(request);
            }
        }
        return found;
    }

    // An agreement that the service answers only after a while.
    void queueSlowAgreement(const std::string& pdf) {
        ScriptedReply reply;
        // The reply carries the PDF base64-encoded in a "bytes" field; the 1500 ms delay keeps the
        // fetch in flight while a test acts on the dialog.
        reply.body = R"({"bytes":")" + base64_encode(pdf) + R"("})";
        reply.delay = std::chrono::milliseconds(1500);
        service().queueReply(ServiceWorld::kGetAgreementFile, reply);
    }

    std::shared_ptr<AuthSession> session;
};

TEST_F(VerifyIdentityDialogWorld, ConfirmedIdentityFetchesTheAgreementInTheInterfaceLanguage) {
    VerifyIdentityDialog dialog("Ann Smith", "90010112345", session, 0);
    EXPECT_EQ(dynamic_cast<wxStaticText&>(controlById(dialog, 7303)).GetLabel(), "Ann Smith");
    EXPECT_EQ(dynamic_cast<wxStaticText&>(controlById(dialog, 7304)).GetLabel(), "90010112345");
    EXPECT_EQ(dynamic_cast<wxStaticText&>(controlById(dialog, kStepHeading)).GetLabel(),
              "Step 2. Confirm your identity information");
    EXPECT_EQ(dynamic_cast<wxStaticText&>(controlById(dialog, kPanelHeading)).GetLabel(),
              "Identity information to be used");
    // The driver ticks the box and confirms; the dialog then ends by itself with wxID_MORE once
    // the fetch succeeds.
    const int result = showModalAndDrive(
        dialog,
        [](wxDialog& d) {
            tick(d);
            clickControl(d, kConfirm);
        },
        std::chrono::seconds(20));
    EXPECT_EQ(result, wxID_MORE);
    const std::string& pdf = dialog.GetAgreementPdf();
    EXPECT_TRUE(pdf.starts_with("%PDF-1."));
    EXPECT_NE(pdf.find("Ann Smith"), std::string::npos);
    const auto requests = agreementRequests();
    ASSERT_EQ(requests.size(), 1u);
    // pdfLanguage follows the interface language set by the fixture, and the session id goes into
    // the same body.
    EXPECT_NE(requests[0].body.find(R"("pdfLanguage":"de")"), std::string::npos);
    EXPECT_NE(requests[0].body.find(session->id), std::string::npos);
}

// What the label shows on the screen: GTK's own text, which ends at a NUL that the toolkit's label kept.
std::string shownLabel(wxWindow& label) { return gtk_label_get_text(GTK_LABEL(label.GetHandle())); }

// The service's names and number with control characters in them: the whole of each is shown, every
// control character (a line break, an escape, a NUL) as a space, as the message box shows them.
TEST_F(VerifyIdentityDialogWorld, TheServicesNamesAreShownWholeWithTheirControlsAsSpaces) {
    ScriptedReply reply;
    reply.body = R"({"status":"INACTIVE","canSign":true,"firstName":"Ann\nX\u001b[31m\u0000Y","lastName":"Smith",)"
                 R"("rrnr":"9001\u00000112\t345"})";
    service().queueReply(ServiceWorld::kGetAccountStatus, reply);
    // Parses the scripted status with the real client call, so the dialog gets the strings as
    // decoded from the JSON, NUL and escape included.
    const AccountStatus status = get_account_status(session->id, "en");
    VerifyIdentityDialog dialog(status.fullName, status.rrnr, session, 0);
    // The line break, ESC and NUL each become a space while the printable "[31m" stays; in the
    // number a NUL and a tab become spaces.
    EXPECT_EQ(shownLabel(controlById(dialog, 7303)), "Ann X [31m Y Smith");
    EXPECT_EQ(shownLabel(controlById(dialog, 7304)), "9001 0112 345");
}

TEST_F(VerifyIdentityDialogWorld, AServiceErrorIsShownWithTheOnboardingOffsetAndTheDialogStaysUsable) {
    // Every agreement fetch in this test fails with HTTP 500 and an empty JSON body.
    service().queueReply(ServiceWorld::kGetAgreementFile, ScriptedReply{500, {}, "{}", {}});
    VerifyIdentityDialog dialog("Ann Smith", "90010112345", session, 0);
    wxString shownText;
    bool tickedAfter = false;
    bool confirmAfter = false;
    bool stopAfter = false;
    // Stage 1 confirms once the dialog is modal; stage 2 reads and dismisses the error box inside
    // its nested loop; stage 3 waits until the box is gone and confirm is enabled again, records
    // the controls' state, then clicks stop.
    Script script({
        {[&] { return dialog.IsModal(); },
         [&] {
             tick(dialog);
             clickControl(dialog, kConfirm);
         }},
        {[] { return shownErrorBox() != nullptr; },
         [&] {
             MyErrMsgDialog* box = shownErrorBox();
             shownText = dynamic_cast<wxTextCtrl&>(controlById(*box, ID_MSG_TEXT)).GetValue();
             clickControl(*box, ID_MSG_OK);
         }},
        {[&] { return shownErrorBox() == nullptr && controlById(dialog, kConfirm).IsEnabled(); },
         [&] {
             tickedAfter = ticked(dialog);
             confirmAfter = controlById(dialog, kConfirm).IsEnabled();
             stopAfter = controlById(dialog, kStop).IsEnabled();
             sendMouse(controlById(dialog, kStop), wxEVT_LEFT_UP);
         }},
    });
    // No driver is passed: the script gives all the input, so the dialog can only end through the
    // stop text in stage 3.
    EXPECT_EQ(showModalAndDrive(dialog, nullptr, std::chrono::seconds(20)), wxID_CANCEL);
    // finished() shows every stage ran, not only that the dialog ended.
    EXPECT_TRUE(script.finished());
    // The error text must start with this prefix carrying the status 500; the streamed text shows
    // what was there on failure.
    EXPECT_TRUE(shownText.StartsWith("1109-500: ")) << shownText;
    EXPECT_TRUE(tickedAfter);
    EXPECT_TRUE(confirmAfter);
    EXPECT_TRUE(stopAfter);
    // After a failed fetch there is no agreement to hand on.
    EXPECT_TRUE(dialog.GetAgreementPdf().empty());
}

TEST_F(VerifyIdentityDialogWorld, WhileFetchingNothingEndsOrChangesTheDialog) {
    queueSlowAgreement("%PDF-1.4 slow");
    VerifyIdentityDialog dialog("Ann Smith", "90010112345", session, 0);
    bool openThroughout = false;
    bool tickedThroughout = false;
    bool controlsDisabled = false;
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            tick(d);
            clickControl(d, kConfirm);
            // Read right after the click, while the slow fetch is pending: confirm, consent box
            // and stop must all be disabled.
            controlsDisabled = !controlById(d, kConfirm).IsEnabled() && !controlById(d, kConsentBox).IsEnabled() &&
                               !controlById(d, kStop).IsEnabled();
            // Close box, Escape, stop and each consent line are all tried; none may end the dialog
            // or clear the tick.
            tavo::test::closeByCloseBox(d);
            tavo::test::pressKey(d, WXK_ESCAPE);
            sendMouse(controlById(d, kStop), wxEVT_LEFT_UP);
            for (wxStaticText* line : consentLines(dynamic_cast<wxDialog&>(d))) {
                sendMouse(*line, wxEVT_LEFT_UP);
            }
            // A second click cannot start a second fetch.
            clickControl(d, kConfirm);
            tavo::test::flushEvents();
            openThroughout = d.IsModal();
            tickedThroughout = ticked(d);
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(controlsDisabled);
    EXPECT_TRUE(openThroughout);
    EXPECT_TRUE(tickedThroughout);
    // The dialog still ends with wxID_MORE and the slow PDF once the fetch returns, and only one
    // request went out.
    EXPECT_EQ(result, wxID_MORE);
    EXPECT_EQ(dialog.GetAgreementPdf(), "%PDF-1.4 slow");
    EXPECT_EQ(agreementRequests().size(), 1u);
}

// The exit command ends the dialog from outside while its worker still waits for the service: the
// late result must find nothing to touch.
TEST_F(VerifyIdentityDialogWorld, AnAgreementArrivingAfterTheDialogWasEndedIsDropped) {
    queueSlowAgreement("%PDF-1.4 late");
    // Heap-allocated so it can go through Destroy and the pending-delete flush before the worker's
    // slow reply comes back.
    auto* dialog = new VerifyIdentityDialog("Ann Smith", "90010112345", session, 0);
    const int result = showModalAndDrive(*dialog, [](wxDialog& d) {
        tick(d);
        clickControl(d, kConfirm);
        // Ending it right after confirming leaves the 1500 ms fetch still pending.
        d.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(dialog->GetAgreementPdf().empty());
    dialog->Destroy();
    tavo::test::flushEvents();
    // Waits for the worker to finish with its late reply, then flushes what it posted; the check
    // below shows it raised no error box.
    EXPECT_TRUE(tavo::ui::waitForWorkers(std::chrono::seconds(10)));
    tavo::test::flushEvents();
    EXPECT_EQ(shownErrorBox(), nullptr);
}

TEST(VerifyIdentityDialog, ConsentLinesToggleTheBoxAndFollowIt) {
    // No world fixture: the session is never used, since nothing here gets as far as a fetch.
    VerifyIdentityDialog dialog("Ann Smith", "90010112345", std::make_shared<AuthSession>("unused", 0), 0);
    auto& confirm = controlById(dialog, kConfirm);
    const auto lines = consentLines(dialog);
    // The consent text spans at least two labels.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_FALSE(ticked(dialog));
    EXPECT_FALSE(confirm.IsEnabled());
    for (wxStaticText* line : lines) {
        EXPECT_EQ(line->GetForegroundColour(), kGrey);
    }
    for (wxStaticText* line : lines) {
        const bool before = ticked(dialog);
        sendMouse(*line, wxEVT_LEFT_UP);
        // Each click flips the box; confirm is enabled exactly when the box is ticked, and every
        // line follows the colour.
        EXPECT_NE(ticked(dialog), before);
        EXPECT_EQ(confirm.IsEnabled(), ticked(dialog));
        for (wxStaticText* each : lines) {
            EXPECT_EQ(each->GetForegroundColour(), ticked(dialog) ? kBlack : kGrey);
        }
    }
    // Without a tick, confirming starts nothing.
    if (ticked(dialog)) {
        sendMouse(*lines[0], wxEVT_LEFT_UP);
    }
    clickControl(dialog, kConfirm);
    // With no tick, confirm starts no worker and the box stays enabled, unlike during a fetch.
    EXPECT_EQ(tavo::ui::runningWorkers(), 0u);
    EXPECT_TRUE(controlById(dialog, kConsentBox).IsEnabled());
}

TEST(VerifyIdentityDialog, StopAndCloseBoxEndItWithCancel) {
    // Each path runs on a fresh dialog; the streamed text names the path that failed.
    for (const bool byCloseBox : {false, true}) {
        VerifyIdentityDialog dialog("Ann Smith", "90010112345", std::make_shared<AuthSession>("unused", 0), 0);
        EXPECT_EQ(showModalAndDrive(dialog,
                                    [byCloseBox](wxDialog& d) {
                                        if (byCloseBox) {
                                            tavo::test::closeByCloseBox(d);
                                        } else {
                                            sendMouse(controlById(d, kStop), wxEVT_LEFT_UP);
                                        }
                                    }),
                  wxID_CANCEL)
            << (byCloseBox ? "close box" : "stop text");
    }
}

}  // namespace
