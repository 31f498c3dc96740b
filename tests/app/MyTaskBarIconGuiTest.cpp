/*
 * Tests the tray icon's menu and commands without a real desktop. A modal hook answers and records
 * every message box, and AppCommands records the menu commands the icon passes on to the
 * application object. command() hands a menu event straight to the icon, as a click would. Each
 * case writes the language or log level first and then builds a fresh popup menu, which describe
 * flattens into one string compared whole. The last test reads the same menu from a private
 * session bus through a watcher, while this thread's event loop keeps serving it.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/MyTaskBarIcon.h"
#include "app/app_state.h"
#include "app/menu_ids.h"
#include "core/FileLogger.h"
#include "core/Settings.h"
#include "tests/support/GuiTest.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StatusNotifierWatcher.h"
#include "tests/support/TestHome.h"

using tavo::test::flushEvents;
using tavo::test::runEventsUntil;
using tavo::test::testHome;

namespace {

// Answers every message box without showing it, and records its text and caption.
class MessageBoxAnswers : public wxModalDialogHook {
public:
    // The hook is registered for the object's lifetime only, so each scoped instance sees just the
    // boxes raised while it exists, and its count starts at zero.
    explicit MessageBoxAnswers(int answer = wxID_OK) : answer_(answer) { Register(); }
    ~MessageBoxAnswers() override { Unregister(); }

    struct Box {
        std::string caption;
        std::string message;
    };
    std::vector<Box> boxes;

protected:
    // Returning an id other than wxID_NONE makes the modal call return that id without showing the
    // dialog. Dialogs that are not message boxes are recorded with an empty message.
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        boxes.push_back({dialog->GetTitle().utf8_string(), box ? box->GetMessage().utf8_string() : ""});
        return answer_;
    }
    void Exit(wxDialog*) override {}

private:
    int answer_;
};

// The menu commands that reach the application object.
class AppCommands {
public:
    // Handlers are bound on wxTheApp for these three ids only and unbound in the destructor, so an
    // instance must not outlive the application object.
    AppCommands() {
        for (int id : {wxID_EXIT, wxID_ABOUT, wxID_PREFERENCES}) {
            wxTheApp->Bind(wxEVT_MENU, &AppCommands::record, this, id);
        }
    }
    ~AppCommands() {
        for (int id : {wxID_EXIT, wxID_ABOUT, wxID_PREFERENCES}) {
            wxTheApp->Unbind(wxEVT_MENU, &AppCommands::record, this, id);
        }
    }
    std::vector<int> ids;

private:
    void record(wxCommandEvent& event) { ids.push_back(event.GetId()); }
};

// Overwrites the whole settings file; XDG_CONFIG_HOME must be set, since a null value cannot build
// the path string.
void writeSettings(const std::string& lines) {
    std::ofstream(std::string(std::getenv("XDG_CONFIG_HOME")) + "/dovavuzuvuz_settings.ini") << lines;
}

// ProcessEvent runs the icon's handlers before this returns; anything they defer only happens once
// the caller flushes events.
void command(MyTaskBarIcon& icon, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&icon);
    icon.ProcessEvent(event);
}

// The items of a menu as "id:label" (separators "-"), submenus in brackets, "*" on checked items and
// "!" on disabled ones.
std::string describe(wxMenu& menu) {
    // For example, a checked item with id 7 labelled "A" gives "7:A*", and a submenu "S" holding
    // it gives "S[7:A*]"; submenu entries get no id prefix.
    std::string text;
    for (wxMenuItem* item : menu.GetMenuItems()) {
        if (!text.empty()) text += " ";
        if (item->IsSeparator()) {
            text += "-";
            continue;
        }
        if (item->GetSubMenu() == nullptr) text += std::to_string(item->GetId()) + ":";
        text += item->GetItemLabel().utf8_string();
        if (item->IsCheckable() && item->IsChecked()) text += "*";
        if (!item->IsEnabled()) text += "!";
        if (wxMenu* sub = item->GetSubMenu()) text += "[" + describe(*sub) + "]";
    }
    return text;
}

// The icon's exported menu as the watcher reads it. The item is served by this thread's event loop,
// which runs while another thread asks.
std::string exportedMenu(tavo::test::StatusNotifierWatcher& watcher, const tavo::test::StatusNotifierWatcher::Item& item) {
    // The watcher's read blocks until the reply arrives, and this thread's event loop serves that
    // reply, so the read runs on another thread while events are pumped here for up to 10 s; get()
    // then returns the text or rethrows.
    auto reading = std::async(std::launch::async, [&] { return tavo::test::describe(watcher.menu(item)); });
    runEventsUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   std::chrono::seconds(10));
    return reading.get();
}

}  // namespace

// Each case writes the language and log level and builds a fresh menu; the unknown "xx" language
// leaves English checked.
TEST(MyTaskBarIconGuiTest, TheMenuShowsTheLanguageInUseAndTheLogLevel) {
    struct Case {
        const char* language;
        LogLevel level;
        std::string languages;
        std::string levels;
    };
    const Case cases[] = {
        {"nl", LogLevel::ERROR, "10010:Nederlands* 10011:Fran\xc3\xa7" "ais 10012:Deutsch 10013:English",
         "10014:Errors only* 10015:Warnings && Errors 10016:Debug (all messages)"},
        {"fr", LogLevel::WARNING, "10010:Nederlands 10011:Fran\xc3\xa7" "ais* 10012:Deutsch 10013:English",
         "10014:Errors only 10015:Warnings && Errors* 10016:Debug (all messages)"},
        {"de", LogLevel::DEBUG, "10010:Nederlands 10011:Fran\xc3\xa7" "ais 10012:Deutsch* 10013:English",
         "10014:Errors only 10015:Warnings && Errors 10016:Debug (all messages)*"},
        {"xx", LogLevel::ERROR, "10010:Nederlands 10011:Fran\xc3\xa7" "ais 10012:Deutsch 10013:English*",
         "10014:Errors only* 10015:Warnings && Errors 10016:Debug (all messages)"},
    };
    MyTaskBarIcon icon;
    for (const Case& c : cases) {
        ensureSettings();
        {
            std::lock_guard lock(settingsMutex);
            settingsStore().Write("/user/language", wxString(c.language));
        }
        FileLogger::instance().applyLogLevel(c.level);
        // CreatePopupMenu hands the menu to the caller, and the unique_ptr deletes it.
        std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
        EXPECT_EQ(describe(*menu), "10005:Get certificate 10006:Account 10007:Settings - Language[" + c.languages +
                                       "] - Log Level[" + c.levels + " - 10017:Open log folder] - 10008:About - "
                                       "10003:Restart")
            << c.language;
    }
}

// Positions include separators: 0 to 2 are the first three entries, 3 is a separator, 4 is
// Language, 5 is a separator and 6 is Log Level.
TEST(MyTaskBarIconGuiTest, TheLanguageEntryIsDisabledWhileARequestRuns) {
    MyTaskBarIcon icon;
    command(icon, ID_APP_BUSY);
    std::unique_ptr<wxMenu> busy(icon.CreatePopupMenu());
    EXPECT_FALSE(busy->FindItemByPosition(4)->IsEnabled());
    EXPECT_TRUE(busy->FindItemByPosition(6)->IsEnabled());  // the log level still works
    command(icon, ID_APP_IDLE);
    std::unique_ptr<wxMenu> idle(icon.CreatePopupMenu());
    EXPECT_TRUE(idle->FindItemByPosition(4)->IsEnabled());
}

// Each case uses a new hook so it expects exactly one confirmation box. The last case sets ERROR
// again, which leaves the logger at that level.
TEST(MyTaskBarIconGuiTest, LogLevelCommandsSetTheLevelKeepItInTheRegistryAndConfirm) {
    struct Case {
        int id;
        LogLevel level;
        const char* stored;
        const char* text;
    };
    const Case cases[] = {
        {ID_MENU_LOG_WARNING, LogLevel::WARNING, "WARNING", "Log level set to WARNING and ERROR\n(Setting saved to registry)"},
        {ID_MENU_LOG_DEBUG, LogLevel::DEBUG, "DEBUG", "Log level set to DEBUG (all messages)\n(Setting saved to registry)"},
        {ID_MENU_LOG_ERROR, LogLevel::ERROR, "ERROR", "Log level set to ERROR only\n(Setting saved to registry)"},
    };
    MyTaskBarIcon icon;
    for (const Case& c : cases) {
        MessageBoxAnswers answers;
        command(icon, c.id);
        EXPECT_EQ(FileLogger::instance().getLogLevel(), c.level);
        EXPECT_EQ(readRegistryString("log_level", ""), c.stored);
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].caption, "Logging Configuration");
        EXPECT_EQ(answers.boxes[0].message, c.text);
    }
}

// waitForCalls(1) waits for the opener's first call; the expected folder is the log folder under
// XDG_STATE_HOME.
TEST(MyTaskBarIconGuiTest, TheLogFolderGoesToTheDesktopOpener) {
    tavo::test::RecordingOpener opener;
    MyTaskBarIcon icon;
    command(icon, ID_MENU_OPEN_LOG_FOLDER);
    EXPECT_EQ(opener.waitForCalls(1), std::vector<std::string>{(std::filesystem::path(std::getenv("XDG_STATE_HOME")) /
                                                               "Veldria Identity Card" / "log")
                                                                  .string()});
}

// Three stages share one icon. Cancelling the question keeps nl and sends no command. While busy,
// confirming brings a second box refusing the restart. When idle, confirming sends wxID_EXIT and
// writes language=de to the file.
TEST(MyTaskBarIconGuiTest, ALanguageChangeAsksWritesTheSettingAndEndsTheProgram) {
    writeSettings("[user]\nlanguage=nl\n");
    MyTaskBarIcon icon;
    {
        MessageBoxAnswers cancel(wxID_CANCEL);
        AppCommands app;
        command(icon, ID_MENU_LANGUAGE_DE);
        flushEvents();
        ASSERT_EQ(cancel.boxes.size(), 1u);
        EXPECT_EQ(cancel.boxes[0].message, "Do you want to apply the change now by restarting the application ?");
        EXPECT_EQ(cancel.boxes[0].caption, "Language");
        EXPECT_TRUE(app.ids.empty());
        EXPECT_EQ(getLanguage(), "nl");
    }
    {
        MessageBoxAnswers ok(wxID_OK);
        AppCommands app;
        command(icon, ID_APP_BUSY);
        command(icon, ID_MENU_LANGUAGE_DE);
        flushEvents();
        ASSERT_EQ(ok.boxes.size(), 2u);
        EXPECT_EQ(ok.boxes[1].message, "Can't restart now as the application is busy");
        EXPECT_TRUE(app.ids.empty());
        EXPECT_EQ(getLanguage(), "nl");
    }
    {
        MessageBoxAnswers ok(wxID_OK);
        AppCommands app;
        command(icon, ID_APP_IDLE);
        command(icon, ID_MENU_LANGUAGE_DE);
        flushEvents();
        EXPECT_EQ(ok.boxes.size(), 1u);
        EXPECT_EQ(app.ids, std::vector<int>{wxID_EXIT});
        EXPECT_EQ(getLanguage(), "de");
        std::ifstream file(std::string(std::getenv("XDG_CONFIG_HOME")) + "/dovavuzuvuz_settings.ini");
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("language=de"), std::string::npos);
    }
}

// These three commands reach the application only after the flush, as wxID_ABOUT, wxID_PREFERENCES
// and wxID_EXIT, in that order.
TEST(MyTaskBarIconGuiTest, AboutSettingsAndRestartGoToTheApplication) {
    MyTaskBarIcon icon;
    AppCommands app;
    command(icon, ID_MENU_ABOUT);
    command(icon, ID_MENU_SETTINGS);
    command(icon, ID_MENU_RESTART);
    flushEvents();
    EXPECT_EQ(app.ids, (std::vector<int>{wxID_ABOUT, wxID_PREFERENCES, wxID_EXIT}));
    EXPECT_EQ(wxID_EXIT, 5006);
    EXPECT_EQ(wxID_ABOUT, 5014);
    EXPECT_EQ(wxID_PREFERENCES, 5022);
}

// The first Get certificate starts a request without a box, and both later requests get the busy
// box. The first CancelledEvent ends the request, so Open UI then starts one without a box; the
// last event ends that one too.
TEST(MyTaskBarIconGuiTest, ARequestWhileAnotherRunsIsRefusedWithTheBusyBox) {
    MyTaskBarIcon icon;
    MessageBoxAnswers answers;
    command(icon, ID_MENU_GET_CERTIFICATE);
    EXPECT_TRUE(answers.boxes.empty());
    command(icon, ID_MENU_GET_CERTIFICATE);
    command(icon, ID_MENU_OPEN_UI);
    ASSERT_EQ(answers.boxes.size(), 2u);
    for (const auto& box : answers.boxes) {
        EXPECT_EQ(box.caption, "Message");
        EXPECT_EQ(box.message, "Busy; cannot execute it right now.");
    }
    sendAppEvent(CancelledEvent{});
    flushEvents();
    command(icon, ID_MENU_OPEN_UI);
    EXPECT_EQ(answers.boxes.size(), 2u);
    sendAppEvent(CancelledEvent{});
}

// A double click delivers two events but starts one request; a further GetCertificateEvent throws
// logic_error because that request is still running.
TEST(MyTaskBarIconGuiTest, BothEventsOfOneDoubleClickMakeOneRequest) {
    MyTaskBarIcon icon;
    MessageBoxAnswers answers;
    for (int i = 0; i < 2; ++i) {
        wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
        icon.ProcessEvent(click);
    }
    EXPECT_TRUE(answers.boxes.empty());  // no busy box for the second event
    EXPECT_THROW(sendAppEvent(GetCertificateEvent{}), std::logic_error);  // one request runs
    sendAppEvent(CancelledEvent{});
    flushEvents();
}

// A private bus and watcher receive the icon's registration within 20 s. languageEntry cuts the
// exported text from "Language" to the next "[", keeping any "!" mark; when no Language entry
// exists, it returns the whole menu so the failure shows it.
TEST(MyTaskBarIconGuiTest, AsAnItemTheExportedMenuFollowsTheBusyAndIdleMarks) {
    tavo::test::PrivateSessionBus bus;
    tavo::test::StatusNotifierWatcher watcher;
    MyTaskBarIcon icon;
    std::optional<tavo::test::StatusNotifierWatcher::Item> item;
    ASSERT_TRUE(runEventsUntil([&] { return (item = watcher.waitForItem(std::chrono::milliseconds(0))).has_value(); },
                               std::chrono::seconds(20)));
    const auto languageEntry = [&] {
        const std::string menu = exportedMenu(watcher, *item);
        const auto at = menu.find("Language");
        return at == std::string::npos ? menu : menu.substr(at, menu.find('[', at) - at);
    };
    EXPECT_EQ(languageEntry(), "Language");
    command(icon, ID_APP_BUSY);
    // The exported menu changes only after the update travels over the bus, so the check polls
    // instead of reading once.
    EXPECT_TRUE(runEventsUntil([&] { return languageEntry() == "Language!"; })) << languageEntry();
    EXPECT_NE(exportedMenu(watcher, *item).find(" Log Level["), std::string::npos);  // the log levels still work
    command(icon, ID_APP_IDLE);
    EXPECT_TRUE(runEventsUntil([&] { return languageEntry() == "Language"; })) << languageEntry();
}
