#include "ui/common/DialogReading.h"

#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "ui/common/AccessibleName.h"
#include "ui/common/PressableControl.h"

namespace {

// Whether window shows, up to its top-level window (which may be showing only now).
bool shownInDialog(const wxWindow* window) {
    for (; window != nullptr && !window->IsTopLevel(); window = window->GetParent()) {
        if (!window->IsShown()) {
            return false;
        }
    }
    return window != nullptr;
}

// Continues a text with the next piece of it; a stop or comma laid out after a link belongs to the link.
void appendPiece(wxString& text, const wxString& piece) {
    if (!text.empty() && wxString(".,:;!?").Find(piece[0]) == wxNOT_FOUND) {
        text << ' ';
    }
    text << piece;
}

// The texts read so far, each on its own, and the window of the last one. Links are read only as words
// of a sentence shown in pieces; a link on its own is a control, read as the focus reaches it.
struct Reading {
    std::vector<wxString> texts;
    const wxWindow* last = nullptr;
    bool linksInText = false;
};

// Whether window stands on the line of before, after it (a caption and its value).
bool onLineAfter(const wxWindow* window, const wxWindow* before) {
    if (before == nullptr || before->GetParent() != window->GetParent()) {
        return false;
    }
    const wxRect rect = window->GetRect();
    const wxRect previous = before->GetRect();
    const int middle = rect.y + rect.height / 2;
    return rect.x >= previous.GetRight() && middle >= previous.y && middle <= previous.GetBottom();
}

// What a reader reads of window: the label of a text (or of a link in a sentence), or the texts inside a
// panel in order, those on one line as one; push buttons, fields and links on their own are controls,
// not text to read.
void readShown(const wxWindow* window, const std::vector<const wxWindow*>& skipped, Reading& reading) {
    if (!window->IsShown() || std::find(skipped.begin(), skipped.end(), window) != skipped.end()) {
        return;
    }
    const auto* pressable = dynamic_cast<const PressableControl*>(window);
    const auto* label = dynamic_cast<const wxStaticText*>(window);
    const bool link = dynamic_cast<const wxHyperlinkCtrlBase*>(window) != nullptr ||
                      (pressable != nullptr && pressable->role() == tavo::platform::AccessibleRole::Link);
    if (label != nullptr || (link && reading.linksInText)) {
        // A text's "&" marks a mnemonic; a link shows its label as it is.
        const wxString text = SpokenText(label != nullptr ? label->GetLabelText() : window->GetLabel());
        if (text.empty()) {
            return;
        }
        if (onLineAfter(window, reading.last)) {
            appendPiece(reading.texts.back(), text);
        } else {
            reading.texts.push_back(text);
        }
        reading.last = window;
        return;
    }
    if (dynamic_cast<const wxControl*>(window) != nullptr) {
        return;
    }
    for (const wxWindow* child : window->GetChildren()) {
        if (!child->IsTopLevel()) {
            readShown(child, skipped, reading);
        }
    }
}

// The texts one after another as a reader is to say them: each ends as a sentence or clause, so that the
// reader pauses between them.
wxString spokenInTurn(const std::vector<wxString>& texts) {
    wxString spoken;
    for (const wxString& text : texts) {
        if (!spoken.empty()) {
            if (wxString(".:;!?").Find(spoken.Last()) == wxNOT_FOUND) {
                spoken += '.';
            }
            spoken += ' ';
        }
        spoken += text;
    }
    return spoken;
}

}  // namespace

DialogReading::ShownText::ShownText(wxWindow* window) : parts{window} {}

DialogReading::ShownText::ShownText(const std::vector<wxStaticText*>& lines) : parts(lines.begin(), lines.end()) {}

DialogReading::ShownText DialogReading::ShownText::OneText(wxWindow* panel) {
    ShownText text(panel);
    text.oneText = true;
    return text;
}

void DialogReading::ShownText::ReadInto(std::vector<wxString>& texts,
                                        const std::vector<const wxWindow*>& skipped) const {
    Reading reading;
    reading.linksInText = oneText;
    for (const wxWindow* part : Windows()) {
        readShown(part, skipped, reading);
    }
    std::vector<wxString>& pieces = reading.texts;
    if (parts.size() > 1 || oneText) {
        wxString whole;
        for (const wxString& piece : pieces) {
            appendPiece(whole, piece);
        }
        pieces.assign(1, whole);
    }
    for (wxString& piece : pieces) {
        if (!piece.empty()) {
            texts.push_back(std::move(piece));
        }
    }
}

std::vector<const wxWindow*> DialogReading::ShownText::Windows() const {
    std::vector<const wxWindow*> shown;
    for (const wxWindow* part : parts) {
        if (part != nullptr && shownInDialog(part)) {
            shown.push_back(part);
        }
    }
    return shown;
}

DialogReading::DialogReading(wxDialog& dialog) : dialog(dialog) {
    dialog.Bind(wxEVT_IDLE, &DialogReading::OnIdle, this);
    dialog.Bind(wxEVT_SHOW, &DialogReading::OnShow, this);
}

void DialogReading::NameBy(std::vector<ShownText> texts) { nameTexts = std::move(texts); }

void DialogReading::DescribeBy(std::vector<ShownText> texts) { descriptionTexts = std::move(texts); }

void DialogReading::ExposeCurrentTexts() {
    std::vector<wxString> named;
    std::vector<const wxWindow*> nameWindows;
    for (const ShownText& text : nameTexts) {
        text.ReadInto(named, {});
        const std::vector<const wxWindow*> windows = text.Windows();
        nameWindows.insert(nameWindows.end(), windows.begin(), windows.end());
    }
    const wxString name = named.empty() ? dialog.GetTitle() : spokenInTurn(named);
    // A panel read whole does not read the heading in it again.
    std::vector<wxString> described;
    for (const ShownText& text : descriptionTexts) {
        text.ReadInto(described, nameWindows);
    }
    const wxString description = spokenInTurn(described);
    if (name == exposedName && description == exposedDescription) {
        return;
    }
    exposedName = name;
    exposedDescription = description;
    ExposeWindow(&dialog, tavo::platform::WindowRole::Dialog, name, description);
}

// Told as the dialog shows, before it is activated: a reader reads the dialog as it is activated and
// then reads out again each change it is told while the dialog has the focus.
void DialogReading::OnShow(wxShowEvent& event) {
    if (event.IsShown()) {
        ExposeCurrentTexts();
    }
    event.Skip();
}

// The texts change with what the dialog does (a new code, an error under the field); after each burst of
// events the reader has them as they are shown.
void DialogReading::OnIdle(wxIdleEvent& event) {
    if (dialog.IsShown()) {
        ExposeCurrentTexts();
    }
    event.Skip();
}
