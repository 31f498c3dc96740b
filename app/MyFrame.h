#pragma once

#include <wx/frame.h>

class MyTaskBarIcon;

// The program's main frame: never shown; it owns the task-bar icon and relays busy and idle to it.
class MyFrame : public wxFrame {
public:
    explicit MyFrame(const wxString& title);
    ~MyFrame() override;

    MyTaskBarIcon& taskBarIcon() { return *icon; }

private:
    void OnAppIdle(wxCommandEvent& event);
    void OnAppBusy(wxCommandEvent& event);

    MyTaskBarIcon* icon;

    wxDECLARE_EVENT_TABLE();
};
