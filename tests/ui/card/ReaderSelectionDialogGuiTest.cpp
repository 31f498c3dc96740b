// The reader selection dialog with the fake card manager.
#include <gtest/gtest.h>

#include <limits>

#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/ReaderSelectionDialog.h"

using namespace tavo::test;

namespace {

using Dialog = ReaderSelectionDialog;

// Panel controls are numbered by card position and part. Each card takes a block of ID_CARD_STEP
// ids starting at ID_CARD_BASE, so the select control of the second card is ID_CARD_BASE +
// ID_CARD_STEP * 1 + kCardSelect.
int cardId(int position, int part) { return Dialog::ID_CARD_BASE + Dialog::ID_CARD_STEP * position + part; }

// 2025-01-01 and 2034-12-31 at noon UTC: the same dates in every time zone within eleven hours.
std::shared_ptr<const TavoCertificate> cardValidFrom2025(const std::string& name, const std::string& holder) {
    // Only the common name and the serial number vary between cards. The serial number is what the
    // dialog shows as the holder's number, as the panel checks below expect.
    return TavoCertificate::create(CertBuilder()
                                       .commonName(name)
                                       .serialNumber(holder)
                                       .validity(1735732800, 2051179200)
                                       .build()
                                       .der(),
                                   0, "", "");
}

class ReaderSelectionDialogTest : public PinDialogFixture {
protected:
    // The tests pick these two cards by index, and the dialog lays out one panel per certificate
    // in this order.
    std::vector<std::shared_ptr<const TavoCertificate>> certs = {cardValidFrom2025("Ann Smith", "90010112345"),
                                                                 cardValidFrom2025("Bob Jones", "85073003328")};
};

TEST_F(ReaderSelectionDialogTest, OnePanelPerCardInOrderWithItsHolderNumberAndValidity) {
    // With the last constructor argument false, the Continue button and the skip text are left
    // out, as the checks at the end of the loop confirm.
    Dialog dialog(nullptr, certs, 0, false);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        // Every part index from 0 through kCardSelect must exist for each card, so kCardSelect is
        // the highest part a panel is expected to have.
        for (int part = 0; part <= Dialog::kCardSelect; ++part) {
            EXPECT_NE(dialog.FindWindow(cardId(k, part)), nullptr) << cardId(k, part);
        }
        EXPECT_EQ(labelOf(dialog, cardId(k, Dialog::kCardName)), certs[k]->subjectName);
        EXPECT_EQ(labelOf(dialog, cardId(k, Dialog::kCardValidity)), "01/01/2025 - 31/12/2034");
    }
    EXPECT_EQ(labelOf(dialog, cardId(0, Dialog::kCardNationalNumber)), "90010112345");
    EXPECT_EQ(labelOf(dialog, cardId(1, Dialog::kCardNationalNumber)), "85073003328");
    // Two certificates give exactly two panels, so no block exists for position 2.
    EXPECT_EQ(dialog.FindWindow(cardId(2, 0)), nullptr);
    EXPECT_EQ(dialog.FindWindow(Dialog::ID_CONTINUE), nullptr);
    EXPECT_EQ(dialog.FindWindow(Dialog::ID_SKIP_TEXT), nullptr);

    // Choosing a card ends the modal loop with wxID_OK and makes that certificate the selection.
    const int result = showModalAndDrive(dialog, [](wxDialog& d) { clickControl(d, cardId(1, Dialog::kCardSelect)); });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetSelected(), certs[1]);
}

TEST_F(ReaderSelectionDialogTest, ContinueAndCloseEndWithoutACard) {
    // With the last argument true, Continue exists. Using it ends with wxID_CANCEL and no
    // selection, just as the close box does.
    Dialog skip(nullptr, certs, 0, true);
    EXPECT_EQ(showModalAndDrive(skip, [](wxDialog& d) { clickControl(d, Dialog::ID_CONTINUE); }), wxID_CANCEL);
    EXPECT_EQ(skip.GetSelected(), nullptr);
    Dialog close(nullptr, certs, 0, false);
    EXPECT_EQ(showModalAndDrive(close, [](wxDialog& d) { closeByCloseBox(d); }), wxID_CANCEL);
    EXPECT_EQ(close.GetSelected(), nullptr);
}

TEST_F(ReaderSelectionDialogTest, ARefreshRebuildsTheListFromTheCardManagerAndSelectsByTheNewPosition) {
    Dialog dialog(nullptr, certs, 0, false);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // The refresh reads the card manager's list, not the constructor's list. With only the
        // second certificate there, that card moves to position 0.
        cards.setCertificates({certs[1]});
        clickControl(d, Dialog::ID_REFRESH);
        // Events are flushed after each refresh so that the rebuilt panels exist before they are
        // inspected.
        flushEvents();
        EXPECT_EQ(labelOf(d, cardId(0, Dialog::kCardName)), "Bob Jones");
        EXPECT_EQ(d.FindWindow(cardId(1, 0)), nullptr);
        cards.setCertificates({});
        clickControl(d, Dialog::ID_REFRESH);
        flushEvents();
        // An empty list leaves no panel at all, not even one for position 0.
        EXPECT_EQ(d.FindWindow(cardId(0, 0)), nullptr);
        cards.setCertificates({certs[1]});
        clickControl(d, Dialog::ID_REFRESH);
        flushEvents();
        // Position 0 now holds the second certificate, so that certificate is what GetSelected
        // returns once the dialog ends.
        clickControl(d, cardId(0, Dialog::kCardSelect));
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetSelected(), certs[1]);
}

TEST(FormatDate, DayMonthYearOrInvalid) {
    EXPECT_EQ(formatDate(1735732800), "01/01/2025");
    // A time_t too large to format yields this fixed text instead of a date.
    EXPECT_EQ(formatDate(std::numeric_limits<time_t>::max()), "Invalid date");
}

}  // namespace
