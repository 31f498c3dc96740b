/*
 * Builds the hidden main frame, which owns the task-bar icon and gives the icon and itself the
 * same icon bundle. The busy and idle menu commands it receives are passed on to the icon as
 * queued copies.
 */
#include "app/MyFrame.h"

#include <wx/sizer.h>

#include "app/MyTaskBarIcon.h"
#include "app/menu_ids.h"
#include "core/Version.h"
#include "core/resource_helper.h"
#include "ui/common/my_wxButton.h"

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU(ID_APP_IDLE, MyFrame::OnAppIdle)
    EVT_MENU(ID_APP_BUSY, MyFrame::OnAppBusy)
wxEND_EVENT_TABLE()

MyFrame::MyFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      icon(new MyTaskBarIcon) {
    const wxIconBundle icons = LoadIconBundleFromResource("sample");
    icon->SetIcon(wxBitmapBundle::FromIconBundle(icons), kAppName);
    SetIcons(icons);

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(new my_wxButton(this, ID_FRAME_ABOUT_BUTTON, "About...", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button"),
               0, wxALIGN_CENTER);
    SetSizer(sizer);
}

// The icon is a raw pointer created in the constructor, and only the frame deletes it.
MyFrame::~MyFrame() { delete icon; }

// wxQueueEvent takes ownership of the new event and delivers it to the icon later from the main
// loop.
void MyFrame::OnAppIdle(wxCommandEvent&) { wxQueueEvent(icon, new wxCommandEvent(wxEVT_MENU, ID_APP_IDLE)); }

void MyFrame::OnAppBusy(wxCommandEvent&) { wxQueueEvent(icon, new wxCommandEvent(wxEVT_MENU, ID_APP_BUSY)); }
