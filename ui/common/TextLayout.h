#pragma once

#include <wx/stattext.h>
#include <wx/string.h>

#include <vector>

// One piece of a text with link markup: plain text, or a link written between "[[" and "]]".
struct TextSegment {
    wxString text;
    bool isLink = false;

    bool operator==(const TextSegment&) const = default;
};

// Splits text at its "[[...]]" links; neighbouring pieces of the same kind are merged, nothing empty is
// kept, unclosed or empty markup stays plain text.
std::vector<TextSegment> ParseLinkMarkup(const wxString& text);

// Gives a label its font and a minimum size that holds its text in that font. On GTK a label's best size
// follows a new font only once the label has been drawn, so a sizer laid out before would clip the text.
void SetLabelFont(wxStaticText* label, const wxFont& font);
// Makes the label's minimum size hold its current text in its font (after SetLabel or Wrap).
void FitLabelToText(wxStaticText* label);

// Sets the label to text wrapped at the width its sizer gives it (measured with the label empty, so
// that its old text does not widen what it gets), never narrower than minWidth, and fits it to the
// wrapped text. The windows around it are laid out on the way; the caller lays them out again after.
void WrapToGivenWidth(wxStaticText* label, const wxString& text, int minWidth = 0);

// Creates one black label per line of text wrapped at maxWidth pixels (words split at spaces; a word
// wider than that keeps a line of its own) and appends them, in order, to lines.
void CreateWrappedText(const wxString& text, int maxWidth, int pointSize, bool bold, wxWindow* parent,
                       std::vector<wxStaticText*>& lines);
