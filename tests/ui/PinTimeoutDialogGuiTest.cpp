/*
 * Tests the PIN dialogs' countdown through a subclass that calls the tick handler directly, so
 * each call stands for one second of the timer. The subclass also records every label shown and
 * counts expiries. The cases cover the 60-tick run to the end code, expiry without setup, an
 * overriding expiry that keeps the box open, restart and stop, the mm:ss label, and the real
 * timer's once-per-second pace.
 */
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/GuiTest.h"
#include "ui/common/PinTimeoutDialog.h"

namespace {

using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

// A PIN dialog whose countdown the test drives by hand.
class CountdownDialog : public PinTimeoutDialog {
public:
    // SetupCountdown attaches the label, sets a 60-second length and gives wxID_ABORT as the end
    // code at expiry. Passing false skips this, so the base dialog's defaults can be tested.
    explicit CountdownDialog(bool setUp = true) : PinTimeoutDialog(nullptr, wxSize(400, 300), 0) {
        label = new wxStaticText(GetContentPanel(), wxID_ANY, "");
        if (setUp) {
            SetupCountdown(label, 60, wxID_ABORT);
        }
    }

    void tick() {
        // A local wxTimer serves only to build the event, since OnCountdownTick is called
        // directly. Ticks count only after StartCountdown, as the restart-before-start test shows.
        wxTimer timer;
        wxTimerEvent event(timer);
        OnCountdownTick(event);
        labels.push_back(label->GetLabel());
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            tick();
        }
    }

    using PinTimeoutDialog::RestartCountdown;
    using PinTimeoutDialog::SetupCountdown;
    using PinTimeoutDialog::StartCountdown;
    using PinTimeoutDialog::StopCountdown;

    wxStaticText* label = nullptr;
    std::vector<wxString> labels;
    bool keepOpenAtExpiry = false;
    int expiries = 0;

protected:
    // Counts every expiry. With keepOpenAtExpiry set, the base handler, which ends the dialog, is
    // skipped.
    void OnCountdownExpired() override {
        ++expiries;
        if (!keepOpenAtExpiry) {
            PinTimeoutDialog::OnCountdownExpired();
        }
    }
};

TEST(PinTimeoutDialog, CountsDownAndExpiresOnTheSixtiethTick) {
    CountdownDialog dialog;
    // Setup alone already shows the full time.
    EXPECT_EQ(dialog.label->GetLabel(), "01:00");
    const int result = showModalAndDrive(dialog, [&](wxDialog&) {
        dialog.StartCountdown();
        dialog.ticks(59);
        EXPECT_EQ(dialog.expiries, 0);
        EXPECT_TRUE(dialog.IsModal());
        dialog.tick();
    });
    EXPECT_EQ(result, wxID_ABORT);
    // 60 labels, one per tick, running from 00:59 down to 00:00. The 60th tick both shows 00:00
    // and ends the modal loop with the setup's end code.
    ASSERT_EQ(dialog.labels.size(), 60u);
    EXPECT_EQ(dialog.labels[0], "00:59");
    EXPECT_EQ(dialog.labels[1], "00:58");
    EXPECT_EQ(dialog.labels[58], "00:01");
    EXPECT_EQ(dialog.labels[59], "00:00");
    EXPECT_EQ(dialog.expiries, 1);
    EXPECT_TRUE(dialog.IsCountdownExpired());
    EXPECT_FALSE(dialog.IsCountdownTicking());
}

TEST(PinTimeoutDialog, WithoutSetupTheExpiryCancels) {
    CountdownDialog dialog(false);
    const int result = showModalAndDrive(dialog, [&](wxDialog&) {
        dialog.StartCountdown();
        dialog.ticks(60);
    });
    // Without setup the expiry ends the dialog with wxID_CANCEL. No label is attached, so the one
    // the test made stays empty.
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(dialog.label->GetLabel(), "");
}

TEST(PinTimeoutDialog, OverriddenExpiryStaysOpenAndFurtherTicksDoNothing) {
    CountdownDialog dialog;
    dialog.keepOpenAtExpiry = true;
    dialog.StartCountdown();
    // Five ticks past expiry leave the expiry count at 1 and the label at 00:00, so ticks after
    // expiry change nothing.
    dialog.ticks(65);
    EXPECT_EQ(dialog.expiries, 1);
    EXPECT_EQ(dialog.label->GetLabel(), "00:00");
    EXPECT_FALSE(dialog.IsCountdownTicking());
    EXPECT_EQ(dialog.GetRemainingSeconds(), 0);

    // A restart gives the full time again.
    dialog.RestartCountdown();
    EXPECT_EQ(dialog.label->GetLabel(), "01:00");
    EXPECT_FALSE(dialog.IsCountdownExpired());
    EXPECT_TRUE(dialog.IsCountdownTicking());
    dialog.tick();
    EXPECT_EQ(dialog.label->GetLabel(), "00:59");
}

TEST(PinTimeoutDialog, RestartBeforeStartDoesNothing) {
    CountdownDialog dialog;
    // Restart acts only on a countdown that was started. Here it neither starts the timer nor lets
    // the ticks after it count.
    dialog.RestartCountdown();
    EXPECT_FALSE(dialog.IsCountdownTicking());
    dialog.ticks(3);
    EXPECT_EQ(dialog.label->GetLabel(), "01:00");
    EXPECT_EQ(dialog.GetRemainingSeconds(), 60);
}

TEST(PinTimeoutDialog, RestartMidwayAndStop) {
    CountdownDialog dialog;
    dialog.StartCountdown();
    dialog.ticks(20);
    EXPECT_EQ(dialog.label->GetLabel(), "00:40");
    dialog.RestartCountdown();
    EXPECT_EQ(dialog.label->GetLabel(), "01:00");
    // Stopping after a restart leaves the full 60 seconds and no expiry.
    dialog.StopCountdown();
    EXPECT_FALSE(dialog.IsCountdownTicking());
    EXPECT_FALSE(dialog.IsCountdownExpired());
    EXPECT_EQ(dialog.GetRemainingSeconds(), 60);
}

TEST(PinTimeoutDialog, LabelFormatsMinutesAndSeconds) {
    CountdownDialog dialog;
    dialog.SetupCountdown(dialog.label, 125, wxID_ABORT);
    EXPECT_EQ(dialog.label->GetLabel(), "02:05");
    // 125 seconds show as 02:05, two minutes and five seconds, and a negative length shows as
    // 00:00.
    dialog.SetupCountdown(dialog.label, -3, wxID_ABORT);
    EXPECT_EQ(dialog.label->GetLabel(), "00:00");
}

TEST(PinTimeoutDialog, TheTimerTicksOncePerSecond) {
    CountdownDialog dialog;
    dialog.SetupCountdown(dialog.label, 3, wxID_ABORT);
    const auto start = std::chrono::steady_clock::now();
    dialog.StartCountdown();
    // With the real timer, the first tick of a 3-second countdown must arrive no sooner than 900
    // ms and well before 3 s.
    ASSERT_TRUE(runEventsUntil([&] { return dialog.label->GetLabel() == "00:02"; }));
    const auto first = std::chrono::steady_clock::now() - start;
    EXPECT_GE(first, std::chrono::milliseconds(900));
    EXPECT_LT(first, std::chrono::milliseconds(3000));
    dialog.StopCountdown();
}

}  // namespace
