#pragma once

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <vector>

class wxStaticText;

// What screen readers read of a dialog: its name (its heading) and its description (the texts it shows
// for the user to read), both as the dialog shows them at the time.
class DialogReading {
public:
    // What a dialog shows for a screen reader to read: a text; the texts inside a panel, each read as its
    // own but those on one line (a caption and its value) read as one; or one text laid out in pieces
    // (the lines of a wrapped text, the words and links of a panel). Hidden ones, push buttons, fields
    // and links on their own read as nothing. Made implicitly, so that a dialog lists its windows.
    class ShownText {
    public:
        ShownText(wxWindow* window);
        ShownText(const std::vector<wxStaticText*>& lines);
        static ShownText OneText(wxWindow* panel);

        // Appends what it reads, each text on its own, leaving out the windows in skipped.
        void ReadInto(std::vector<wxString>& texts, const std::vector<const wxWindow*>& skipped) const;
        // Its windows that show now.
        std::vector<const wxWindow*> Windows() const;

    private:
        std::vector<wxWeakRef<wxWindow>> parts;
        bool oneText = false;
    };

    // Keeps what the bus has of dialog current after each burst of its events.
    explicit DialogReading(wxDialog& dialog);
    DialogReading(const DialogReading&) = delete;
    DialogReading& operator=(const DialogReading&) = delete;

    // What screen readers name the dialog by: its heading (and, for a step, which step it is). Without
    // it the dialog is named by its title.
    void NameBy(std::vector<ShownText> texts);
    // What they read after the name as the dialog opens: the texts it shows for the user to read, not its
    // controls. Kept current as the texts change (they need not announce a change).
    void DescribeBy(std::vector<ShownText> texts);

    // Tells screen readers the dialog's name and description when either differs from what they have.
    void ExposeCurrentTexts();

private:
    void OnIdle(wxIdleEvent& event);
    void OnShow(wxShowEvent& event);

    wxDialog& dialog;
    std::vector<ShownText> nameTexts;
    std::vector<ShownText> descriptionTexts;
    wxString exposedName;
    wxString exposedDescription;
};
