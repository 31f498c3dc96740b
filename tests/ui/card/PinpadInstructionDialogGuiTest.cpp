// The PIN-pad dialog and its worker's scripts, with the fake card manager.
#include <gtest/gtest.h>

#include "core/TavoException.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/PinpadInstructionDialog.h"

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

// Compared only unwrapped, because the label inserts line breaks that depend on its width.
const wxString kDefaultInstruction =
    "Enter your PIN code on your PINpad reader to continue.\n\nTo stop this operation, you must cancel it on your "
    "PINpad reader.";

// Fixes the title, hash and size of the dialog so each test only chooses the certificate and
// display name.
class TestPinpadDialog : public PinpadInstructionDialog {
public:
    TestPinpadDialog(std::shared_ptr<const TavoCertificate> cert, const wxString& displayName = "Ann Smith")
        : PinpadInstructionDialog(nullptr, "Signing", "", "hash", std::move(cert), 0, displayName, wxSize(450, 230)) {}
    // Calls the countdown handler directly, count times, with an event built on a throwaway timer.
    // This advances the countdown by that many seconds without waiting.
    void tick(int count) {
        wxTimer timer;
        wxTimerEvent event(timer);
        for (int i = 0; i < count; ++i) OnCountdownTick(event);
    }
};

// Label texts as set, the line breaks of the wrapping taken out.
wxString shown(wxWindow& dialog, int id) {
    wxString text = labelOf(dialog, id);
    text.Replace("\n", " ");
    return text;
}

// Used on both sides of a comparison, so wrapping at any width compares equal.
wxString unwrapped(wxString text) {
    text.Replace("\n", " ");
    return text;
}

using PinpadInstructionDialogTest = PinDialogFixture;

TEST_F(PinpadInstructionDialogTest, TheHeadingPutsTheHolderOnASecondLine) {
    const struct {
        const char* displayName;
        const char* heading;
    } cases[] = {{"Ann Smith (Authentication)", "Signing\n(Ann Smith)"}, {" (Authentication)", "Signing"}, {"", "Signing"}};
    for (const auto& c : cases) {
        TestPinpadDialog dialog(cert, c.displayName);
        EXPECT_EQ(labelOf(dialog, PinpadInstructionDialog::ID_HEADING), c.heading);
    }
}

TEST_F(PinpadInstructionDialogTest, TwoReaderErrorsAreRetriedQuietlyBeforeTheSignatureEndsTheDialog) {
    // The first two calls fail with a reader error and the third returns the signature, so three
    // calls are expected.
    cards.failTimes(2, CardErrorException("reader hiccup", 6005));
    cards.answer("PAD-SIG");
    TestPinpadDialog dialog(cert);
    const int result = showModalAndDrive(dialog, {});
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetSignature(), "PAD-SIG");
    // Quiet retries leave the default instruction unchanged.
    EXPECT_EQ(unwrapped(labelOf(dialog, PinpadInstructionDialog::ID_INSTRUCTION)), unwrapped(kDefaultInstruction));
    const auto times = cards.callTimes();
    ASSERT_EQ(times.size(), 3u);
    // Even a quiet retry waits at least 100 ms before trying again.
    EXPECT_GE(times[1] - times[0], 100ms);
}

TEST_F(PinpadInstructionDialogTest, TheFourthReaderErrorIsReportedAtOnceAndTheNextTryWaits) {
    // Four failures, with the first call held until the driver runs, so the retries start inside
    // the modal loop.
    cards.failTimes(4, CardErrorException("reader failure", 6005));
    cards.hold();
    TestPinpadDialog dialog(cert);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        cards.release();
        waitFor([&] { return shown(d, PinpadInstructionDialog::ID_INSTRUCTION) ==
                             "Unexpected error. Please remove your card."; });
        // Three quiet retries, the fourth failure reported before the next try, which waits instead of spinning.
        EXPECT_LE(cards.calls(), 5);
        ASSERT_TRUE(cards.waitForCalls(5, 5s));
        const auto times = cards.callTimes();
        EXPECT_GE(times[1] - times[0], 100ms);
        // After the reported failure, the next try comes at least 900 ms later, not 100 ms.
        EXPECT_GE(times[4] - times[3], 900ms);
        cards.setPresent(false);
    }, 10s);
    // The card is gone at the next failure.
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(PinpadInstructionDialogTest, WrongPinsRestartTheCountdownAndCancelOnTheReaderEnds) {
    cards.hold();
    TestPinpadDialog dialog(cert);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            // hold makes each call wait, and releaseOne finishes just that call with the armed
            // failure. 20 ticks bring the countdown to 40, so its reset to 60 can be seen.
            ASSERT_TRUE(cards.waitUntilHeld());
            dialog.tick(20);
            ASSERT_EQ(dialog.GetRemainingSeconds(), 40);
            cards.fail(CardPinIncorrectException(""));
            cards.releaseOne();
            waitFor([&] { return dialog.GetRemainingSeconds() == 60; });
            EXPECT_EQ(shown(d, PinpadInstructionDialog::ID_INSTRUCTION),
                      "Incorrect PIN. Please retry on the reader keypad.");
            EXPECT_TRUE(d.IsModal());
        }
        ASSERT_TRUE(cards.waitUntilHeld());
        cards.fail(UserCancelledException("Card login canceled"));
        cards.releaseOne();
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // Three wrong PINs and the cancel give four calls.
    EXPECT_EQ(cards.calls(), 4);
}

TEST_F(PinpadInstructionDialogTest, ABlockedPinIsReportedAndRetriedWithAPauseUntilTheCardIsRemoved) {
    // Three locked-PIN failures. The first one is reported, and the next try waits at least 900
    // ms.
    cards.failTimes(3, CardPinLockedException(""));
    TestPinpadDialog dialog(cert);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        waitFor([&] { return shown(d, PinpadInstructionDialog::ID_INSTRUCTION) ==
                             "The PIN is locked. Please remove your card."; });
        ASSERT_TRUE(cards.waitForCalls(2, 5s));
        const auto times = cards.callTimes();
        EXPECT_GE(times[1] - times[0], 900ms);
        // Without the card, the next failure ends the dialog with cancel.
        cards.setPresent(false);
    }, 10s);
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(PinpadInstructionDialogTest, AtZeroItSaysTheReaderIsNotRespondingAndStaysOpen) {
    cards.hold();
    TestPinpadDialog dialog(cert);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        ASSERT_TRUE(cards.waitUntilHeld());
        // Running the countdown down to zero does not end this dialog. It switches to the
        // not-responding texts, shows the notice and hides the countdown.
        dialog.tick(60);
        EXPECT_TRUE(d.IsModal());
        EXPECT_EQ(shown(d, PinpadInstructionDialog::ID_HEADING), "PINpad reader not responding");
        EXPECT_EQ(shown(d, PinpadInstructionDialog::ID_INSTRUCTION), "The PINpad reader is not responding.");
        EXPECT_EQ(shown(d, PinpadInstructionDialog::ID_NOTICE),
                  "You must cancel the operation directly on your PINpad reader (or remove your card).");
        EXPECT_TRUE(controlById(d, PinpadInstructionDialog::ID_NOTICE).IsShown());
        EXPECT_FALSE(controlById(d, PinpadInstructionDialog::ID_COUNTDOWN).IsShown());
        // A later wrong PIN restarts the hidden countdown and replaces the instruction.
        cards.fail(CardPinIncorrectException(""));
        cards.releaseOne();
        waitFor([&] { return dialog.GetRemainingSeconds() == 60; });
        EXPECT_EQ(shown(d, PinpadInstructionDialog::ID_INSTRUCTION),
                  "Incorrect PIN. Please retry on the reader keypad.");
        EXPECT_FALSE(controlById(d, PinpadInstructionDialog::ID_COUNTDOWN).IsShown());
        ASSERT_TRUE(cards.waitUntilHeld());
        // The next held call answers with a signature, which ends the dialog with OK.
        cards.answer("SIG");
        cards.releaseOne();
    });
    EXPECT_EQ(result, wxID_OK);
}

TEST_F(PinpadInstructionDialogTest, ClosingWhileTheReaderWaitsCancelsAndTheReadersLaterAnswerChangesNothing) {
    cards.hold();
    cards.answer("LATE");
    int result = 0;
    {
        TestPinpadDialog dialog(cert);
        result = showModalAndDrive(dialog, [&](wxDialog& d) {
            ASSERT_TRUE(cards.waitUntilHeld());
            pressKey(d, WXK_ESCAPE);
            flushEvents();
            EXPECT_TRUE(d.IsModal()) << "Esc does nothing";
            // Alt+F4: the close box itself is disabled.
            closeByCloseBox(d);
        });
        // Closing while the reader waits leaves no signature.
        EXPECT_EQ(dialog.GetSignature(), "");
    }
    // Released only after the dialog is destroyed, so the late "LATE" answer arrives without a
    // dialog to change, and it starts no further call.
    cards.release();
    ASSERT_TRUE(tavo::ui::waitForWorkers(5s));
    flushEvents();
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(cards.calls(), 1);
}

}  // namespace
