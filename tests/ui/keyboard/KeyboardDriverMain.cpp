// Shows the dialogs of the gallery one at a time for the keyboard and screen-reader test
// (keyboard_access_test.py): for each name read from standard input it shows that dialog modally,
// prints "READY <name> <X window id>" once its modal loop runs and "END <name> <end code> <choice>"
// when the user has ended it (the choice is the method choice's answer, else 0). The card manager is
// a scripted one: the first PIN signature fails with a wrong PIN, the second succeeds.
//   tavo_keyboard_driver
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/TavoException.h"
#include "platform/WindowFocus.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/ui/gallery/DialogGallery.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/ChoiceDialog.h"

namespace {

std::optional<GalleryEntry> entryNamed(const std::string& name) {
    for (GalleryEntry& entry : galleryEntries()) {
        if (entry.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

class KeyboardDriverApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        cards = std::make_unique<tavo::test::FakeCardMgr>();
        cards->fail(CardPinIncorrectException("wrong PIN"));
        cards->answer("signature");
        std::string name;
        while (std::getline(std::cin, name)) {
            const std::optional<GalleryEntry> entry = entryNamed(name);
            if (!entry) {
                std::cout << "UNKNOWN " << name << std::endl;
                continue;
            }
            std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(entry->make(), [](wxDialog* d) { d->Destroy(); });
            dialog->CallAfter([&] {
                std::cout << "READY " << name << " " << tavo::platform::windowHandleOf(dialog->GetHandle())
                          << std::endl;
            });
            const int code = dialog->ShowModal();
            const auto* choice = dynamic_cast<ChoiceDialog*>(dialog.get());
            std::cout << "END " << name << " " << code << " "
                      << (choice != nullptr ? static_cast<int>(choice->GetResult()) : 0) << std::endl;
        }
        return false;
    }

    int OnExit() override {
        tavo::ui::waitForWorkers(std::chrono::seconds(10));
        cards.reset();
        return wxApp::OnExit();
    }

private:
    std::unique_ptr<tavo::test::FakeCardMgr> cards;
};

}  // namespace

wxIMPLEMENT_APP(KeyboardDriverApp);
