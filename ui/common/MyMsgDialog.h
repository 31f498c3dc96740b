#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/textwrapper.h>
#include <wx/timer.h>

// Identifiers of the message box: its text control and its OK button, which is also its affirmative id
// (OK, Escape and the close box all end the box with it).
inline constexpr int ID_MSG_TEXT = 8800;
inline constexpr int ID_MSG_OK = 8801;

// The timer id of every message box's auto-close.
extern const int ID_MSG_AUTO_CLOSE_TIMER;

// The program's information box: the information icon, a wrapped read-only message and one OK button,
// optionally closing itself after a number of seconds.
class MyMsgDialog : public wxDialog {
public:
    // autoCloseSeconds <= 0: the box never closes by itself.
    MyMsgDialog(wxWindow* parent, int autoCloseSeconds);
    ~MyMsgDialog() override;

    // Builds the whole box around the message, its control characters (but line breaks and tabs)
    // shown as spaces; called once.
    void SetMessage(const wxString& message);

private:
    void OnShow(wxShowEvent& event);
    void OnAutoCloseTimer(wxTimerEvent& event);

    wxTimer autoCloseTimer;
};

// Collects the lines of the toolkit's wrapper into one text, counting them and measuring the widest.
class WrappedTextCollector : public wxTextWrapper {
public:
    // dc measures the lines; nullptr: no measuring.
    WrappedTextCollector(wxWindow* window, wxDC* dc);

    const wxString& text() const { return collected; }
    int lineCount() const { return lines; }
    int widestLine() const { return widest; }

protected:
    void OnOutputLine(const wxString& line) override;
    void OnNewLine() override;

private:
    wxWindow* window;
    wxString collected;
    int lines = 1;
    int widest = 0;
    wxDC* dc;
};

// A borderless read-only text control holding text wrapped at maxWidth pixels, sized to its lines.
wxTextCtrl* CreateWrappedTextCtrl(wxWindow* parent, const wxString& text, int maxWidth);
