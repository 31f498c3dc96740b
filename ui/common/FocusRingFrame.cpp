#include "ui/common/FocusRingFrame.h"

#include <wx/dcbuffer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/common/WidgetDrawing.h"

namespace {

// How far a glyph's edge (antialiased) may stand outside its control, in pixels.
constexpr int kGlyphOverhang = 1;

wxString labelOf(wxWindow* item) {
    const auto* text = dynamic_cast<wxStaticText*>(item);
    return text != nullptr ? text->GetLabel() : wxString();
}

// Punctuation that stands against the control without a blank (the full stop after a link): the ring
// takes it in rather than pushing it away from the word it belongs to.
bool isAttachedPunctuation(wxWindow* item) {
    const wxString label = labelOf(item);
    return !label.empty() && std::all_of(label.begin(), label.end(), [](wxUniChar c) { return wxIspunct(c); });
}

// The width of the blanks at the start or the end of a neighbour's text; 0 for a neighbour without text.
int blankWidth(wxWindow* neighbour, bool atEnd) {
    const wxString label = labelOf(neighbour);
    const size_t kept = atEnd ? label.find_last_not_of(' ') : label.find_first_not_of(' ');
    const size_t blanks = kept == wxString::npos ? label.length() : atEnd ? label.length() - kept - 1 : kept;
    return blanks == 0 ? 0 : neighbour->GetTextExtent(wxString(' ', blanks)).x;
}

}  // namespace

FocusRingFrame::FocusRingFrame(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &FocusRingFrame::OnPaint, this);
}

void FocusRingFrame::Hold(wxWindow* control) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(control);
    Hold(content, {control});
}

void FocusRingFrame::Hold(wxSizer* content, const std::vector<wxWindow*>& ringed) {
    held = ringed;
    for (wxWindow* control : held) {
        RingAround(*content, *control);
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(content, 1, wxEXPAND | wxALL, FromDIP(kMargin));
    SetSizer(sizer);
    for (wxWindow* control : held) {
        control->Bind(wxEVT_SET_FOCUS, [this, control](wxFocusEvent& event) {
            focused = control;
            Refresh();
            event.Skip();
        });
        control->Bind(wxEVT_KILL_FOCUS, [this, control](wxFocusEvent& event) {
            if (focused == control) {
                focused = nullptr;
            }
            Refresh();
            event.Skip();
        });
    }
}

void FocusRingFrame::RingAround(wxSizer& content, wxWindow& control) {
    std::vector<wxWindow*>& inside = ringedWindows[&control];
    inside = {&control};
    const wxSizerItemList& items = content.GetChildren();
    const auto window = [&](size_t i) { return items[i]->GetWindow(); };
    size_t first = 0;
    while (first < items.size() && window(first) != &control) {
        ++first;
    }
    if (first == items.size()) {
        return;
    }
    size_t last = first;
    while (last + 1 < items.size() && isAttachedPunctuation(window(last + 1))) {
        inside.push_back(window(++last));
    }
    while (first > 0 && isAttachedPunctuation(window(first - 1))) {
        inside.push_back(window(--first));
    }
    // The ring's line ends this far beyond what it surrounds; a pixel more stays clear of a neighbour.
    const int room = FromDIP(kMargin) + kGlyphOverhang - FromDIP(kFocusRingInset) + 1;
    if (last + 1 < items.size()) {
        if (const int need = room - blankWidth(window(last + 1), false); need > 0) {
            content.Insert(last + 1, need, 0);
        }
    }
    if (first > 0) {
        if (const int need = room - blankWidth(window(first - 1), true); need > 0) {
            content.Insert(first, need, 0);
        }
    }
}

void FocusRingFrame::Draw(wxDC& dc) const {
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (focused != nullptr && focused->IsEnabled()) {
        // The ring runs in the margin around the control and the punctuation against it, a pixel clear
        // of their text or box, whose edge may stand a pixel outside its window.
        wxRect around = focused->GetRect();
        for (const wxWindow* window : ringedWindows.at(focused)) {
            around.Union(window->GetRect());
        }
        around.Inflate(FromDIP(kMargin) + kGlyphOverhang);
        drawFocusRing(*this, dc, around, FromDIP(kMargin), focused->GetForegroundColour());
    }
}

void FocusRingFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}
