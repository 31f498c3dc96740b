/*
 * Draws a clickable sign-in card entirely by hand. The constructor sets the font, minimum height
 * and cursor, and routes painting to Draw. Draw fills the parent's colour, paints a rounded body
 * whose colours follow the enabled and hovered states, then draws the icon on the left and the
 * title, with its optional red note, centred in the space beside the icon. A focus ring comes
 * last.
 */
#include "ui/flows/ChoiceCardPanel.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

namespace {

const wxColour kNoteRed(220, 53, 69);
const wxColour kDisabledFill(245, 245, 245);
const wxColour kDisabledBorder(215, 215, 215);
const wxColour kDisabledText(165, 165, 165);
const wxColour kNoParent(250, 250, 250);

// What the card shows: its title, and the note beside it.
wxString visibleLabel(const wxString& title, const wxString& note) { return note.empty() ? title : title + " " + note; }

}  // namespace

// The label handed to the base joins title and note with one space; with no note it is the title
// alone.
ChoiceCardPanel::ChoiceCardPanel(wxWindow* parent, wxWindowID id, const wxBitmap& icon, const wxString& title,
                                 const wxString& note, const wxColour& background, const wxColour& hoverBackground,
                                 const wxColour& border, const wxColour& text)
    : PressableControl(parent, id, visibleLabel(title, note), "panel", tavo::platform::AccessibleRole::PushButton,
                       MouseTrigger::Release),
      icon(icon),
      title(title),
      note(note),
      background(background),
      hoverBackground(hoverBackground),
      border(border),
      text(text),
      noteColour(kNoteRed) {
    SetMinSize(wxSize(-1, FromDIP(64)));
    SetDoubleBuffered(true);
    SetCursor(wxCursor(wxCURSOR_HAND));
    wxFont font = GetFont();
    font.SetPointSize(12);
    font.SetNumericWeight(600);
    SetFont(font);
    Bind(wxEVT_PAINT, &ChoiceCardPanel::OnPaint, this);
    // An empty erase handler stops the background being cleared before each paint; Draw clears
    // through the buffered DC instead, which avoids flicker.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

void ChoiceCardPanel::SetHovered(bool value) {
    if (hovered != value) {
        hovered = value;
        Refresh();
    }
}

void ChoiceCardPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void ChoiceCardPanel::Draw(wxDC& dc) {
    // Clearing with the parent's colour fills the corners outside the rounded body so they match
    // the surroundings.
    dc.SetBackground(wxBrush(GetParent() != nullptr ? GetParent()->GetBackgroundColour() : kNoParent));
    dc.Clear();

    const int borderWidth = std::max(1, FromDIP(1));
    wxRect rect(GetClientSize());
    // Shrinking the rect by the pen width keeps the border inside the client area.
    rect.Deflate(borderWidth);

    const bool enabled = IsEnabled();
    // The disabled state wins over hover, so a disabled card keeps its grey fill under the mouse.
    const wxColour fill = !enabled ? kDisabledFill : hovered ? hoverBackground : background;
    const wxColour edge = enabled ? border : kDisabledBorder;
    const wxColour textColour = enabled ? text : kDisabledText;

    if (std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc)); gc) {
        gc->SetPen(wxPen(edge, borderWidth));
        gc->SetBrush(wxBrush(fill));
        gc->DrawRoundedRectangle(rect.x, rect.y, rect.width, rect.height, 8);
    }

    dc.SetFont(GetFont());
    const int innerMargin = FromDIP(14);
    const int gap = FromDIP(48);
    int iconWidth = 0;
    if (icon.IsOk()) {
        dc.DrawBitmap(icon, rect.x + innerMargin, rect.y + (rect.height - icon.GetHeight()) / 2, true);
        iconWidth = icon.GetWidth();
    }
    const wxSize titleSize = dc.GetTextExtent(title);
    wxSize noteSize(0, 0);
    int spaceWidth = 0;
    if (!note.empty()) {
        spaceWidth = dc.GetTextExtent(" ").x;
        noteSize = dc.GetTextExtent(note);
    }
    const int extra = note.empty() ? 0 : noteSize.x + spaceWidth;
    // Centres title and note in the width left after the margin, the icon and a 48-DIP gap, never
    // starting left of the icon. At 100% scaling, a 400-wide rect with a 34-wide icon, an 80-wide
    // title and no note gives (399-48-34-14-80)/2 = 111, so x = rect.x + 159.
    const int x = rect.x + innerMargin + iconWidth +
                  std::max(0, (rect.width - 1 - gap - extra - iconWidth - innerMargin - titleSize.x) / 2);
    const int y = rect.y + (rect.height - std::max(titleSize.y, noteSize.y)) / 2;
    dc.SetTextForeground(textColour);
    dc.DrawText(title, x, y);
    if (!note.empty()) {
        dc.SetTextForeground(noteColour);
        dc.DrawText(note, x + titleSize.x + spaceWidth, y);
    }
    // A disabled card never shows the focus ring.
    if (focused && enabled) {
        DrawFocusRing(dc, rect, 8, textColour);
    }
}
