/*
 * Puts the program's icon in the desktop notification area. It uses either the toolkit's own
 * task-bar icon or, when the platform chooses it, a StatusNotifierItem that is handed a PNG
 * picture and an exported menu. Menu commands reach the handlers only through each item's own
 * activation hook, and TryBefore drops the toolkit's menu events. Handlers send a state-machine
 * event, queue a command to the application object, or act directly on the logger and the settings
 * store. The frame's busy and idle marks gate the language menu and, for a status notifier,
 * rebuild the exported menu.
 */
#include "app/MyTaskBarIcon.h"

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include <stdexcept>

#include "app/app_state.h"
#include "app/menu_ids.h"
#include "core/FileLogger.h"
#include "core/Settings.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/desktop/InputEventTime.h"
#include "platform/desktop/NotificationArea.h"
#include "platform/desktop/ToolkitMenu.h"

wxBEGIN_EVENT_TABLE(MyTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(ID_APP_IDLE, MyTaskBarIcon::OnAppIdle)
    EVT_MENU(ID_APP_BUSY, MyTaskBarIcon::OnAppBusy)
    EVT_MENU(ID_MENU_GET_CERTIFICATE, MyTaskBarIcon::OnMenuGetCertificate)
    EVT_MENU(ID_MENU_OPEN_UI, MyTaskBarIcon::OnMenuOpenUi)
    EVT_MENU(ID_MENU_LANGUAGE_NL, MyTaskBarIcon::OnMenuLanguageNl)
    EVT_MENU(ID_MENU_LANGUAGE_FR, MyTaskBarIcon::OnMenuLanguageFr)
    EVT_MENU(ID_MENU_LANGUAGE_DE, MyTaskBarIcon::OnMenuLanguageDe)
    EVT_MENU(ID_MENU_LANGUAGE_EN, MyTaskBarIcon::OnMenuLanguageEn)
    EVT_MENU(ID_MENU_SETTINGS, MyTaskBarIcon::OnMenuSettings)
    EVT_MENU(ID_MENU_ABOUT, MyTaskBarIcon::OnMenuAbout)
    EVT_MENU(ID_MENU_LOG_ERROR, MyTaskBarIcon::OnMenuLogError)
    EVT_MENU(ID_MENU_LOG_WARNING, MyTaskBarIcon::OnMenuLogWarning)
    EVT_MENU(ID_MENU_LOG_DEBUG, MyTaskBarIcon::OnMenuLogDebug)
    EVT_MENU(ID_MENU_OPEN_LOG_FOLDER, MyTaskBarIcon::OnMenuOpenLogFolder)
    EVT_MENU(ID_MENU_RESTART, MyTaskBarIcon::OnMenuRestart)
wxEND_EVENT_TABLE()

namespace {

wxString translated(const char* english) { return wxGetTranslation(english, "internat"); }

// The desktop's double-click time: a press closer than that to the previous one is the second of a
// double click.
std::chrono::milliseconds doubleClickTime() {
    // A metric of zero or below is treated as unknown.
    const int setting = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    return std::chrono::milliseconds(setting > 0 ? setting : 400);  // GTK's own default otherwise
}

// The picture handed to a StatusNotifierItem host, which scales it to its panel.
const wxSize kStatusNotifierIconSize{64, 64};

// One radio item of the language submenu: its command id, its label, and the wx language whose
// match with the current setting checks it.
struct LanguageItem {
    int id;
    const char* label;  // the language's own name, not translated
    int wxLanguage;
};

const LanguageItem kLanguages[] = {
    {ID_MENU_LANGUAGE_NL, "Nederlands", wxLANGUAGE_DUTCH},
    {ID_MENU_LANGUAGE_FR, "Fran\xc3\xa7" "ais", wxLANGUAGE_FRENCH},
    {ID_MENU_LANGUAGE_DE, "Deutsch", wxLANGUAGE_GERMAN},
    {ID_MENU_LANGUAGE_EN, "English", wxLANGUAGE_ENGLISH},
};

// Maps the index passed by the language handlers to the code stored under /user/language. 1, 2 and
// 3 give nl, fr and de; 0 and any other value give en.
const char* languageCode(int language) {
    switch (language) {
        case 1: return "nl";
        case 2: return "fr";
        case 3: return "de";
        default: return "en";
    }
}

// Shown when sendAppEvent throws std::logic_error. The box has no parent window.
void showBusyBox() {
    wxMessageBox(translated("Busy; cannot execute it right now."), "Message", wxOK | wxCENTRE, nullptr);
}

// The level goes to the logger before the modal confirmation appears. Whether it persists is up to
// FileLogger.
void setLogLevel(LogLevel level, const char* confirmation) {
    FileLogger::instance().setLogLevel(level);
    wxMessageBox(confirmation, "Logging Configuration", wxOK | wxICON_INFORMATION);
}

}  // namespace

// The command runs later from the main loop, not inside the menu callback that queues it.
void queueAppCommand(int id) { wxQueueEvent(wxTheApp, new wxCommandEvent(wxEVT_MENU, id)); }

MyTaskBarIcon::MyTaskBarIcon() {
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &MyTaskBarIcon::OnActivate, this);
    // The reason for the choice is logged either way. Only the StatusNotifierItem form creates
    // statusNotifier and exports a menu at once.
    const tavo::platform::NotificationAreaChoice choice = tavo::platform::chooseNotificationArea();
    FileLogger::log("Notification area icon: " + choice.reason, LogLevel::WARNING);
    if (choice.form == tavo::platform::NotificationAreaForm::StatusNotifierItem) {
        statusNotifier = std::make_unique<tavo::platform::StatusNotifierIcon>("TavoApp");
        exportMenu();
    }
}

MyTaskBarIcon::~MyTaskBarIcon() = default;

// Without a status notifier the toolkit icon takes the bundle as it is. Otherwise the bundle is
// rendered at 64x64, encoded as PNG in memory and copied into a string of the stream's length. A
// failed encode returns false before anything is sent.
bool MyTaskBarIcon::SetIcon(const wxBitmapBundle& icon, const wxString& tooltip) {
    if (!statusNotifier) {
        return wxTaskBarIcon::SetIcon(icon, tooltip);
    }
    wxMemoryOutputStream png;
    if (!icon.GetBitmap(kStatusNotifierIconSize).ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG)) {
        return false;
    }
    std::string bytes(png.GetLength(), '\0');
    png.CopyTo(bytes.data(), bytes.size());
    return statusNotifier->setIcon(bytes, tooltip.utf8_string());
}

// A StatusNotifierItem host shows the menu without asking the program first, so the exported menu is
// built anew whenever what it shows may have changed: at the busy and idle marks and after each of its
// commands (which also puts back a radio item that GTK checked for a choice that was then cancelled).
// The double click's command is the host's activate action.
void MyTaskBarIcon::exportMenu() {
    // exportedMenu keeps the new menu alive while the host uses it. Assigning it last frees the
    // previous menu only after the new one has been handed over.
    std::unique_ptr<wxMenu> menu(CreatePopupMenu());
    wxMenuItem* activate = menu->FindItem(ID_MENU_GET_CERTIFICATE);
    // A missing get-certificate item passes null, leaving the host no activate action.
    statusNotifier->setMenu(menu->m_menu, activate != nullptr ? activate->GetMenuItem() : nullptr);
    exportedMenu = std::move(menu);
}

wxMenu* MyTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(ID_MENU_GET_CERTIFICATE, translated("Get certificate"));
    menu->Append(ID_MENU_OPEN_UI, translated("Account"));
    menu->Append(ID_MENU_SETTINGS, translated("Settings"));
    menu->AppendSeparator();

    auto* languages = new wxMenu;
    // The menu is built anew on every call, so the radio marks follow the current language setting
    // and log level.
    const int current = getWxLanguage();
    for (const LanguageItem& language : kLanguages) {
        languages->AppendRadioItem(language.id, wxString::FromUTF8(language.label))
            ->Check(language.wxLanguage == current);
    }
    // Disabled while busy; changeLanguage also refuses on its own when not idle.
    menu->AppendSubMenu(languages, translated("Language"))->Enable(idle);
    menu->AppendSeparator();

    auto* logLevels = new wxMenu;
    logLevels->AppendRadioItem(ID_MENU_LOG_ERROR, translated("Errors only"));
    logLevels->AppendRadioItem(ID_MENU_LOG_WARNING, translated("Warnings && Errors"));
    logLevels->AppendRadioItem(ID_MENU_LOG_DEBUG, translated("Debug (all messages)"));
    logLevels->AppendSeparator();
    logLevels->Append(ID_MENU_OPEN_LOG_FOLDER, translated("Open log folder"));
    // A level outside these three checks none of the items.
    switch (FileLogger::instance().getLogLevel()) {
        case LogLevel::ERROR: logLevels->Check(ID_MENU_LOG_ERROR, true); break;
        case LogLevel::WARNING: logLevels->Check(ID_MENU_LOG_WARNING, true); break;
        case LogLevel::DEBUG: logLevels->Check(ID_MENU_LOG_DEBUG, true); break;
    }
    menu->AppendSubMenu(logLevels, translated("Log Level"));

    menu->AppendSeparator();
    menu->Append(ID_MENU_ABOUT, translated("About"));
    menu->AppendSeparator();
    menu->Append(ID_MENU_RESTART, translated("Restart"));
    // Wired before returning, so both the toolkit popup and the exported menu deliver through the
    // item hooks.
    deliverCommandsOf(*menu);
    return menu;
}

// The toolkit drops menu commands while a modal dialog runs and sends none for the checked radio item
// chosen again; the items' own activation carries every command to this icon instead, and the
// toolkit's commands are dropped here (TryBefore).
void MyTaskBarIcon::deliverCommandsOf(wxMenu& menu) {
    // Submenus are walked recursively, and separators get no hook. Every other item captures its
    // id for a command event that is processed synchronously on this icon.
    for (wxMenuItem* item : menu.GetMenuItems()) {
        if (wxMenu* submenu = item->GetSubMenu()) {
            deliverCommandsOf(*submenu);
        } else if (!item->IsSeparator()) {
            const int id = item->GetId();
            tavo::platform::onMenuItemChosen(item->GetMenuItem(), [this, id] {
                wxCommandEvent command(wxEVT_MENU, id);
                command.SetEventObject(this);
                ProcessEvent(command);
                // The rebuild is deferred, so the menu owning the item whose callback is running
                // is not destroyed during that callback.
                if (statusNotifier) {
                    CallAfter(&MyTaskBarIcon::exportMenu);
                }
            });
        }
    }
}

bool MyTaskBarIcon::TryBefore(wxEvent& event) {
    // A menu event whose object is a wxMenu came from the toolkit and is swallowed, because the
    // item hook already delivered it. The hook's events carry this icon as their object and pass
    // through.
    if (event.GetEventType() == wxEVT_MENU && dynamic_cast<wxMenu*>(event.GetEventObject()) != nullptr) {
        return true;
    }
    return wxTaskBarIcon::TryBefore(event);
}

void MyTaskBarIcon::OnAppIdle(wxCommandEvent&) {
    // For a status notifier the exported menu is rebuilt at once, so the language submenu's
    // enabled state follows.
    idle = true;
    if (statusNotifier) {
        exportMenu();
    }
}

void MyTaskBarIcon::OnAppBusy(wxCommandEvent&) {
    idle = false;
    if (statusNotifier) {
        exportMenu();
    }
}

void MyTaskBarIcon::OnActivate(wxTaskBarIconEvent&) {
    const auto now = std::chrono::steady_clock::now();
    // With a platform input time, 32-bit press times are compared against the limit; without one,
    // the handler's steady-clock times are. For example, with a 400 ms limit, presses at 1000 and
    // 1250 make the second one a double click's second press.
    const std::optional<std::uint32_t> pressTime = tavo::platform::currentInputEventTime();
    const auto limit = doubleClickTime();
    const bool secondPress = pressTime ? lastPressTime && *pressTime - *lastPressTime < limit.count()
                                       : now - lastActivation < limit;
    // Both stamps are updated on every press, so each press is measured against the one just
    // before it.
    lastPressTime = pressTime;
    lastActivation = now;
    // Only a first press sends the request, so a double click does not send it twice.
    if (!secondPress) {
        wxCommandEvent command(wxEVT_MENU, ID_MENU_GET_CERTIFICATE);
        OnMenuGetCertificate(command);
    }
}

void MyTaskBarIcon::OnMenuGetCertificate(wxCommandEvent&) {
    try {
        // Sent with this icon as source and null, 0 and false for the other fields. A logic_error
        // becomes the busy box.
        sendAppEvent(GetCertificateEvent{this, nullptr, 0, false});
    } catch (const std::logic_error&) {
        showBusyBox();
    }
}

void MyTaskBarIcon::OnMenuOpenUi(wxCommandEvent&) {
    try {
        // Same pattern, with the application object as source.
        sendAppEvent(OpenUiEvent{wxTheApp, nullptr});
    } catch (const std::logic_error&) {
        showBusyBox();
    }
}

// The second argument is the index that languageCode turns into the stored code.
void MyTaskBarIcon::OnMenuLanguageNl(wxCommandEvent&) { changeLanguage(idle, 1); }
void MyTaskBarIcon::OnMenuLanguageFr(wxCommandEvent&) { changeLanguage(idle, 2); }
void MyTaskBarIcon::OnMenuLanguageDe(wxCommandEvent&) { changeLanguage(idle, 3); }
void MyTaskBarIcon::OnMenuLanguageEn(wxCommandEvent&) { changeLanguage(idle, 0); }

void MyTaskBarIcon::changeLanguage(const bool& idle, int language) {
    // The user confirms before the busy check, so a busy program still asks before refusing.
    if (wxMessageBox(translated("Do you want to apply the change now by restarting the application ?"),
                     translated("Language"), wxOK | wxCANCEL | wxICON_INFORMATION) != wxOK) {
        return;
    }
    if (!idle) {
        wxMessageBox(translated("Can't restart now as the application is busy"), translated("Language"),
                     wxOK | wxICON_INFORMATION);
        return;
    }
    ensureSettings();
    {
        // The write and flush happen under settingsMutex, and the flush puts the new code on file
        // before the exit command is queued.
        std::lock_guard lock(settingsMutex);
        wxFileConfig& store = settingsStore();
        store.SetPath("/user");
        store.Write("language", wxString(languageCode(language)));
        store.Flush();
    }
    queueAppCommand(wxID_EXIT);
}

void MyTaskBarIcon::OnMenuSettings(wxCommandEvent&) { queueAppCommand(wxID_PREFERENCES); }

void MyTaskBarIcon::OnMenuAbout(wxCommandEvent&) { queueAppCommand(wxID_ABOUT); }

void MyTaskBarIcon::OnMenuLogError(wxCommandEvent&) {
    setLogLevel(LogLevel::ERROR, "Log level set to ERROR only\n(Setting saved to registry)");
}

void MyTaskBarIcon::OnMenuLogWarning(wxCommandEvent&) {
    setLogLevel(LogLevel::WARNING, "Log level set to WARNING and ERROR\n(Setting saved to registry)");
}

void MyTaskBarIcon::OnMenuLogDebug(wxCommandEvent&) {
    setLogLevel(LogLevel::DEBUG, "Log level set to DEBUG (all messages)\n(Setting saved to registry)");
}

void MyTaskBarIcon::OnMenuOpenLogFolder(wxCommandEvent&) {
    FileLogger& logger = FileLogger::instance();
    // The logger is initialized before its path is read. An empty path ends with a warning box
    // instead of opening anything.
    logger.initialize();
    const std::string path = logger.getLogFilePath();
    if (path.empty()) {
        wxMessageBox("Log file not yet created. Try performing an action that would generate logs first.",
                     "Log Folder", wxOK | wxICON_WARNING);
        return;
    }
    // The desktop opens the directory that holds the log file, not the file itself.
    tavo::platform::openWithDesktop(wxFileName(wxString::FromUTF8(path)).GetPath().utf8_string());
}

// The same exit command that a confirmed language change queues.
void MyTaskBarIcon::OnMenuRestart(wxCommandEvent&) { queueAppCommand(wxID_EXIT); }
