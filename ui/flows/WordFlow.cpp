/*
 * Builds panels whose text becomes one control per word, or one hyperlink per link segment, so a
 * phrase can differ in weight or act as a link. flowItems then breaks these into horizontal rows
 * by measured width, with each row nested in a vertical sizer. Both builders use flowPanel for the
 * background and minimum width, and sized() for fonts derived from the panel's own font. Each
 * panel is also given the whole sentence as its accessible text, so assistive tools do not see
 * only separate words.
 */
#include "ui/flows/WordFlow.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include "platform/desktop/DesktopOpener.h"
#include "ui/common/AccessibleName.h"

namespace {

const wxColour kBackground(250, 250, 250);
const wxColour kText(70, 70, 70);
const wxColour kLink(15, 108, 189);
const wxColour kLinkHover(12, 96, 168);

wxPanel* flowPanel(wxWindow* parent, int width) {
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    panel->SetBackgroundColour(kBackground);
    // Width is converted from device-independent pixels; the height of -1 is left to the sizer.
    panel->SetMinSize(wxSize(panel->FromDIP(width), -1));
    return panel;
}

wxFont sized(const wxFont& base, int pointSize, int weight) {
    wxFont font = base;
    font.SetPointSize(pointSize);
    font.SetNumericWeight(weight);
    return font;
}

void addWords(wxWindow* panel, const wxString& text, const wxFont& font, std::vector<wxWindow*>& items) {
    // wxTOKEN_STRTOK drops empty tokens, so repeated, leading or trailing spaces make no empty
    // labels; the gaps between words come from flowItems, not from the text.
    for (const wxString& word : wxStringTokenize(text, " ", wxTOKEN_STRTOK)) {
        auto* label = new wxStaticText(panel, wxID_ANY, word);
        label->SetFont(font);
        label->SetForegroundColour(kText);
        label->SetBackgroundColour(kBackground);
        items.push_back(label);
    }
}

// Rows of items separated by the width of a space of spaceFont, stacked 2 pixels apart.
void flowItems(wxPanel* panel, const std::vector<wxWindow*>& items, const wxFont& spaceFont, int widthDip) {
    const int width = panel->FromDIP(widthDip);
    int space = 0;
    panel->GetTextExtent(" ", &space, nullptr, nullptr, nullptr, &spaceFont);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = nullptr;
    int lineWidth = 0;
    for (wxWindow* item : items) {
        // Measured with the item's own font: a GTK label's best size may still be that of its old font.
        int itemWidth = 0;
        const wxFont font = item->GetFont();
        item->GetTextExtent(item->GetLabel(), &itemWidth, nullptr, nullptr, nullptr, &font);
        // Example: width 300, lineWidth 250, space 4 and an item of 40 give 294, so the item joins
        // the row. A further item of 10 would need 308 and starts a new row. The first item always
        // starts a row because row is still null.
        if (row != nullptr && lineWidth + space + itemWidth <= width) {
            row->AddSpacer(space);
            lineWidth += space + itemWidth;
        } else {
            row = new wxBoxSizer(wxHORIZONTAL);
            // Only rows after the first get a 2 DIP top border.
            rows->Add(row, 0, rows->IsEmpty() ? 0 : wxTOP, panel->FromDIP(2));
            lineWidth = itemWidth;
        }
        row->Add(item, 0, wxALIGN_CENTER_VERTICAL);
    }
    panel->SetSizer(rows);
}

}  // namespace

wxPanel* CreateHintText(wxWindow* parent, const wxString& format, const wxString& emphasised, int width) {
    wxPanel* panel = flowPanel(parent, width);
    const wxFont normal = sized(panel->GetFont(), 13, wxFONTWEIGHT_NORMAL);
    const wxFont bold = sized(panel->GetFont(), 13, 600);
    std::vector<wxWindow*> items;
    // Only the first "%s" is replaced; any later one stays literal in the tail. Example: "Sign
    // with %s now" gives at 10, Left(10) "Sign with " and Mid(12) " now".
    const int at = format.Find("%s");
    wxString sentence = format;
    if (at == wxNOT_FOUND) {
        addWords(panel, format, normal, items);
    } else {
        addWords(panel, format.Left(at), normal, items);
        addWords(panel, emphasised, bold, items);
        addWords(panel, format.Mid(at + 2), normal, items);
        sentence = format.Left(at) + emphasised + format.Mid(at + 2);
    }
    // A screen reader would read it word by word.
    ExposeAsOneText(panel, sentence);
    flowItems(panel, items, normal, width);
    return panel;
}

wxPanel* CreateLinkLine(wxWindow* parent, const std::vector<TextSegment>& segments, const std::vector<wxString>& urls,
                        int width) {
    wxPanel* panel = flowPanel(parent, width);
    const wxFont font = sized(panel->GetFont(), 11, wxFONTWEIGHT_NORMAL);
    std::vector<wxWindow*> items;
    std::size_t usedUrls = 0;
    wxString sentence;
    for (const TextSegment& segment : segments) {
        sentence += segment.text;
        wxString url;
        // An empty URL still uses up its slot in urls, and link segments past the end of urls show
        // as plain words.
        if (segment.isLink && usedUrls < urls.size()) {
            url = urls[usedUrls++];
        }
        if (url.empty()) {
            addWords(panel, segment.text, font, items);
            continue;
        }
        auto* link = new wxHyperlinkCtrl(panel, wxID_ANY, segment.text, url);
        link->SetNormalColour(kLink);
        link->SetHoverColour(kLinkHover);
        link->SetVisitedColour(kLink);
        link->SetBackgroundColour(kBackground);
        link->SetFont(font);
        // Through the platform's opener (an argument vector, no shell) rather than the toolkit's browser.
        link->Bind(wxEVT_HYPERLINK,
                   [](wxHyperlinkEvent& event) { tavo::platform::openWithDesktop(event.GetURL().utf8_string()); });
        ExposeHyperlink(link);
        items.push_back(link);
    }
    // Read as one sentence; its links stay on their own.
    ExposeAsOneText(panel, sentence);
    // Gaps between links and words use the space width of the same 11 pt font.
    flowItems(panel, items, font, width);
    return panel;
}
