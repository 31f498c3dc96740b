// The wallet dialog's display: modes, countdown and QR pictures, fed with poll results by hand.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <ostream>
#include <string>
#include <vector>

#include "standins/signing-service/QrPicture.h"
#include "tests/support/GuiTest.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/PollingDialog.h"
#include "ui/flows/QrBitmaps.h"
#include "ui/flows/TextFitting.h"
#include "ui/flows/VerificationCode.h"

namespace {

using tavo::test::controlById;

// Builds a poll result from a state, the seconds left and the QR bytes; its fourth field is always
// 100.
WalletPollResult pollResult(WalletPollState state, int timeLeft = 120, std::string qr = {}) {
    return {state, std::move(qr), timeLeft, 100};
}

// A PNG of two black columns left of two white ones.
std::string blackAndWhitePng(int size = 4) {
    // Pixels with x below size / 2 are black and the rest white; for size 4, columns 0 and 1 are
    // black and columns 2 and 3 are white.
    wxImage image(size, size);
    for (int x = 0; x < size; ++x) {
        for (int y = 0; y < size; ++y) {
            const unsigned char c = x < size / 2 ? 0 : 255;
            image.SetRGB(x, y, c, c, c);
        }
    }
    // The image is encoded as PNG in memory and then copied into a string, the form in which
    // pollResult hands over QR bytes.
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The control's text as one line: the dialog wraps its texts to the room they have.
wxString label(wxWindow& dialog, int id) {
    wxString text = controlById(dialog, id).GetLabel();
    // Line breaks added by wrapping become spaces, so the text can be compared with the whole
    // sentence.
    text.Replace("\n", " ");
    return text;
}

void tick(PollingDialog& dialog) {
    // Delivers one countdown timer event straight to the dialog, as if the timer had fired,
    // without waiting; the wxTimer serves only to give the event the countdown id.
    wxTimer timer(&dialog, ID_POLLING_COUNTDOWN_TIMER);
    wxTimerEvent event(timer);
    dialog.ProcessWindowEvent(event);
}

wxColour qrPanelColour(PollingDialog& dialog) {
    // The QR panel is found as the parent of the error label, which shares that panel with the
    // picture.
    return controlById(dialog, ID_POLLING_QR_ERROR).GetParent()->GetBackgroundColour();
}

wxImage shownQr(PollingDialog& dialog) {
    // Takes the panel's first child to be the picture; if it is not a wxStaticBitmap the cast
    // yields null.
    auto* image = dynamic_cast<wxStaticBitmap*>(controlById(dialog, ID_POLLING_QR_ERROR).GetParent()->GetChildren().GetFirst()->GetData());
    return image->GetBitmap().ConvertToImage();
}

struct ModeCase {
    const char* name;
    int purpose;  // 0 sign-in, 1 hash signing
    WalletPollState state;
    PollingDialog::DisplayMode mode;
    const char* status;
    bool refreshEnabled;
    ButtonVariant refreshVariant;
    wxColour panel;
};
// Lets gtest print a case by its name in failure output.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class PollingDialogDisplayMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PollingDialogDisplayMode, FollowsThePollState) {
    const ModeCase& c = GetParam();
    // Purpose 0 builds the sign-in dialog; any other value builds the hash-signing dialog with one
    // 32-byte hash.
    std::unique_ptr<PollingDialog> dialog =
        c.purpose == 0 ? std::make_unique<PollingDialog>(nullptr, 0)
                       : std::make_unique<PollingDialog>(nullptr, 0, "session",
                                                         std::vector<SignHashData>{{std::string(32, '\0'), "a.pdf"}});
    // A code to show first, so that the authentication-pending case leaves the QR mode.
    dialog->OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 95, tavo::standin::makeQrPicture("seed")));
    // The second result's 95 seconds left is what the QR case shows as 01:35.
    dialog->OnPollResult(pollResult(c.state, 95));
    EXPECT_EQ(dialog->GetDisplayMode(), c.mode);
    EXPECT_EQ(label(*dialog, ID_POLLING_STATUS), c.status);
    auto& refresh = dynamic_cast<my_wxButton&>(controlById(*dialog, ID_POLLING_REFRESH));
    EXPECT_EQ(refresh.IsEnabled(), c.refreshEnabled);
    EXPECT_EQ(refresh.GetVariant(), c.refreshVariant);
    EXPECT_EQ(qrPanelColour(*dialog), c.panel);
    // WasScanned is expected true only for the authentication-pending state, after a scan-pending
    // result.
    EXPECT_EQ(dialog->WasScanned(), c.state == WalletPollState::AUTHENTICATION_PENDING);
}

const wxColour kWhite(255, 255, 255);
const wxColour kExpiredPanel(236, 240, 246);

INSTANTIATE_TEST_SUITE_P(
    States, PollingDialogDisplayMode,
    ::testing::Values(
        ModeCase{"scan_pending", 0, WalletPollState::SCAN_PENDING, PollingDialog::QrCode,
                 "This code is valid for 01:35 minutes.", false, ButtonVariant::Secondary, kWhite},
        ModeCase{"authentication_pending_sign_in", 0, WalletPollState::AUTHENTICATION_PENDING,
                 PollingDialog::CompleteInApp, "Please complete authentication on the Veyla app.", false,
                 ButtonVariant::Secondary, kWhite},
        ModeCase{"authentication_pending_signing", 1, WalletPollState::AUTHENTICATION_PENDING,
                 PollingDialog::CompleteInApp, "Please complete signing on the Veyla app.", false,
                 ButtonVariant::Secondary, kWhite},
        ModeCase{"expired", 1, WalletPollState::EXPIRED, PollingDialog::Expired, "This code is expired.", true,
                 ButtonVariant::Primary, kExpiredPanel}),
    [](const auto& info) { return std::string(info.param.name); });

// With no poll result yet, a sign-in dialog is already in the app mode and has Refresh disabled.
TEST(PollingDialog, StartsInTheAppModeWithTheTitleOfItsPurpose) {
    PollingDialog signIn(nullptr, 0);
    EXPECT_EQ(signIn.GetDisplayMode(), PollingDialog::CompleteInApp);
    EXPECT_EQ(signIn.GetTitle(), "Login authentication");
    EXPECT_EQ(label(signIn, ID_POLLING_TITLE), "Login authentication");
    EXPECT_EQ(label(signIn, ID_POLLING_STATUS), "Please complete authentication on the Veyla app.");
    EXPECT_FALSE(controlById(signIn, ID_POLLING_REFRESH).IsEnabled());

    PollingDialog agreement(nullptr, 0, "session", "UserAgreement.pdf", AppLanguage::German);
    EXPECT_EQ(agreement.GetTitle(), "Signing");
    // GetCallerWindow returns the 0 passed as the second constructor argument.
    EXPECT_EQ(agreement.GetCallerWindow(), 0u);
}

TEST(PollingDialog, SecurityBlockOnlyWhenDocumentsAreSigned) {
    PollingDialog signIn(nullptr, 0);
    EXPECT_EQ(signIn.FindWindow(ID_POLLING_SECURITY_HEADING), nullptr);
    EXPECT_EQ(signIn.FindWindow(ID_POLLING_CODE), nullptr);

    // An empty document list gives no code label.
    PollingDialog noDocuments(nullptr, 0, "session", std::vector<SignHashData>{});
    EXPECT_EQ(noDocuments.FindWindow(ID_POLLING_CODE), nullptr);

    // Two 32-byte hashes; the code shown must match the string expected below.
    const std::vector<SignHashData> documents{{std::string(32, '\0'), "a"}, {std::string(32, '\1'), "b"}};
    PollingDialog signing(nullptr, 0, "session", documents);
    EXPECT_EQ(label(signing, ID_POLLING_SECURITY_HEADING), "Security check");
    EXPECT_EQ(label(signing, ID_POLLING_CODE), "BJ2S-AQVG");

    // The agreement's hash comes with its start step: no code until then.
    PollingDialog agreement(nullptr, 0, "session", "UserAgreement.pdf", AppLanguage::English);
    EXPECT_EQ(label(agreement, ID_POLLING_SECURITY_HEADING), "Security check");
    EXPECT_EQ(label(agreement, ID_POLLING_CODE), "");
}

TEST(PollingDialog, CountdownTicksDownAndExpires) {
    PollingDialog dialog(nullptr, 0);
    // 65 seconds formats as 01:05, and one tick takes it to 01:04.
    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 65, blackAndWhitePng()));
    EXPECT_EQ(label(dialog, ID_POLLING_STATUS), "This code is valid for 01:05 minutes.");
    tick(dialog);
    EXPECT_EQ(label(dialog, ID_POLLING_STATUS), "This code is valid for 01:04 minutes.");

    // A later result sets the time left again; a negative one reads as none.
    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, -4));
    EXPECT_EQ(label(dialog, ID_POLLING_STATUS), "This code is valid for 00:00 minutes.");
    EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::QrCode);
    // A tick at 00:00 keeps the QR mode. Expiry comes only from ticking down from one second to
    // zero, as the result with 2 seconds below shows: two ticks, then Expired.
    tick(dialog);
    EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::QrCode);

    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 2));
    tick(dialog);
    EXPECT_EQ(label(dialog, ID_POLLING_STATUS), "This code is valid for 00:01 minutes.");
    tick(dialog);
    EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::Expired);
    EXPECT_EQ(label(dialog, ID_POLLING_STATUS), "This code is expired.");
    // Further ticks after expiry change nothing.
    tick(dialog);
    EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::Expired);
}

TEST(PollingDialog, CountdownAlsoExpiresWhileTheAppIsInUse) {
    PollingDialog dialog(nullptr, 0);
    // With one second left, a single tick expires the dialog even in the app mode and enables
    // Refresh.
    dialog.OnPollResult(pollResult(WalletPollState::AUTHENTICATION_PENDING, 1));
    EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::CompleteInApp);
    tick(dialog);
    EXPECT_EQ(dialog.GetDisplayMode(), PollingDialog::Expired);
    EXPECT_TRUE(controlById(dialog, ID_POLLING_REFRESH).IsEnabled());
}

TEST(PollingDialog, QrPictureIsFittedAndGreyedWhenExpired) {
    PollingDialog dialog(nullptr, 0);
    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 60, blackAndWhitePng()));
    wxImage shown = shownQr(dialog);
    // The 4 x 4 picture is enlarged to 280 DIP square. Pixel (2, 2) lies in the black half and
    // (side - 3, 2) in the white half, whatever the scale.
    const int side = dialog.FromDIP(280);
    ASSERT_EQ(shown.GetWidth(), side);  // a 4 x 4 picture enlarged
    EXPECT_EQ(shown.GetHeight(), side);
    EXPECT_EQ(shown.GetRed(2, 2), 0);
    EXPECT_EQ(shown.GetRed(side - 3, 2), 255);

    dialog.OnPollResult(pollResult(WalletPollState::EXPIRED, 0));
    shown = shownQr(dialog);
    // Once expired, the picture is greyed: the test expects black to read 63 and white to read
    // 153.
    EXPECT_EQ(shown.GetRed(2, 2), 63);
    EXPECT_EQ(shown.GetGreen(2, 2), 63);
    EXPECT_EQ(shown.GetRed(side - 3, 2), 153);
}

TEST(PollingDialog, UnreadableQrShowsTheErrorTextAndKeepsAGoodPicture) {
    PollingDialog dialog(nullptr, 0);
    wxWindow& error = controlById(dialog, ID_POLLING_QR_ERROR);
    EXPECT_FALSE(error.IsShown());

    // Bytes that do not decode make the error label visible with its fixed text.
    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 60, "not a picture"));
    EXPECT_TRUE(error.IsShown());
    EXPECT_EQ(error.GetLabel(), "The QR code could not be displayed.");

    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 60, blackAndWhitePng()));
    EXPECT_FALSE(error.IsShown());
    EXPECT_TRUE(shownQr(dialog).IsOk());

    // Another broken picture leaves the good one on screen.
    dialog.OnPollResult(pollResult(WalletPollState::SCAN_PENDING, 60, blackAndWhitePng().substr(0, 40)));
    EXPECT_FALSE(error.IsShown());
    // Red 0 at (2, 2) shows that the earlier black-and-white picture is still the one displayed.
    EXPECT_EQ(shownQr(dialog).GetRed(2, 2), 0);
}

TEST(QrBitmaps, DecodingRefusesWhatIsNotABoundedPng) {
    const std::string good = blackAndWhitePng();
    EXPECT_TRUE(DecodePngBitmap(good).IsOk());
    // Empty input, a header that is not PNG and a PNG cut to 30 bytes must each give an invalid
    // bitmap.
    EXPECT_FALSE(DecodePngBitmap("").IsOk());
    EXPECT_FALSE(DecodePngBitmap("GIF89a....................").IsOk());
    EXPECT_FALSE(DecodePngBitmap(good.substr(0, 30)).IsOk());

    // The header claims 100000 x 4 pixels: refused before anything is unpacked.
    std::string huge = good;
    // Only the claimed size in the header changes; the rest of the valid PNG stays intact, so that
    // size alone must cause the refusal.
    huge[16] = 0;
    huge[17] = 1;
    huge[18] = static_cast<char>(0x86);
    huge[19] = static_cast<char>(0xA0);
    EXPECT_FALSE(DecodePngBitmap(huge).IsOk());
    // Appending kMaxQrPngBytes zero bytes puts a valid PNG over the byte limit, which alone must
    // make it fail.
    EXPECT_FALSE(DecodePngBitmap(good + std::string(kMaxQrPngBytes, '\0')).IsOk());
}

TEST(QrBitmaps, ScalingKeepsTheAspect) {
    PollingDialog dialog(nullptr, 0);
    const wxBitmap wide(wxImage(40, 10));
    // A 40 x 10 bitmap fitted into 280 x 280 DIP takes the full width and a quarter of it as
    // height, keeping the 4:1 aspect.
    const wxBitmap fitted = ScaleBitmapToFit(&dialog, wide, wxSize(280, 280));
    EXPECT_EQ(fitted.GetWidth(), dialog.FromDIP(280));
    EXPECT_EQ(fitted.GetHeight(), dialog.FromDIP(280) / 4);
    EXPECT_FALSE(ScaleBitmapToFit(&dialog, wxNullBitmap, wxSize(280, 280)).IsOk());
    // A zero-width box returns the bitmap unscaled, still 40 wide.
    EXPECT_EQ(ScaleBitmapToFit(&dialog, wide, wxSize(0, 280)).GetWidth(), 40);
}

TEST(TextFitting, CodeIsBrokenBetweenCharactersToFit) {
    PollingDialog dialog(nullptr, 0);
    wxWindow& status = controlById(dialog, ID_POLLING_STATUS);
    const wxFont font = status.GetFont();
    // One pixel wider than four characters, so the nine-character code is expected to need exactly
    // two breaks, with every line within the width.
    const int width = status.GetTextExtent("0410").x + 1;
    const wxString wrapped = WrapTextToWidth("0410-6105", width, &status, font);
    EXPECT_EQ(wrapped.Freq('\n'), 2) << wrapped;
    for (const wxString& line : wxSplit(wrapped, '\n')) {
        EXPECT_LE(status.GetTextExtent(line).x, width) << line;
    }
    // A width of 0 leaves the text as it is, and empty text stays empty.
    EXPECT_EQ(WrapTextToWidth("0410-6105", 0, &status, font), "0410-6105");
    EXPECT_EQ(WrapTextToWidth("", 100, &status, font), "");
    // A character wider than the line still gets one.
    EXPECT_EQ(WrapTextToWidth("AB", 1, &status, font), "A\nB");
}

}  // namespace
