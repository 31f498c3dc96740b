#pragma once

#include <wx/menu.h>
#include <wx/taskbar.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavo::platform {
class StatusNotifierIcon;
}

// The program's presence on the desktop: the notification-area icon and its pop-up menu. Commands the
// icon does not carry out itself are queued to the application object (wxTheApp). Where the desktop
// shows StatusNotifierItems, the icon is one of those instead of the toolkit's own, with the same menu.
class MyTaskBarIcon : public wxTaskBarIcon {
public:
    MyTaskBarIcon();
    ~MyTaskBarIcon() override;

    bool SetIcon(const wxBitmapBundle& icon, const wxString& tooltip = wxString()) override;

    // Built anew for every click: the current language, log level and idle state.
    wxMenu* CreatePopupMenu() override;

    bool isIdle() const { return idle; }

    // Asks, then writes the language setting and ends the program while idle (1 Dutch, 2 French,
    // 3 German, any other English).
    static void changeLanguage(const bool& idle, int language);

protected:
    // Drops the toolkit's own commands of the pop-up menu: deliverCommandsOf carries them.
    bool TryBefore(wxEvent& event) override;

private:
    void deliverCommandsOf(wxMenu& menu);
    void exportMenu();
    void OnAppIdle(wxCommandEvent& event);
    void OnAppBusy(wxCommandEvent& event);
    void OnActivate(wxTaskBarIconEvent& event);
    void OnMenuGetCertificate(wxCommandEvent& event);
    void OnMenuOpenUi(wxCommandEvent& event);
    void OnMenuLanguageNl(wxCommandEvent& event);
    void OnMenuLanguageFr(wxCommandEvent& event);
    void OnMenuLanguageDe(wxCommandEvent& event);
    void OnMenuLanguageEn(wxCommandEvent& event);
    void OnMenuSettings(wxCommandEvent& event);
    void OnMenuAbout(wxCommandEvent& event);
    void OnMenuLogError(wxCommandEvent& event);
    void OnMenuLogWarning(wxCommandEvent& event);
    void OnMenuLogDebug(wxCommandEvent& event);
    void OnMenuOpenLogFolder(wxCommandEvent& event);
    void OnMenuRestart(wxCommandEvent& event);

    bool idle = true;
    // GTK reports each left click as a double click, and a double click as two: one request per double
    // click. The presses are told apart by the display server's times of them, not by when the program
    // gets to them: a request started by the first press may hold the program past the second.
    std::optional<std::uint32_t> lastPressTime;
    // For an activation without an input event (sent by the program itself): when it was handled.
    std::chrono::steady_clock::time_point lastActivation{};
    // The StatusNotifierItem form: the menu its host shows (built as the pop-up menu is), and the item,
    // which lets go of the menu before the menu goes.
    std::unique_ptr<wxMenu> exportedMenu;
    std::unique_ptr<tavo::platform::StatusNotifierIcon> statusNotifier;

    wxDECLARE_EVENT_TABLE();
};

// Queues a menu command with that identifier to the application object.
void queueAppCommand(int id);
