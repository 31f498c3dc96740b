// The insert-card dialog following the (fake) card manager's events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "card/CardObserver.h"
#include "tests/support/TestHome.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/InsertCardDialog.h"

#include <wx/hyperlink.h>

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

class InsertCardDialogTest : public PinDialogFixture {
protected:
    void inserted(uint64_t reader) {
        cards.notify([reader](CardObserver& o) { o.inserted(reader); });
    }
    void recognized(uint64_t reader, std::shared_ptr<const TavoCertificate> c) {
        cards.notify([reader, c](CardObserver& o) { o.recognized(reader, c); });
    }

    // Returns whether the skip button is enabled; the tests use this as the sign of whether the
    // dialog is busy. It looks the button up by id, so it only works on a dialog built with the
    // skip section.
    static bool skipEnabled(wxWindow& d) { return controlById(d, InsertCardDialog::ID_SKIP).IsEnabled(); }
};

TEST_F(InsertCardDialogTest, TheSkipSectionIsThereOnlyWhenOfferedAndSkipCancels) {
    // A dialog built without skip has neither the skip button nor its label, not even hidden ones.
    InsertCardDialog plain(nullptr, 0, false);
    EXPECT_EQ(plain.FindWindow(InsertCardDialog::ID_SKIP), nullptr);
    EXPECT_EQ(plain.FindWindow(InsertCardDialog::ID_SKIP_LABEL), nullptr);
    InsertCardDialog withSkip(nullptr, 0, true);
    // The skip section adds height, so the dialog that offers it must be taller.
    EXPECT_LT(plain.GetClientSize().GetHeight(), withSkip.GetClientSize().GetHeight());
    EXPECT_EQ(labelOf(withSkip, InsertCardDialog::ID_SKIP_LABEL), "If you don't need a remote signing Certificate now");
    // Clicking skip ends the modal loop with cancel and leaves no certificate set.
    const int result = showModalAndDrive(withSkip, [](wxDialog& d) { clickControl(d, InsertCardDialog::ID_SKIP); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(withSkip.GetCertificate(), nullptr);
}

TEST_F(InsertCardDialogTest, ACardBeingReadDisablesTheDialogUntilItsReadFails) {
    InsertCardDialog dialog(nullptr, 0, true);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // The dialog learns of the insertion through the event loop, so the test waits for the
        // skip button to turn off rather than checking at once.
        inserted(1);
        waitFor([&] { return !skipEnabled(d); });
        // Every leaf control of the content panel is disabled while the card is read, not only the
        // skip button.
        EXPECT_TRUE(allLeavesDisabled(*dialog.GetContentPanel()));
        // A failed read on the same reader gives the controls back, and skip then cancels as
        // before.
        cards.notify([](CardObserver& o) { o.readFailed(1); });
        waitFor([&] { return skipEnabled(d); });
        clickControl(d, InsertCardDialog::ID_SKIP);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(InsertCardDialogTest, TheFirstRecognisedCardEndsTheDialogAndASecondOneQueuedWithItIsIgnored) {
    const auto first = cardCertificate("First Holder");
    const auto second = cardCertificate("Second Holder");
    InsertCardDialog dialog(nullptr, 0, false);
    const int result = showModalAndDrive(dialog, [&](wxDialog&) {
        // All four events go out in one notification, so both recognitions are queued before the
        // dialog handles either one.
        cards.notify([&](CardObserver& o) {
            o.inserted(1);
            o.inserted(2);
            o.recognized(1, first);
            o.recognized(2, second);
        });
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetCertificate(), first);
    // Any event still queued after the modal loop ended is processed here. The certificate must
    // still be the first card's.
    flushEvents();
    EXPECT_EQ(dialog.GetCertificate(), first);
}

TEST_F(InsertCardDialogTest, ACardThatNeverGetsReadOrIsRemovedGivesTheControlsBack) {
    // The last argument limits the read to 300 ms, so a card that is never recognised gives the
    // controls back within the test.
    InsertCardDialog dialog(nullptr, 0, true, 300ms);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // A card that is no eID: nothing follows its insertion.
        inserted(1);
        waitFor([&] { return !skipEnabled(d); });
        // No further event is sent here, so only the 300 ms limit can turn skip back on.
        waitFor([&] { return skipEnabled(d); });
        // The removal of a card being read.
        inserted(2);
        waitFor([&] { return !skipEnabled(d); });
        // Ejecting the card that is being read also turns the controls back on.
        cards.notify([](CardObserver& o) { o.ejected(2); });
        waitFor([&] { return skipEnabled(d); });
        // The same reader can be inserted again after an ejection and disables the dialog once
        // more.
        inserted(2);
        waitFor([&] { return !skipEnabled(d); });
        // Closing always works, even while a card is read.
        closeByCloseBox(d);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(InsertCardDialogTest, TheHelpLinkAndItsIconOpenTheSamePage) {
    // A recording browser opener first on PATH.
    const auto bin = testHome() / "bin";
    // The script, put first on PATH, is called in place of the system opener. Instead of opening a
    // browser, it appends its first argument to the record file.
    std::filesystem::create_directories(bin);
    const auto record = testHome() / "opened";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    }
    // owner_all gives the owner execute permission; without it the PATH lookup would not run the
    // script.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // The test's bin directory is put ahead of the inherited PATH, so its opener is found before
    // any system one.
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    InsertCardDialog dialog(nullptr, 0, false);
    auto& link = static_cast<wxHyperlinkCtrl&>(controlById(dialog, InsertCardDialog::ID_READER_LINK));
    EXPECT_EQ(link.GetURL(), InsertCardDialog::HelpUrl());
    EXPECT_EQ(InsertCardDialog::HelpUrl(), "https://www.dovavuzuvuz.example/en/question-and-answer");
    // The icon is taken to be the window that directly follows the link. It gets a left-button
    // press, not a hyperlink event.
    wxWindow* icon = link.GetNextSibling();
    ASSERT_NE(icon, nullptr);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(icon);
    icon->ProcessWindowEvent(press);
    // The opener runs outside the test process, so events are pumped for up to 5 s until the
    // record file exists.
    ASSERT_TRUE(runEventsUntil([&] { return std::filesystem::exists(record); }, 5s));
    std::string opened;
    // The file can exist before its line is written, so reading is retried until a non-empty line
    // arrives.
    ASSERT_TRUE(runEventsUntil(
        [&] {
            std::ifstream in(record);
            std::getline(in, opened);
            return !opened.empty();
        },
        5s));
    EXPECT_EQ(opened, InsertCardDialog::HelpUrl());
}

}  // namespace
