// Texts from outside the program (a certificate's names and national number, the service's names and
// national number) keep their "&" on every dialog that shows them, instead of losing it as a mnemonic
// marker, and show their control characters as spaces, whole past a NUL. What a label shows is GTK's
// text of it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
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

// Recurses into every descendant, not just direct children, because labels sit inside panels. Each
// static text's string is read from its GTK label widget as UTF-8.
void collectShown(wxWindow& window, std::vector<wxString>& texts) {
    for (wxWindow* child : window.GetChildren()) {
        if (const auto* label = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(wxString::FromUTF8(gtk_label_get_text(GTK_LABEL(label->GetHandle()))));
        }
        collectShown(*child, texts);
    }
}

// One dialog to check: a test name, a factory returning a new heap dialog, and the texts that must
// each appear among its labels.
struct OutsideTextCase {
    const char* name;
    std::function<wxDialog*()> make;
    std::vector<wxString> shown;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const OutsideTextCase& c, std::ostream* out) { *out << c.name; }

// Certificate input shared by several cases. The dialogs are expected to show its two strings as
// "Jan & Piet" and "A&B".
std::shared_ptr<const TavoCertificate> janAndPiet() { return cardCertificate("Jan & Piet (Authentication)", "A&B"); }

class OutsideText : public ::testing::TestWithParam<OutsideTextCase> {};

TEST_P(OutsideText, IsShownAsItIs) {
    // The dialogs are top-level windows made with new, so the deleter calls Destroy() rather than
    // delete. It runs at the end of the test even when an expectation fails.
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(GetParam().make(), [](wxDialog* d) { d->Destroy(); });
    std::vector<wxString> texts;
    collectShown(*dialog, texts);
    // Each expected text must equal one label exactly; extra labels are ignored.
    for (const wxString& expected : GetParam().shown) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    }
    // Drains the events the dialog's construction queued, before the deleter destroys it at the
    // end of the scope.
    flushEvents();
}

// Checks each dialog that shows outside text with the same test.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, OutsideText,
    ::testing::Values(
        OutsideTextCase{"login_pin",
                        [] {
                            // From the name "Jan & Piet (Authentication)" the expected label reads
                            // "Login authentication (Jan & Piet)". The '&' must survive being
                            // placed inside a longer text.
                            return new LoginPINDialog(nullptr, "", 0, "hash", janAndPiet(),
                                                      PinDialogContext::Authenticate, "Jan & Piet (Authentication)");
                        },
                        {"Login authentication (Jan & Piet)"}},
        OutsideTextCase{"pinpad",
                        [] {
                            // Here the expected label breaks the line before the parenthesised
                            // name, so the '&' is checked inside a two-line label.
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
                            // The null arguments leave out parts this check does not use. The name
                            // and national number are passed directly rather than taken from the
                            // certificate.
                            return new AccountInfoDialog(nullptr, "Jan & Piet", nullptr,
                                                         std::make_shared<AuthSession>("s", 0), nullptr, "A&B", 0);
                        },
                        {"Jan & Piet", "A&B"}},
        OutsideTextCase{"cert_downloaded",
                        [] {
                            // Three outside strings, each with its own '&', must all come through
                            // on this dialog.
                            return new CertDownloadedDialog(nullptr, "Jan & Piet", "A&B", "N&A", 0,
                                                            AuthenticationMethod::Wallet);
                        },
                        {"Jan & Piet", "A&B", "N&A"}},
        OutsideTextCase{
            "verify_identity",
            [] { return new VerifyIdentityDialog("Jan & Piet", "A&B", std::make_shared<AuthSession>("s", 0), 0); },
            {"Jan & Piet", "A&B"}}),
    [](const auto& info) { return std::string(info.param.name); });

using namespace std::string_literals;

// A name made from UTF-8 bytes: a newline, an escape character, a NUL kept by the std::string
// literal suffix, a tab and U+0085, mixed with printable text and '&'.
const wxString kControlledName = wxString::FromUTF8("Jan\nX\x1B[31m\0Piet\t&\xC2\x85Z"s);
// Each of those control characters becomes one space, while the printable rest, '&' included.
// Unlike the error box, a name turns its line break and tab into spaces as well.
const wxString kControlledNameShown = "Jan X [31m Piet & Z";

// A second set of instances of the same test, feeding control characters through the account and
// identity dialogs.
INSTANTIATE_TEST_SUITE_P(
    Controls, OutsideText,
    ::testing::Values(OutsideTextCase{"account",
                                      [] {
                                          // Control characters arrive by every path here: the name
                                          // argument, both strings of the certificate, and a
                                          // national number split by a NUL that the s suffix keeps
                                          // in the string.
                                          return new AccountInfoDialog(
                                              nullptr, kControlledName, nullptr, std::make_shared<AuthSession>("s", 0),
                                              cardCertificate("Jan\x1B[31mPiet", "8001\n0112345"),
                                              "9001\0"
                                              "0112345"s,
                                              0);
                                      },
                                      {kControlledNameShown, "9001 0112345", "Jan [31mPiet", "8001 0112345"}},
                      OutsideTextCase{"verify_identity",
                                      [] {
                                          // The identity dialog gets the same name and the same
                                          // NUL-split number. Each must come out as the
                                          // single-line text expected.
                                          return new VerifyIdentityDialog(kControlledName,
                                                                          "9001\0"
                                                                          "0112345"s,
                                                                          std::make_shared<AuthSession>("s", 0), 0);
                                      },
                                      {kControlledNameShown, "9001 0112345"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::test
