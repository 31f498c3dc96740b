#include "ui/common/TextLayout.h"

#include <wx/dcclient.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/tokenzr.h>

#include <algorithm>

#include "platform/accessibility/AccessibleControl.h"
#include "ui/common/LabelText.h"

namespace {

void appendSegment(std::vector<TextSegment>& segments, const wxString& text, bool isLink) {
    if (text.empty()) {
        return;
    }
    if (!segments.empty() && segments.back().isLink == isLink) {
        segments.back().text += text;
        return;
    }
    segments.push_back({text, isLink});
}

// The size text takes in the label's font. The toolkit's label asks one pixel more than its text so that
// GTK never wraps it.
wxSize textSizeIn(wxStaticText& label, const wxString& text) {
    wxClientDC dc(&label);
    dc.SetFont(label.GetFont());
    wxSize size = dc.GetMultiLineTextExtent(text);
    size.x += 1;
    return size;
}

// Lays out every window from window's top-level window down to window itself, a scrolling one made
// to fit its contents first (its virtual size follows the sizer's minimum only on a size change).
void layOutDownTo(wxWindow* window) {
    std::vector<wxWindow*> chain;
    for (wxWindow* around = window; around != nullptr; around = around->GetParent()) {
        chain.push_back(around);
        if (around->IsTopLevel()) {
            break;
        }
    }
    for (auto around = chain.rbegin(); around != chain.rend(); ++around) {
        if (auto* scrolled = dynamic_cast<wxScrolledWindow*>(*around)) {
            scrolled->FitInside();
        }
        (*around)->Layout();
    }
}

// The width the label's sizer gives it: the sizer's width less the borders of the label's sides.
int givenWidth(wxStaticText& label) {
    wxSizer* sizer = label.GetContainingSizer();
    wxSizerItem* item = sizer != nullptr ? sizer->GetItem(&label) : nullptr;
    if (item == nullptr) {
        return label.GetParent()->GetClientSize().GetWidth();
    }
    int width = sizer->GetSize().GetWidth();
    if (item->GetFlag() & wxLEFT) {
        width -= item->GetBorder();
    }
    if (item->GetFlag() & wxRIGHT) {
        width -= item->GetBorder();
    }
    return width;
}

}  // namespace

void WrapToGivenWidth(wxStaticText* label, const wxString& text, int minWidth) {
    label->SetLabel(wxString());
    FitLabelToText(label);
    layOutDownTo(label->GetParent());
    label->SetLabel(text);
    label->Wrap(std::max(minWidth, givenWidth(*label)));
    FitLabelToText(label);
}

void SetLabelFont(wxStaticText* label, const wxFont& font) {
    label->SetFont(font);
    FitLabelToText(label);
}

void FitLabelToText(wxStaticText* label) {
    label->InvalidateBestSize();
    label->SetMinSize(textSizeIn(*label, label->GetLabelText()));
}

std::vector<TextSegment> ParseLinkMarkup(const wxString& text) {
    std::vector<TextSegment> segments;
    size_t pos = 0;
    while (pos < text.length()) {
        const size_t open = text.find("[[", pos);
        if (open == wxString::npos) {
            appendSegment(segments, text.substr(pos), false);
            break;
        }
        appendSegment(segments, text.substr(pos, open - pos), false);
        const size_t close = text.find("]]", open + 2);
        if (close == wxString::npos) {
            appendSegment(segments, text.substr(open), false);
            break;
        }
        const wxString link = text.substr(open + 2, close - open - 2);
        if (link.empty()) {
            appendSegment(segments, "[[]]", false);
        } else {
            appendSegment(segments, link, true);
        }
        pos = close + 2;
    }
    return segments;
}

void CreateWrappedText(const wxString& text, int maxWidth, int pointSize, bool bold, wxWindow* parent,
                       std::vector<wxStaticText*>& lines) {
    auto* measure = new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    wxFont font = measure->GetFont();
    if (bold) {
        font.SetNumericWeight(600);
    }
    font.SetPointSize(pointSize);
    measure->SetFont(font);

    std::vector<wxString> wrapped;
    wxString current;
    wxStringTokenizer words(text, " ");
    while (words.HasMoreTokens()) {
        const wxString word = words.GetNextToken();
        const wxString candidate = current.empty() ? word : current + " " + word;
        if (textSizeIn(*measure, candidate).x > maxWidth && !current.empty()) {
            wrapped.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
    }
    if (!current.empty()) {
        wrapped.push_back(current);
    }

    std::vector<void*> shown;
    wxString whole;
    for (const wxString& line : wrapped) {
        // Shown as it is: its "&" marks no mnemonic, so the label shows what the bus reads.
        auto* label = new wxStaticText(parent, wxID_ANY, LabelText(line, TextForm::Lines), wxDefaultPosition,
                                       wxDefaultSize, 0, "staticText");
        SetLabelFont(label, font);
        label->SetForegroundColour(wxColour(0, 0, 0));
        lines.push_back(label);
        shown.push_back(label->GetHandle());
        whole += (whole.empty() ? "" : " ") + line;
    }
    // A screen reader reads the text once, whole: line by line it would stop inside the sentence.
    tavo::platform::exposeAsParagraph(shown, whole.utf8_string());
    measure->Destroy();
}
