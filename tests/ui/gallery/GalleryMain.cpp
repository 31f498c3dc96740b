// Shows each dialog of the program in turn, active, for scripts/screenshots. For every dialog it prints
// "READY <name> <X window id>" and waits for a line on standard input before the next.
//   tavo_dialog_gallery [--language nl|fr|de|en] [dialog-name ...]
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowFocus.h"
#include "tests/ui/gallery/DialogGallery.h"

namespace {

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
            const auto announce = [&] {
                // Active, so that the picture shows where the keyboard focus is.
                tavo::platform::windowFocus().setForeground(tavo::platform::windowHandleOf(dialog->GetHandle()));
                // Let it map, lay out and paint.
                for (int i = 0; i < 50; ++i) {
                    wxYield();
                    wxMilliSleep(10);
                }
                std::cout << "READY " << entry.name << " " << tavo::platform::windowHandleOf(dialog->GetHandle())
                          << std::endl;
                std::string line;
                std::getline(std::cin, line);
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
