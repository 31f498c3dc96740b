// Shows each dialog of the program in turn, active, for scripts/screenshots. For every dialog it prints
// "READY <name> <X window id>" and waits for a line on standard input before the next. A dialog with a
// control to show focused comes again as "<name>-focused", that control given the focus.
//   tavo_dialog_gallery [--language nl|fr|de|en] [dialog-name ...]
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/WindowFocus.h"
#include "tests/ui/gallery/DialogGallery.h"
#include "ui/common/TextLayout.h"

namespace {

// The control inside top that Tab reaches whose label is label.
wxWindow* labelled(wxWindow* top, const wxString& label) {
    for (wxWindow* child : top->GetChildren()) {
        if (child->GetLabel() == label && child->AcceptsFocusFromKeyboard()) {
            return child;
        }
        if (wxWindow* found = labelled(child, label)) {
            return found;
        }
    }
    return nullptr;
}

// The label of the control that text names: its link when it marks one, else the text.
wxString shownLabel(const wxString& text) {
    for (const TextSegment& segment : ParseLinkMarkup(text)) {
        if (segment.isLink) {
            return segment.text;
        }
    }
    return text;
}

class GalleryApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        std::string language = "en";
        std::vector<std::string> only;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i].utf8_string();
            if (arg == "--language" && i + 1 < argc) {
                language = argv[++i].utf8_string();
            } else {
                only.push_back(arg);
            }
        }
        GalleryLanguage interfaceLanguage(language);
        if (language != "en" && !interfaceLanguage.loaded()) {
            std::cerr << "no catalogue for " << language << std::endl;
            return false;
        }
        for (const GalleryEntry& entry : galleryEntries()) {
            if (!only.empty() && std::find(only.begin(), only.end(), entry.name) == only.end()) {
                continue;
            }
            std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(entry.make(), [](wxDialog* d) { d->Destroy(); });
            const auto picture = [&](const std::string& name) {
                // Let it map, lay out and paint.
                for (int i = 0; i < 50; ++i) {
                    wxYield();
                    wxMilliSleep(10);
                }
                std::cout << "READY " << name << " " << tavo::platform::windowHandleOf(dialog->GetHandle())
                          << std::endl;
                std::string line;
                std::getline(std::cin, line);
            };
            const auto announce = [&] {
                // Active, so that the picture shows where the keyboard focus is.
                tavo::platform::windowFocus().setForeground(tavo::platform::windowHandleOf(dialog->GetHandle()));
                picture(entry.name);
                if (const std::string label = galleryFocusedControl(entry.name); !label.empty()) {
                    if (wxWindow* control = labelled(dialog.get(), shownLabel(wxGetTranslation(label, "internat")))) {
                        control->SetFocus();
                        picture(entry.name + "-focused");
                    } else {
                        std::cerr << "no control \"" << label << "\" in " << entry.name << std::endl;
                    }
                }
            };
            if (entry.modal) {
                dialog->CallAfter([&] {
                    announce();
                    dialog->EndModal(wxID_CANCEL);
                });
                dialog->ShowModal();
            } else {
                dialog->Show();
                announce();
            }
        }
        return false;
    }
};

}  // namespace

wxIMPLEMENT_APP(GalleryApp);
