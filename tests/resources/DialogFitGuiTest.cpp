// Every dialog of the program in every language, in each of its error and state texts: no label or
// button text is cut off and no button is squeezed. Each text gets at least its best size and lies
// inside the visible client area of every window around it, up to the dialog at its fixed size. A
// scrolling panel counts with its whole height (its texts can be scrolled to) but only its visible
// width.
#include <gtest/gtest.h>
#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/GuiTest.h"
#include "tests/ui/gallery/DialogGallery.h"
#include "ui/common/my_wxButton.h"

namespace tavo::test {
namespace {

constexpr int kTolerance = 1;  // pixels of rounding

bool carriesText(const wxWindow& window) {
    return dynamic_cast<const wxStaticText*>(&window) != nullptr || dynamic_cast<const wxAnyButton*>(&window) != nullptr ||
           dynamic_cast<const wxCheckBox*>(&window) != nullptr || dynamic_cast<const wxRadioButton*>(&window) != nullptr ||
           dynamic_cast<const wxHyperlinkCtrlBase*>(&window) != nullptr ||
           dynamic_cast<const my_wxButton*>(&window) != nullptr;
}

std::string describe(const wxWindow& window) {
    wxString text = window.GetLabel();
    text.Replace("\n", " ");
    if (text.length() > 70) {
        text = text.Left(67) + "...";
    }
    return wxString(window.GetClassInfo()->GetClassName()).utf8_string() + " \"" + text.utf8_string() + "\"";
}

std::string sizeText(const wxSize& size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

std::string rectText(const wxRect& rect) {
    return "(" + std::to_string(rect.x) + "," + std::to_string(rect.y) + ") " + sizeText(rect.GetSize());
}

// The part of the window's client area that its children can be seen in, in client coordinates.
wxRect visibleArea(const wxWindow& window) {
    wxRect area(wxPoint(0, 0), window.GetClientSize());
    if (const auto* scrolled = dynamic_cast<const wxScrolledWindow*>(&window)) {
        int x = 0;
        int y = 0;
        scrolled->CalcScrolledPosition(0, 0, &x, &y);
        area.y = y;
        area.height = std::max(area.height, scrolled->GetVirtualSize().y);
    }
    return area;
}

bool inside(const wxRect& area, const wxRect& rect) {
    return rect.x >= area.x - kTolerance && rect.y >= area.y - kTolerance &&
           rect.GetRight() <= area.GetRight() + kTolerance && rect.GetBottom() <= area.GetBottom() + kTolerance;
}

// The size a text needs to be seen whole. The program's own buttons draw their label centred in
// whatever width they get, so across only the label (and its picture) must fit, not the padding beside
// it; their height is the one they ask for, the padding above and below the label included.
wxSize neededSize(const wxWindow& text) {
    const auto* button = dynamic_cast<const my_wxButton*>(&text);
    if (button == nullptr) {
        return text.GetBestSize();
    }
    wxClientDC dc(const_cast<my_wxButton*>(button));
    dc.SetFont(button->GetFont());
    wxSize needed = button->GetLabel().empty() ? wxSize() : dc.GetTextExtent(button->GetLabel());
    if (const wxBitmap bitmap = button->GetBitmap(); bitmap.IsOk()) {
        needed.x += bitmap.GetWidth() + (needed.x > 0 ? button->GetBitmapMargins().x : 0);
        needed.y = std::max(needed.y, bitmap.GetHeight());
    }
    needed.y = std::max(needed.y, button->GetBestSize().y);
    return needed;
}

// What is wrong with one text of the dialog, empty when it fits.
std::string checkText(const wxWindow& dialog, const wxWindow& text) {
    const wxSize best = neededSize(text);
    const wxSize given = text.GetSize();
    if (given.x + kTolerance < best.x || given.y + kTolerance < best.y) {
        return describe(text) + " needs " + sizeText(best) + " but has " + sizeText(given);
    }
    wxRect rect = text.GetRect();
    for (const wxWindow* around = text.GetParent(); around != nullptr; around = around->GetParent()) {
        const wxRect area = visibleArea(*around);
        if (!inside(area, rect)) {
            return describe(text) + " at " + rectText(rect) + " lies outside the visible " + sizeText(area.GetSize()) +
                   " of its " + (around == &dialog ? std::string("dialog") : describe(*around));
        }
        if (around == &dialog) {
            break;
        }
        rect.Offset(around->GetPosition() + around->GetClientAreaOrigin());
    }
    return {};
}

void checkTree(const wxWindow& dialog, const wxWindow& window, std::vector<std::string>& problems) {
    for (const wxWindow* child : window.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown()) {
            continue;
        }
        if (carriesText(*child)) {
            if (std::string problem = checkText(dialog, *child); !problem.empty()) {
                problems.push_back(problem);
            }
        }
        checkTree(dialog, *child, problems);
    }
}

// The problems of one gallery dialog, laid out as it is shown.
std::vector<std::string> problemsOf(const GalleryEntry& entry) {
    std::vector<std::string> problems;
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(entry.make(), [](wxDialog* d) { d->Destroy(); });
    const auto check = [&](wxDialog& shown) {
        flushEvents();
        checkTree(shown, shown, problems);
    };
    if (entry.modal) {
        showModalAndDrive(*dialog, [&](wxDialog& shown) {
            check(shown);
            shown.EndModal(wxID_CANCEL);
        });
    } else {
        dialog->Show();
        check(*dialog);
    }
    return problems;
}

class DialogFitGuiTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DialogFitGuiTest, EveryTextOfEveryDialogFits) {
    GalleryLanguage language(GetParam());
    ASSERT_TRUE(GetParam() == "en" || language.loaded()) << GetParam();
    for (const GalleryEntry& entry : galleryEntries()) {
        std::string list;
        for (const std::string& problem : problemsOf(entry)) {
            list += "\n  " + problem;
        }
        EXPECT_TRUE(list.empty()) << "dialog \"" << entry.name << "\" in " << GetParam() << ":" << list;
        flushEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogFitGuiTest, ::testing::ValuesIn(kGalleryLanguages),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tavo::test
