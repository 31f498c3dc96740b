#include "ui/common/MyMsgDialog.h"

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>

#include "core/Version.h"
#include "platform/desktop/ToolkitDialog.h"
#include "platform/desktop/WindowFocus.h"
#include "ui/common/AccessibleName.h"
#include "ui/common/LabelText.h"

const int ID_MSG_AUTO_CLOSE_TIMER = wxNewId();

namespace {

// The title carries the program's version and is not translated.
const wxString kTitle = wxString(kAppName) + " " + kAppVersion;

}  // namespace

MyMsgDialog::MyMsgDialog(wxWindow* parent, int autoCloseSeconds)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog"),
      autoCloseTimer(this, ID_MSG_AUTO_CLOSE_TIMER) {
    Bind(wxEVT_TIMER, &MyMsgDialog::OnAutoCloseTimer, this, ID_MSG_AUTO_CLOSE_TIMER);
    Bind(wxEVT_SHOW, &MyMsgDialog::OnShow, this);
    if (autoCloseSeconds > 0) {
        autoCloseTimer.StartOnce(autoCloseSeconds * 1000);
    }
}

MyMsgDialog::~MyMsgDialog() { autoCloseTimer.Stop(); }

void MyMsgDialog::SetMessage(const wxString& text) {
    const wxString message = ControlsAsSpaces(text, TextForm::Lines);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    const wxBitmap icon = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX);
    row->Add(new wxStaticBitmap(this, wxID_ANY, icon, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"), 0, wxRIGHT,
             20);

    auto* column = new wxBoxSizer(wxVERTICAL);
    const int maxWidth = std::min(wxSystemSettings::GetMetric(wxSYS_SCREEN_X, this) - FromDIP(25), 70 * GetCharWidth());
    wxTextCtrl* field = CreateWrappedTextCtrl(this, message, maxWidth);
    // The message is read out with the box: as a Tab stop a screen reader would read it again.
    field->DisableFocusFromKeyboard();
    column->Add(field, 0, wxEXPAND, 0);
    row->Add(column, 0, wxALIGN_CENTER_VERTICAL, 10);
    top->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);

    if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK)) {
        if (wxWindow* ok = FindWindow(wxID_OK)) {
            ok->SetId(ID_MSG_OK);
            SetAffirmativeId(ID_MSG_OK);
        }
        top->Add(buttons, 0, wxEXPAND | wxALL, 10);
    }

    SetSizerAndFit(top);
    const wxSize size = GetSize();
    if (size.x < size.y * 3 / 2) {
        SetSize(size.y * 3 / 2, size.y);
    }
    Centre(wxBOTH);

    // The box opens on OK: the message is what a screen reader reads out with the box.
    ExposeWindow(this, tavo::platform::WindowRole::Alert, GetTitle(), message);
    SetAccessibleName(field, SpokenText(message));
}

void MyMsgDialog::OnShow(wxShowEvent& event) {
    if (event.IsShown()) {
        // Where no window manager activates a new window, the box over a dialog would leave the keyboard,
        // and what a screen reader follows, with the dialog beneath.
        CallAfter([this] {
            if (IsShown() && !IsActive()) {
                tavo::platform::windowFocus().setForeground(tavo::platform::windowHandleOf(GetHandle()));
            }
        });
    }
    event.Skip();
}

void MyMsgDialog::OnAutoCloseTimer(wxTimerEvent&) {
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        Hide();
    }
}

WrappedTextCollector::WrappedTextCollector(wxWindow* window, wxDC* dc) : window(window), dc(dc) {}

void WrappedTextCollector::OnOutputLine(const wxString& line) {
    collected += line;
    if (dc != nullptr) {
        widest = std::max(widest, dc->GetTextExtent(line).x);
    }
}

// Every line break of the text and of the wrapping starts a line, so blank lines are kept.
void WrappedTextCollector::OnNewLine() {
    collected += "\n";
    ++lines;
}

wxTextCtrl* CreateWrappedTextCtrl(wxWindow* parent, const wxString& text, int maxWidth) {
    wxClientDC dc(parent);
    dc.SetFont(parent->GetFont());
    WrappedTextCollector collector(parent, &dc);
    collector.Wrap(parent, text, maxWidth);

    auto* control =
        new wxTextCtrl(parent, ID_MSG_TEXT, collector.text(), wxDefaultPosition, wxDefaultSize,
                       wxBORDER_NONE | wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL, wxDefaultValidator, "text");
    control->SetBackgroundColour(parent->GetBackgroundColour());
    control->SetMargins(0, 0);
    tavo::platform::hideTextCaret(control->GetHandle());
    const int width = std::min(maxWidth, collector.widestLine() + parent->FromDIP(6));
    const int height =
        std::max(parent->FromDIP(2) + control->GetCharHeight() * collector.lineCount(), parent->FromDIP(18));
    control->SetInitialSize(wxSize(width, height));
    return control;
}
