// The baseline of the start-up figures: a toolkit program that only shows a task-bar icon with a menu
// (with the hidden frame that keeps its main loop running, as the program has one).
#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

namespace {

class BareTrayIcon : public wxTaskBarIcon {
public:
    wxMenu* CreatePopupMenu() override {
        auto* menu = new wxMenu;
        menu->Append(wxID_EXIT, "Exit");
        return menu;
    }
};

class BareTrayApp : public wxApp {
public:
    bool OnInit() override {
        frame = new wxFrame(nullptr, wxID_ANY, "bare");
        wxImage image(32, 32);
        image.SetRGB(wxRect(0, 0, 32, 32), 15, 108, 189);
        icon = new BareTrayIcon;
        icon->SetIcon(wxBitmapBundle(wxBitmap(image)), "bare");
        icon->Bind(wxEVT_MENU, [this](wxCommandEvent&) { frame->Close(true); }, wxID_EXIT);
        return true;
    }
    int OnExit() override {
        delete icon;
        return 0;
    }

private:
    wxFrame* frame = nullptr;
    wxTaskBarIcon* icon = nullptr;
};

}  // namespace

wxIMPLEMENT_APP(BareTrayApp);
