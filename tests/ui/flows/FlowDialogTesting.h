#pragma once

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/GuiTest.h"

// What the user does to the controls of the flow dialogs, as the toolkit reports it to them, and what
// the tests look for in them.
namespace tavo::test {

inline void sendMouse(wxWindow& window, wxEventType type) {
    wxMouseEvent event(type);
    event.SetEventObject(&window);
    window.ProcessWindowEvent(event);
}

inline void setCheckBox(wxWindow& top, int id, bool ticked) {
    auto& box = dynamic_cast<wxCheckBox&>(controlById(top, id));
    box.SetValue(ticked);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetInt(ticked ? 1 : 0);
    event.SetEventObject(&box);
    box.ProcessWindowEvent(event);
}

inline bool isChecked(wxWindow& top, int id) { return dynamic_cast<wxCheckBox&>(controlById(top, id)).IsChecked(); }

// Every window of that type below top, in creation order.
template <class Window>
std::vector<Window*> windowsIn(wxWindow& top) {
    std::vector<Window*> found;
    for (wxWindow* child : top.GetChildren()) {
        if (auto* window = dynamic_cast<Window*>(child)) {
            found.push_back(window);
        }
        for (Window* below : windowsIn<Window>(*child)) {
            found.push_back(below);
        }
    }
    return found;
}

// Whether a label below top starts with that text.
inline bool startsAnyText(wxWindow& top, const wxString& start) {
    for (wxStaticText* text : windowsIn<wxStaticText>(top)) {
        if (text->GetLabel().StartsWith(start)) {
            return true;
        }
    }
    return false;
}

// One way of ending a dialog and the end code it gives.
struct EndingCase {
    const char* name;
    std::function<void(wxDialog&)> end;
    int result;
};

inline std::string endingName(const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; }

}  // namespace tavo::test
