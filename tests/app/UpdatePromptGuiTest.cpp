/*
 * Drives the update check against the local service world, answering its modal prompts with queued
 * ModalDriver handlers and recording what reaches the desktop opener. Each fixture points
 * TAVO_UPDATE_HOST at its update site before a test runs and serves a manifest built by
 * updateManifestAsking. It then reads three outcomes of checkForUpdate or checkForUpdateInFlow:
 * whether the call ended with UserCancelledException, how many manifest requests the service saw,
 * and which links were opened. Table suites cover each answer of the prompt, stored reminder dates
 * and download links, and single tests cover repeat checks and failures of the site.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/richmsgdlg.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/update_prompt.h"
#include "core/Settings.h"
#include "core/TavoException.h"
#include "core/Version.h"
#include "platform/desktop/DesktopOpener.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/UpdateManifest.h"
#include "ui/common/MyErrMsgDialog.h"

namespace {

using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::ModalDriver;
using tavo::test::RecordingOpener;
using tavo::test::setFirstCheckBox;
using tavo::test::updateManifestAsking;

// The link updateManifestAsking puts in the manifest when none is given, as the Yes cases expect
// it opened.
constexpr const char* kLink = tavo::test::kDownloadLink;
// Marks a PromptCase that closes the prompt by its close box; the handler tests for it before
// using button as a control id.
constexpr int kCloseBox = -1;

// Compares reminder dates as day text, so the time of day is ignored and an unset, invalid date
// reads "none" on both sides.
wxString dateText(const wxDateTime& date) { return date.IsValid() ? date.Format("%Y-%m-%d") : wxString("none"); }

class UpdatePromptTest : public tavo::test::WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // Set after the base fixture because the default updateSite() reads the host of the
        // fixture's service; overwriting gives each test its own site.
        setenv("TAVO_UPDATE_HOST", updateSite().c_str(), 1);
    }
    void TearDown() override {
        // Removed before the base teardown, since the variable lives on in the process and a later
        // test would otherwise inherit this host.
        unsetenv("TAVO_UPDATE_HOST");
        WorldFixture::TearDown();
    }

    // Virtual so UnreachableUpdateSite can point the check elsewhere; SetUp runs after
    // construction, so the override is the one called.
    virtual std::string updateSite() { return service().host(); }

    // Counts only requests for the update manifest, which tells whether a check reached the site
    // at all; a reminder date in the future leaves it at zero.
    size_t manifestRequests() {
        size_t count = 0;
        for (const auto& request : service().requests()) {
            count += request.path == ServiceWorld::kUpdateManifest ? 1 : 0;
        }
        return count;
    }

    // What reached the desktop opener: a marker call of our own is waited for, so every earlier call
    // has arrived too; expected is how many earlier calls to wait for.
    std::vector<std::string> openedLinks(size_t expected) {
        const std::string marker = "marker:end";
        EXPECT_TRUE(tavo::platform::openWithDesktop(marker));
        // The count includes the marker, which is then removed so only the calls made by the check
        // are compared.
        std::vector<std::string> calls = opener_.waitForCalls(expected + 1);
        std::erase(calls, marker);
        return calls;
    }

    // The outcome of one check: true when it ended with UserCancelledException.
    static bool cancelled(void (*check)()) {
        try {
            check();
            return false;
        } catch (const UserCancelledException&) {
            return true;
        }
    }

    RecordingOpener opener_;
};

struct PromptCase {
    const char* name;
    int status;
    bool tick;
    int button;  // wxID_YES, wxID_NO or kCloseBox
    bool cancels;
    bool opens;
};
void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

class UpdatePromptTable : public UpdatePromptTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(UpdatePromptTable, AnswerAndReminderDecideTheOutcome) {
    const PromptCase& c = GetParam();
    world().setUpdateManifest(updateManifestAsking(c.status));
    ModalDriver driver;
    // The handler checks the wording for the status and that the reminder box starts unchecked,
    // then sets the box and ends the dialog as the row says.
    driver.then([&](wxDialog& dialog) {
        auto* prompt = dynamic_cast<wxRichMessageDialog*>(&dialog);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->GetTitle(), "Tavo App 1.1.16.664");
        EXPECT_EQ(prompt->GetMessage(), c.status == 1 ? wxString("There is a newer application version available. Do "
                                                                 "you want to download and install it?")
                                                      : tooOldMessage());
        EXPECT_EQ(prompt->GetYesLabel(), "&Yes");
        EXPECT_EQ(prompt->GetNoLabel(), c.status == 1 ? "&Skip" : "&Cancel");
        EXPECT_EQ(prompt->GetCheckBoxText(), "Remind me in 30 days");
        EXPECT_FALSE(prompt->IsCheckBoxChecked());
        setFirstCheckBox(dialog, c.tick);
        if (c.button == kCloseBox) {
            closeByCloseBox(dialog);
        } else {
            clickControl(dialog, c.button);
        }
    });
    EXPECT_EQ(cancelled(checkForUpdate), c.cancels);
    // The handler runs only if the check opened the prompt, so zero pending proves the prompt
    // appeared; no modal dialog may remain open afterwards.
    EXPECT_EQ(driver.pending(), 0u) << "no prompt was shown";
    EXPECT_EQ(tavo::test::innermostModalDialog(), nullptr);
    // A ticked box stores today plus 30 days whatever the answer; an unticked box leaves no date,
    // an invalid wxDateTime.
    const wxDateTime expected = c.tick ? wxDateTime::Today() + wxDateSpan::Days(30) : wxDateTime();
    EXPECT_EQ(dateText(getUpdateReminderDate()), dateText(expected));
    EXPECT_EQ(openedLinks(c.opens ? 1 : 0), c.opens ? std::vector<std::string>{kLink} : std::vector<std::string>{});
}

// Read across: a suggested update is cancelled only by Yes, which also opens the link; a required
// update is cancelled by each answer but opens the link only on Yes; the close box acts like No
// for both.
INSTANTIATE_TEST_SUITE_P(Answers, UpdatePromptTable,
                         ::testing::Values(PromptCase{"suggested_skip", 1, false, wxID_NO, false, false},
                                           PromptCase{"suggested_skip_remind", 1, true, wxID_NO, false, false},
                                           PromptCase{"suggested_yes", 1, false, wxID_YES, true, true},
                                           PromptCase{"suggested_yes_remind", 1, true, wxID_YES, true, true},
                                           PromptCase{"suggested_close_box", 1, false, kCloseBox, false, false},
                                           PromptCase{"suggested_close_box_remind", 1, true, kCloseBox, false, false},
                                           PromptCase{"required_cancel", 2, false, wxID_NO, true, false},
                                           PromptCase{"required_cancel_remind", 2, true, wxID_NO, true, false},
                                           PromptCase{"required_yes", 2, false, wxID_YES, true, true},
                                           PromptCase{"required_yes_remind", 2, true, wxID_YES, true, true},
                                           PromptCase{"required_close_box", 2, false, kCloseBox, true, false}));

// Status 0 means no newer version: the manifest is still fetched once, but the queued handler is
// never used, so no dialog appeared and the check returns normally.
TEST_F(UpdatePromptTest, AnUpToDateVersionAsksNothing) {
    world().setUpdateManifest(updateManifestAsking(0));
    ModalDriver driver;
    driver.then([](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
    EXPECT_FALSE(cancelled(checkForUpdate));
    EXPECT_EQ(driver.pending(), 1u) << "a dialog was shown";
    EXPECT_EQ(manifestRequests(), 1u);
}

// The reminder date stored before the check, relative to today, and whether the site is asked.
struct ReminderCase {
    const char* name;
    std::optional<int> daysFromToday;  // nullopt: the stored text below
    const char* storedText;
    bool asks;
};
void PrintTo(const ReminderCase& c, std::ostream* out) { *out << c.name; }

class ReminderDates : public UpdatePromptTest, public ::testing::WithParamInterface<ReminderCase> {
    // Supplies the fixture's settings as an [updates] section whose reminder_date is today shifted
    // by daysFromToday in the same %Y-%m-%d form, or else the stored text as it stands.
    std::vector<std::string> settings() const override {
        const ReminderCase& c = GetParam();
        const std::string text =
            c.daysFromToday
                ? (wxDateTime::Today() + wxDateSpan::Days(*c.daysFromToday)).Format("%Y-%m-%d").ToStdString()
                : c.storedText;
        return {"[updates]", "reminder_date=" + text};
    }
};

TEST_P(ReminderDates, TheSiteIsAskedFromTheReminderDateOn) {
    world().setUpdateManifest(updateManifestAsking(2));
    ModalDriver driver;
    driver.then([](wxDialog& dialog) { clickControl(dialog, wxID_NO); });
    // A required update answered with No cancels, so cancelled() tells whether the prompt was
    // shown; a date after today skips even the manifest request and leaves the handler unused.
    EXPECT_EQ(cancelled(checkForUpdate), GetParam().asks);
    EXPECT_EQ(manifestRequests(), GetParam().asks ? 1u : 0u);
    EXPECT_EQ(driver.pending(), GetParam().asks ? 0u : 1u);
}

// Today and earlier dates ask again and later ones do not; a stored text that does not parse, a
// month 13 or a word, is treated like no reminder and asks.
INSTANTIATE_TEST_SUITE_P(Dates, ReminderDates,
                         ::testing::Values(ReminderCase{"tomorrow", 1, "", false},
                                           ReminderCase{"in_thirty_days", 30, "", false},
                                           ReminderCase{"today", 0, "", true}, ReminderCase{"yesterday", -1, "", true},
                                           ReminderCase{"unreadable", std::nullopt, "2026-13-01", true},
                                           ReminderCase{"a_word", std::nullopt, "soon", true}));

TEST_F(UpdatePromptTest, ARequiredUpdateWithTheReminderIsNotAskedAgainWithinThirtyDays) {
    world().setUpdateManifest(updateManifestAsking(2));
    ModalDriver driver;
    driver.then([](wxDialog& dialog) {
        setFirstCheckBox(dialog, true);
        clickControl(dialog, wxID_NO);
    });
    // The first check ticks the reminder and refuses, which cancels; the second, within the 30
    // days, returns normally without any request, so the service sees one manifest request in all.
    EXPECT_TRUE(cancelled(checkForUpdate));
    EXPECT_FALSE(cancelled(checkForUpdate));
    EXPECT_EQ(manifestRequests(), 1u);
}

TEST_F(UpdatePromptTest, ASkipWithoutTheReminderAsksAgainAtTheNextCheck) {
    world().setUpdateManifest(updateManifestAsking(1));
    ModalDriver driver;
    driver.then([](wxDialog& dialog) { clickControl(dialog, wxID_NO); });
    driver.then([](wxDialog& dialog) { clickControl(dialog, wxID_NO); });
    // With no tick no date is stored, so the second check fetches the manifest again and shows the
    // prompt again, using up the second handler.
    EXPECT_FALSE(cancelled(checkForUpdate));
    EXPECT_FALSE(cancelled(checkForUpdate));
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(manifestRequests(), 2u);
}

// The download link comes from the manifest: only an https address reaches the desktop opener.
struct LinkCase {
    const char* name;
    const char* link;
    bool opens;
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class DownloadLinks : public UpdatePromptTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(DownloadLinks, OnlyAnHttpsAddressIsOpened) {
    const LinkCase& c = GetParam();
    world().setUpdateManifest(updateManifestAsking(1, c.link));
    ModalDriver driver;
    driver.then([](wxDialog& dialog) { clickControl(dialog, wxID_YES); });
    wxString shownError;
    // A refused link shows an error dialog after Yes; this second handler keeps its text for the
    // checks below and closes it with OK.
    if (!c.opens) {
        driver.then([&shownError](wxDialog& dialog) {
            ASSERT_NE(dynamic_cast<MyErrMsgDialog*>(&dialog), nullptr);
            shownError = dynamic_cast<wxTextCtrl&>(tavo::test::controlById(dialog, ID_MSG_TEXT)).GetValue();
            clickControl(dialog, ID_MSG_OK);
        });
    }
    // Choosing to update ends the caller's activity whether or not the page could be opened.
    EXPECT_TRUE(cancelled(checkForUpdate));
    EXPECT_EQ(driver.pending(), 0u);
    // For a refused link only the marker is waited for, so a link that had been opened anyway
    // would still appear ahead of it in the list.
    EXPECT_EQ(openedLinks(c.opens ? 1 : 0), c.opens ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    if (!c.opens) {
        EXPECT_TRUE(shownError.Contains("The download link of the update is not a secure web address")) << shownError;
        EXPECT_TRUE(log_.contains(std::string("Update download link is not an https address, not opened: ") + c.link));
    }
}

// The upper-case row shows the scheme is matched without regard to case, while a bare scheme, a
// leading blank and empty text are refused; the last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Links, DownloadLinks,
    ::testing::Values(LinkCase{"https", "https://download.example/tavo", true},
                      LinkCase{"https_upper_case", "HTTPS://download.example/tavo", true},
                      LinkCase{"http", "http://download.example/tavo", false},
                      LinkCase{"file", "file:///etc/passwd", false}, LinkCase{"script", "javascript:alert(1)", false},
                      LinkCase{"option", "--help", false}, LinkCase{"scheme_only", "https://", false},
                      LinkCase{"leading_blank", " https://download.example/", false}, LinkCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(UpdatePromptTest, InAFlowAServerErrorOfTheSiteIsLoggedAndTheFlowGoesOn) {
    // A 503 reply for the manifest path: in a flow the failure is only logged, with the text
    // mapped from that status, and the flow is not cancelled.
    service().queueReply(ServiceWorld::kUpdateManifest, {503, {}, "<html>down</html>"});
    EXPECT_FALSE(cancelled(checkForUpdateInFlow));
    EXPECT_TRUE(log_.contains("Update check failed: Service temporarily unavailable. Please try again later."));
    // Start-up and the daily check see the failure itself.
    service().queueReply(ServiceWorld::kUpdateManifest, {503, {}, "<html>down</html>"});
    // A second 503 is queued for this second request; outside a flow checkForUpdate lets the
    // ServerException through instead of logging it.
    EXPECT_THROW(checkForUpdate(), ServerException);
}

TEST_F(UpdatePromptTest, InAFlowAnUnreadableManifestIsLoggedAndTheFlowGoesOn) {
    // The manifest text stops after its first member name, so parsing fails; the flow logs it and
    // goes on.
    world().setUpdateManifest("{\"platforms\":");
    EXPECT_FALSE(cancelled(checkForUpdateInFlow));
    EXPECT_TRUE(log_.contains("Update check failed: Couldn't parse the server response"));
}

TEST_F(UpdatePromptTest, InAFlowChoosingToUpdateStillEndsTheRequest) {
    world().setUpdateManifest(updateManifestAsking(1));
    ModalDriver driver;
    driver.then([](wxDialog& dialog) { clickControl(dialog, wxID_YES); });
    // Yes on the prompt cancels a flow as well, and the link is still opened.
    EXPECT_TRUE(cancelled(checkForUpdateInFlow));
    EXPECT_EQ(openedLinks(1), std::vector<std::string>{kLink});
}

class UnreachableUpdateSite : public UpdatePromptTest {
    // A port nobody listens on.
    std::string updateSite() override { return "127.0.0.1:1"; }
};

TEST_F(UnreachableUpdateSite, InAFlowTheFailureIsLoggedAndTheFlowGoesOn) {
    EXPECT_FALSE(cancelled(checkForUpdateInFlow));
    // Only the log prefix is checked; outside a flow the refused connection comes through as
    // ConnectivityException.
    EXPECT_TRUE(log_.contains("Update check failed: "));
    EXPECT_THROW(checkForUpdate(), ConnectivityException);
}

}  // namespace
