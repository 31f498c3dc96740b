#pragma once

#include <wx/panel.h>
#include <wx/string.h>

#include <vector>

#include "ui/common/TextLayout.h"

// Texts of the choice dialog laid out word by word, so that one phrase can be bold or a link inside a
// wrapped sentence. Widths are device-independent pixels. Items go greedily on lines of at most width
// (a single item wider than that keeps a line of its own).

// format with its first "%s" replaced by emphasised, whose words are bold (13 pt); a format without
// "%s" is shown whole.
wxPanel* CreateHintText(wxWindow* parent, const wxString& format, const wxString& emphasised, int width);

// segments as words (11 pt), each link segment that has a non-empty URL left in urls (in order) as one
// hyperlink opened with the desktop's browser.
wxPanel* CreateLinkLine(wxWindow* parent, const std::vector<TextSegment>& segments, const std::vector<wxString>& urls,
                        int width);
