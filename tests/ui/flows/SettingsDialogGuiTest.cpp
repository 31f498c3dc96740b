/*
 * Drives the settings dialog against a real ini file on disk, and checks both what the controls
 * show and what ends up in the file and in the settings getters afterwards. Each test writes the
 * file with writeFile before open builds the dialog, so the store reads the prepared content;
 * fileEntries then parses the file back, apart from the store, into "group/entry" keys. Controls
 * are found by id, except the two choices, which share one id and are told apart by the order in
 * which a depth-first walk meets them. The privacy listener is static on SettingsDialog, so every
 * test that sets it relies on TearDown clearing it. The last test sends real pointer events
 * through the X server, so it needs the dialog to be the top window under the pointer.
 */
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/desktop/WindowFocus.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestHome.h"
#include "ui/flows/SettingsDialog.h"

namespace {

using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::controlById;
using tavo::test::runEventsUntil;

// The X server's top-level window under the pointer, whichever program owns it.
tavo::platform::WindowHandle topLevelUnderPointer() {
    // The deleter ties the connection to this scope, so each return path closes it.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        // Without a display there is nothing to query, and 0 is returned as no window.
        return 0;
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // Because the query is made on the root, child is the root's direct child that holds the
    // pointer, which is the top-level frame, or None over the bare root. The call needs the other
    // outputs, but they are unused.
    XQueryPointer(display.get(), DefaultRootWindow(display.get()), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return child;
}

// Shows the dialog modally and runs step in its loop; the time-out only guards against a hang, on a
// loaded machine the big dialog takes seconds to appear.
int showModalAndDrive(wxDialog& dialog, const std::function<void(wxDialog&)>& step,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    // Passes everything through unchanged; only the longer default time-out belongs to this file.
    return tavo::test::showModalAndDrive(dialog, step, timeout);
}

std::filesystem::path settingsFile() {
    // XDG_CONFIG_HOME must be set before any test runs. The tests compare this file with the
    // store's getters, so both must resolve to the same place.
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "dovavuzuvuz_settings.ini";
}

// The ini file as "group/entry" -> value, read from disk.
std::map<std::string, std::string> fileEntries() {
    std::map<std::string, std::string> entries;
    std::ifstream in(settingsFile());
    std::string group;
    // Reading stops at end of file. A missing file leaves the stream failed at once, so the map
    // comes back empty.
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1 && line.front() == '[') {
            // substr drops the first and last character, so "[user]" gives "user", while "[user] "
            // with a trailing blank would give "user]".
            group = line.substr(1, line.size() - 2);
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            entries[group + "/" + line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return entries;
}

// The settings dialog on a real ini file, written before the store first reads it (one test per
// process).
class SettingsDialogTest : public ::testing::Test {
protected:
    void writeFile(const std::vector<std::string>& lines) {
        // Creates the config directory if needed. The ofstream then truncates any earlier file, so
        // an empty vector leaves an empty file rather than no file.
        std::filesystem::create_directories(settingsFile().parent_path());
        std::ofstream out(settingsFile());
        for (const std::string& line : lines) {
            out << line << "\n";
        }
    }

    void TearDown() override {
        // Cleared first because listeners capture locals of the test body, and those are gone by
        // the time TearDown runs.
        SettingsDialog::SetPrivacyModeListener(nullptr);
        // Destroys the dialog before the queued events are run, so nothing left over reaches the
        // next step with the dialog still alive.
        dialog_.reset();
        tavo::test::flushEvents();
    }

    SettingsDialog& open() {
        // Replaces, and so destroys, any dialog an earlier open made.
        dialog_ = std::make_unique<SettingsDialog>(nullptr, 0);
        return *dialog_;
    }

    // The two choices share one id: the sign-in method comes first, the proxy mode second.
    static std::vector<wxChoice*> choices(wxWindow& top) {
        std::vector<wxChoice*> found;
        // Results come in pre-order of the window tree, so index 0 and index 1 depend on where the
        // dialog creates the two choices.
        collectChoices(top, found);
        return found;
    }
    // at() throws instead of reading past the end when fewer than two choices are found.
    static wxChoice& authChoice(wxWindow& top) { return *choices(top).at(0); }
    static wxChoice& proxyChoice(wxWindow& top) { return *choices(top).at(1); }
    static wxCheckBox& checkBox(wxWindow& top, int id) { return dynamic_cast<wxCheckBox&>(controlById(top, id)); }
    static wxTextCtrl& proxyText(wxWindow& top) {
        return dynamic_cast<wxTextCtrl&>(controlById(top, ID_SETTINGS_PROXY_TEXT));
    }

    // A selection made by the user: the choice changes and sends its event.
    static void choose(wxChoice& choice, int index) {
        // SetSelection alone sends no event, so handlers such as the one that enables the proxy
        // field would not run. The event is therefore built and dispatched as a user's choice
        // would be.
        choice.SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
        event.SetEventObject(&choice);
        // The new index travels in the event as well, just as it does in a real wxEVT_CHOICE.
        event.SetInt(index);
        choice.ProcessWindowEvent(event);
    }

private:
    static void collectChoices(wxWindow& window, std::vector<wxChoice*>& found) {
        for (wxWindow* child : window.GetChildren()) {
            if (auto* choice = dynamic_cast<wxChoice*>(child);
                choice != nullptr && child->GetId() == ID_SETTINGS_CHOICE) {
                found.push_back(choice);
            }
            // Recurses into every child, including a matched choice, so choices inside nested
            // panels are found too.
            collectChoices(*child, found);
        }
    }

    // Owned here so TearDown can destroy it at a known point.
    std::unique_ptr<SettingsDialog> dialog_;
};

// What a file opens as, and that closing it untouched writes back what it read.
struct OpenCase {
    const char* name;
    std::vector<std::string> file;
    // hideUi through proxyEnabled are the control states expected right after open. The two
    // indexes count in the item order that TextsTitleAndVersion checks.
    bool hideUi;
    bool privacy;
    int authIndex;
    int proxyIndex;
    const char* proxyText;
    bool proxyEnabled;
    std::map<std::string, std::string> written;  // entries after closing
};
// Lets gtest name each case in its output instead of dumping the struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class SettingsDialogOpens : public SettingsDialogTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SettingsDialogOpens, WithTheStoredValuesAndTheCloseBoxRewritesThem) {
    const OpenCase& c = GetParam();
    // Written before open, so the store reads this content when the dialog is built.
    writeFile(c.file);
    SettingsDialog& dialog = open();
    EXPECT_EQ(checkBox(dialog, ID_SETTINGS_HIDE_UI_CHECK).GetValue(), c.hideUi);
    EXPECT_EQ(checkBox(dialog, ID_SETTINGS_PRIVACY_CHECK).GetValue(), c.privacy);
    EXPECT_EQ(authChoice(dialog).GetSelection(), c.authIndex);
    EXPECT_EQ(proxyChoice(dialog).GetSelection(), c.proxyIndex);
    EXPECT_EQ(proxyText(dialog).GetValue(), wxString::FromUTF8(c.proxyText));
    EXPECT_EQ(proxyText(dialog).IsEnabled(), c.proxyEnabled);

    // The close box ends with wxID_CANCEL, yet it still writes the settings, and the checks below
    // read those back from disk.
    EXPECT_EQ(showModalAndDrive(dialog, [](wxDialog& d) { closeByCloseBox(d); }), wxID_CANCEL);
    const auto entries = fileEntries();
    // Only the listed keys are checked and extra keys in the file are ignored, so each case names
    // just what its values must produce.
    for (const auto& [key, value] : c.written) {
        const auto found = entries.find(key);
        ASSERT_NE(found, entries.end()) << key;
        EXPECT_EQ(found->second, value) << key;
    }
}

// "no_file" actually writes an empty file and shows the defaults. "eid_and_no_proxy" shows a
// stored address that is displayed but disabled outside manual mode. The last case shows that
// reading is case-sensitive: "Wallet" and "manual_proxy" fall back to index 0 and are rewritten as
// "ask" and "SYSTEM_PROXY".
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsDialogOpens,
    ::testing::Values(OpenCase{"no_file",
                               {},
                               false,
                               false,
                               0,
                               0,
                               "",
                               false,
                               {{"signing_tools/hide_ui_for_certificate_retrieval", "0"},
                                {"privacy/enabled", "0"},
                                {"user/authentication_method", "ask"},
                                {"network/proxy_config", "SYSTEM_PROXY"}}},
                      OpenCase{"everything_set",
                               {"[signing_tools]", "hide_ui_for_certificate_retrieval=1", "[privacy]", "enabled=1",
                                "[user]", "authentication_method=wallet", "[network]", "proxy_config=MANUAL_PROXY",
                                "proxy=http://user@proxy.example:3128"},
                               true,
                               true,
                               2,
                               2,
                               "http://user@proxy.example:3128",
                               true,
                               {{"signing_tools/hide_ui_for_certificate_retrieval", "1"},
                                {"privacy/enabled", "1"},
                                {"user/authentication_method", "wallet"},
                                {"network/proxy_config", "MANUAL_PROXY"},
                                {"network/proxy", "http://user@proxy.example:3128"}}},
                      OpenCase{"eid_and_no_proxy",
                               {"[user]", "authentication_method=eid", "[network]", "proxy_config=NO_PROXY",
                                "proxy=10.0.0.1:8080"},
                               false,
                               false,
                               1,
                               1,
                               "10.0.0.1:8080",
                               false,
                               {{"user/authentication_method", "eid"},
                                {"network/proxy_config", "NO_PROXY"},
                                {"network/proxy", "10.0.0.1:8080"}}},
                      OpenCase{"unrecognised_values_read_as_defaults",
                               {"[user]", "authentication_method=Wallet", "[network]", "proxy_config=manual_proxy"},
                               false,
                               false,
                               0,
                               0,
                               "",
                               false,
                               {{"user/authentication_method", "ask"}, {"network/proxy_config", "SYSTEM_PROXY"}}}));

TEST_F(SettingsDialogTest, ChoosingVeylaAndDoneStoresWallet) {
    writeFile({"[user]", "authentication_method=eid"});
    SettingsDialog& dialog = open();
    EXPECT_EQ(authChoice(dialog).GetStringSelection(), "Always use eID");
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        // Index 2 is "Always use Veyla", which the store writes as "wallet".
        choose(authChoice(d), 2);
        EXPECT_EQ(authChoice(d).GetStringSelection(), "Always use Veyla");
        clickControl(d, ID_SETTINGS_DONE);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(fileEntries()["user/authentication_method"], "wallet");
    // The getter agrees with the file, so the store was updated in memory as well as on disk.
    EXPECT_EQ(getAuthenticationMethod(), AuthenticationMethod::Wallet);
}

TEST_F(SettingsDialogTest, NoProxyDisablesTheFieldAndKeepsTheStoredAddress) {
    writeFile({"[network]", "proxy_config=MANUAL_PROXY", "proxy=http://old.example:1"});
    SettingsDialog& dialog = open();
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        EXPECT_TRUE(proxyText(d).IsEnabled());
        proxyText(d).SetValue("http://typed.example:2");
        // Index 1 is "No proxy": the field is disabled but keeps the text just typed.
        choose(proxyChoice(d), 1);
        EXPECT_FALSE(proxyText(d).IsEnabled());
        EXPECT_EQ(proxyText(d).GetValue(), "http://typed.example:2");
        clickControl(d, ID_SETTINGS_DONE);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(fileEntries()["network/proxy_config"], "NO_PROXY");
    // The address typed while in no-proxy mode is dropped on save, and the one read at open stays.
    EXPECT_EQ(fileEntries()["network/proxy"], "http://old.example:1");
}

TEST_F(SettingsDialogTest, ManualProxyEnablesTheFieldAtOnceAndStoresTheAddressAsTyped) {
    SettingsDialog& dialog = open();
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        EXPECT_FALSE(proxyText(d).IsEnabled());
        choose(proxyChoice(d), 2);
        EXPECT_TRUE(proxyText(d).IsEnabled());
        // Not validated: stored as typed.
        proxyText(d).SetValue(wxString::FromUTF8("pröxy.example:80 $HOME"));
        clickControl(d, ID_SETTINGS_DONE);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(getProxyConfig(), ProxyConfig::MANUAL_PROXY);
    // The getter returns the exact text: the umlaut survives and "$HOME" is not expanded.
    EXPECT_EQ(getProxy(), "pröxy.example:80 $HOME");
    EXPECT_EQ(fileEntries()["network/proxy_config"], "MANUAL_PROXY");
}

TEST_F(SettingsDialogTest, TheCheckBoxesAreStoredAsFlags) {
    SettingsDialog& dialog = open();
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        // SetValue sends no event, so these values reach the file only because Done saves from the
        // controls.
        checkBox(d, ID_SETTINGS_HIDE_UI_CHECK).SetValue(true);
        checkBox(d, ID_SETTINGS_PRIVACY_CHECK).SetValue(true);
        clickControl(d, ID_SETTINGS_DONE);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(fileEntries()["signing_tools/hide_ui_for_certificate_retrieval"], "1");
    EXPECT_EQ(fileEntries()["privacy/enabled"], "1");
    EXPECT_TRUE(getHideUiForCertificateRetrieval());
    EXPECT_TRUE(isPrivacyEnabled());
}

// The application hears of privacy mode turned on or off, and only of a change.
struct PrivacyCase {
    const char* name;
    bool before;
    std::vector<bool> savedValues;  // the box's value at each save
    // One entry per call of the listener, in order; an empty vector means the listener must never
    // be called.
    std::vector<bool> expectedNotices;
};
void PrintTo(const PrivacyCase& c, std::ostream* out) { *out << c.name; }

class SettingsDialogPrivacyMode : public SettingsDialogTest, public ::testing::WithParamInterface<PrivacyCase> {};

TEST_P(SettingsDialogPrivacyMode, AreToldToTheListener) {
    const PrivacyCase& c = GetParam();
    // This stored value is what the first save is compared with.
    writeFile({"[privacy]", c.before ? "enabled=1" : "enabled=0"});
    std::vector<bool> notices;
    SettingsDialog::SetPrivacyModeListener([&notices](bool enabled) {
        // The check runs inside the listener, so a notice sent before the store is updated fails
        // here.
        EXPECT_EQ(isPrivacyEnabled(), enabled) << "told before the value was stored";
        notices.push_back(enabled);
    });
    SettingsDialog& dialog = open();
    for (const bool value : c.savedValues) {
        checkBox(dialog, ID_SETTINGS_PRIVACY_CHECK).SetValue(value);
        // Saved without showing the dialog. Each save compares with the value the previous one
        // stored, so "on_then_saved_again" gives a single notice and "on_then_off" gives two.
        dialog.SaveSettings();
    }
    EXPECT_EQ(notices, c.expectedNotices);
}

INSTANTIATE_TEST_SUITE_P(Changes, SettingsDialogPrivacyMode,
                         ::testing::Values(PrivacyCase{"turned_on", false, {true}, {true}},
                                           PrivacyCase{"turned_off", true, {false}, {false}},
                                           PrivacyCase{"unchanged_on", true, {true}, {}},
                                           PrivacyCase{"unchanged_off", false, {false}, {}},
                                           PrivacyCase{"on_then_saved_again", false, {true, true}, {true}},
                                           PrivacyCase{"on_then_off", false, {true, false}, {true, false}}));

TEST_F(SettingsDialogTest, TheCloseBoxSavesAndTellsTheListener) {
    std::vector<bool> notices;
    SettingsDialog::SetPrivacyModeListener([&notices](bool enabled) { notices.push_back(enabled); });
    SettingsDialog& dialog = open();
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        checkBox(d, ID_SETTINGS_PRIVACY_CHECK).SetValue(true);
        closeByCloseBox(d);
    });
    // Cancel is the result, but the save still ran and the listener was told.
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(notices, std::vector<bool>{true});
    EXPECT_EQ(fileEntries()["privacy/enabled"], "1");
}

TEST_F(SettingsDialogTest, TextsTitleAndVersion) {
    SettingsDialog& dialog = open();
    EXPECT_EQ(dialog.GetTitle(), "Tavo App");
    EXPECT_EQ(controlById(dialog, ID_SETTINGS_TITLE).GetLabel(), "Settings");
    EXPECT_EQ(controlById(dialog, ID_SETTINGS_NAME).GetLabel(), "Tavo App");
    EXPECT_EQ(controlById(dialog, ID_SETTINGS_VERSION).GetLabel(), "Current version: 1.1.16.664");
    EXPECT_EQ(controlById(dialog, ID_SETTINGS_DONE).GetLabel(), "Done");
    const wxArrayString methods = authChoice(dialog).GetStrings();
    EXPECT_EQ(methods,
              wxArrayString(3, std::vector<wxString>{"Ask every time", "Always use eID", "Always use Veyla"}.data()));
    const wxArrayString modes = proxyChoice(dialog).GetStrings();
    EXPECT_EQ(modes, wxArrayString(3, std::vector<wxString>{"Use system proxy", "No proxy", "Manual proxy"}.data()));
}

// A real click on a check box's label toggles the box; a real click on the box toggles it once.
TEST_F(SettingsDialogTest, RealClicksOnTheLabelAndOnTheBox) {
    tavo::test::ExclusiveInput input;
    SettingsDialog& dialog = open();
    wxCheckBox& box = checkBox(dialog, ID_SETTINGS_PRIVACY_CHECK);
    wxWindow& label = controlById(dialog, ID_SETTINGS_PRIVACY_LABEL);
    std::vector<bool> seen;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // The box goes to the screen's very bottom right, beside where the other tests' large dialogs lie.
        const wxSize screen = wxGetDisplaySize();
        const wxPoint target(screen.x - 44, screen.y - 40);
        // Shifts the dialog by the box's distance from the target. On a 1920x1080 screen the
        // target is (1876,1040), so a box at (300,200) moves the dialog by (1576,840).
        d.Move(d.GetPosition() + target - box.GetScreenPosition());
        // Waits for the move to take effect before any click is aimed at the box.
        ASSERT_TRUE(runEventsUntil([&] { return box.GetScreenPosition() == target; }));
        wxUIActionSimulator mouse;
        const auto clickAt = [&](wxWindow& window, const wxPoint& offset) {
            const wxPoint point = window.GetScreenPosition() + offset;
            mouse.MouseMove(point);
            // Windows of tests running beside this one may have opened over it.
            ASSERT_TRUE(runEventsUntil([&] {
                d.Raise();
                tavo::test::flushEvents();
                // Compared with the X top-level window under the pointer, so a window of another
                // program lying on top fails the check and the loop raises the dialog again.
                return topLevelUnderPointer() == tavo::platform::windowHandleOf(d.GetHandle());
            }));
            // Read before the click so the wait below can tell when a toggle has arrived.
            const bool before = box.GetValue();
            mouse.MouseClick();
            // The wait's result is not asserted. If no toggle arrives, the unchanged value is
            // recorded and the final comparison fails instead.
            runEventsUntil([&] { return box.GetValue() != before; });
            // A second toggle would arrive right after the first.
            tavo::test::flushEvents();
            seen.push_back(box.GetValue());
        };
        // Eight pixels into the label at half its height, a point on the label's own window and
        // not on the box.
        clickAt(label, wxPoint(8, label.GetSize().y / 2));
        clickAt(box, wxPoint(box.GetSize().x / 2, box.GetSize().y / 2));
        d.EndModal(wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    // The box starts unticked; the label click ticks it and the box click unticks it, each exactly
    // once.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
