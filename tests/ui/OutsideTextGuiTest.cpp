// Texts from outside the program (a certificate's names and national number, the service's names and
// national number) keep their "&" on every dialog that shows them, instead of losing it as a mnemonic
// marker. A label shows what GetLabelText() gives: the toolkit strips the markers as GTK does.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/AuthSession.h"
#include "tests/support/GuiTest.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/card/ReaderSelectionDialog.h"
#include "ui/card/SignPINDialog.h"
#include "ui/flows/AccountInfoDialog.h"
#include "ui/flows/CertDownloadedDialog.h"
#include "ui/flows/VerifyIdentityDialog.h"

namespace tavo::test {
namespace {

void collectShown(wxWindow& window, std::vector<wxString>& texts) {
    for (wxWindow* child : window.GetChildren()) {
        if (const auto* label = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(label->GetLabelText());
        }
        collectShown(*child, texts);
    }
}

struct OutsideTextCase {
    const char* name;
    std::function<wxDialog*()> make;
    std::vector<wxString> shown;
};
void PrintTo(const OutsideTextCase& c, std::ostream* out) { *out << c.name; }

std::shared_ptr<const TavoCertificate> janAndPiet() { return cardCertificate("Jan & Piet (Authentication)", "A&B"); }

class OutsideText : public ::testing::TestWithParam<OutsideTextCase> {};

TEST_P(OutsideText, KeepsItsAmpersand) {
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(GetParam().make(), [](wxDialog* d) { d->Destroy(); });
    std::vector<wxString> texts;
    collectShown(*dialog, texts);
    for (const wxString& expected : GetParam().shown) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    }
    flushEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, OutsideText,
    ::testing::Values(
        OutsideTextCase{"login_pin",
                        [] {
                            return new LoginPINDialog(nullptr, "", 0, "hash", janAndPiet(),
                                                      PinDialogContext::Authenticate, "Jan & Piet (Authentication)");
                        },
                        {"Login authentication (Jan & Piet)"}},
        OutsideTextCase{"pinpad",
                        [] {
                            return new PinpadInstructionDialog(nullptr, "Authentication", "", "hash", janAndPiet(), 0,
                                                               "Jan & Piet (Authentication)", wxSize(450, 230));
                        },
                        {"Authentication\n(Jan & Piet)"}},
        OutsideTextCase{
            "sign_pin", [] { return new SignPINDialog(nullptr, 0, "hash", janAndPiet()); }, {"Jan & Piet", "A&B"}},
        OutsideTextCase{"reader_selection",
                        [] { return new ReaderSelectionDialog(nullptr, {janAndPiet()}, 0, false); },
                        {"Jan & Piet", "A&B"}},
        OutsideTextCase{"account",
                        [] {
                            return new AccountInfoDialog(nullptr, "Jan & Piet", nullptr,
                                                         std::make_shared<AuthSession>("s", 0), nullptr, "A&B", 0);
                        },
                        {"Jan & Piet", "A&B"}},
        OutsideTextCase{"cert_downloaded",
                        [] {
                            return new CertDownloadedDialog(nullptr, "Jan & Piet", "A&B", "N&A", 0,
                                                            AuthenticationMethod::Wallet);
                        },
                        {"Jan & Piet", "A&B", "N&A"}},
        OutsideTextCase{
            "verify_identity",
            [] { return new VerifyIdentityDialog("Jan & Piet", "A&B", std::make_shared<AuthSession>("s", 0), 0); },
            {"Jan & Piet", "A&B"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::test
