// Shows the dialogs of the gallery (and the toolkit's file chooser that saves the agreement, named
// "save-agreement") one at a time for the keyboard and screen-reader test
// (keyboard_access_test.py): for each name read from standard input it shows that dialog modally,
// prints "READY <name> <X window id>" once its modal loop runs and "END <name> <end code> <choice>"
// when the user has ended it (the choice is the method choice's answer, else 0). The line "close"
// while a dialog runs closes it as its close box does (there is no window manager to press Alt+F4).
// Each dialog gets a scripted card manager of its own: the first PIN signature fails with a wrong PIN,
// the second succeeds; a PIN-pad reader waits for its PIN until the dialog ends. The service is the
// one the settings name (the test's gives no answer, so the wallet dialog keeps waiting). The
// program's log goes to standard error, so that standard output holds only these lines. The line
// "language <nl|fr|de|en>" sets the interface language of the dialogs shown after it and is answered
// "LANGUAGE <code> <1 when its catalogue was loaded, else 0>".
//   tavo_keyboard_driver
#include <poll.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "backend/HttpTransport.h"
#include "core/TavoException.h"
#include "platform/desktop/WindowFocus.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/ui/gallery/DialogGallery.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/AgreementSavePrompts.h"
#include "ui/flows/ChoiceDialog.h"

namespace {

std::optional<GalleryEntry> entryNamed(const std::string& name) {
    // The toolkit's file chooser, which the gallery has no picture of.
    if (name == "save-agreement") {
        return GalleryEntry{name, [] { return static_cast<wxDialog*>(NewAgreementFileDialog(nullptr)); }};
    }
    for (GalleryEntry& entry : galleryEntries()) {
        if (entry.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

// Runs the toolkit's events until standard input can be read: between dialogs too the program answers
// the accessibility bus (a screen reader asks it about the dialog that closed) and ends the closed one.
void awaitInput() {
    class Readable : public wxEventLoopSourceHandler {
    public:
        explicit Readable(wxEventLoop& loop) : loop(loop) {}
        void OnReadWaiting() override { loop.Exit(); }
        void OnWriteWaiting() override {}
        void OnExceptionWaiting() override { loop.Exit(); }

    private:
        wxEventLoop& loop;
    };
    wxEventLoop loop;
    Readable readable(loop);
    const std::unique_ptr<wxEventLoopSource> source(wxEventLoopBase::AddSourceForFD(
        STDIN_FILENO, &readable, wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION));
    loop.Run();
}

// The lines of standard input, also while a modal loop runs, when they are read without waiting.
class InputLines {
public:
    // The next whole line; without wait, none unless one has arrived. None at the input's end.
    std::optional<std::string> next(bool wait) {
        for (;;) {
            if (const size_t end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            if (wait && !ended) {
                awaitInput();
            }
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (ended || poll(&input, 1, wait ? -1 : 0) <= 0) {
                return std::nullopt;
            }
            char chunk[256];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                ended = true;
                return std::nullopt;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    std::string buffer;
    bool ended = false;
};

// The lines for the test, on what was standard output.
class Protocol {
public:
    Protocol() : out(fdopen(dup(STDOUT_FILENO), "w")) { dup2(STDERR_FILENO, STDOUT_FILENO); }
    ~Protocol() { std::fclose(out); }
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    void say(const std::string& line) {
        std::fputs((line + "\n").c_str(), out);
        std::fflush(out);
    }

private:
    FILE* out;
};

std::unique_ptr<tavo::test::FakeCardMgr> cardsFor(const std::string& name) {
    auto cards = std::make_unique<tavo::test::FakeCardMgr>();
    if (name.rfind("pinpad", 0) == 0) {
        cards->hold();
    } else {
        cards->fail(CardPinIncorrectException("wrong PIN"));
        cards->answer("signature");
    }
    return cards;
}

class KeyboardDriverApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        http_init();
        Protocol protocol;
        InputLines input;
        std::unique_ptr<GalleryLanguage> language;
        while (const std::optional<std::string> line = input.next(true)) {
            const std::string& name = *line;
            if (name.rfind("language ", 0) == 0) {
                const std::string code = name.substr(9);
                // The one before restores the locale it found, so it goes first.
                language.reset();
                language = std::make_unique<GalleryLanguage>(code);
                protocol.say("LANGUAGE " + code + " " + (language->loaded() ? "1" : "0"));
                continue;
            }
            const std::optional<GalleryEntry> entry = entryNamed(name);
            if (!entry) {
                protocol.say("UNKNOWN " + name);
                continue;
            }
            auto cards = cardsFor(name);
            std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(entry->make(), [](wxDialog* d) { d->Destroy(); });
            dialog->CallAfter([&] {
                protocol.say("READY " + name + " " +
                             std::to_string(tavo::platform::windowHandleOf(dialog->GetHandle())));
            });
            wxTimer closeRequests;
            closeRequests.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                if (input.next(false) == "close") {
                    dialog->Close();
                }
            });
            closeRequests.Start(50);
            const int code = dialog->ShowModal();
            closeRequests.Stop();
            const auto* choice = dynamic_cast<ChoiceDialog*>(dialog.get());
            protocol.say("END " + name + " " + std::to_string(code) + " " +
                         std::to_string(choice != nullptr ? static_cast<int>(choice->GetResult()) : 0));
            // A worker still at the card (the PIN pad's) ends before its card manager.
            cards->release();
            tavo::ui::waitForWorkers(std::chrono::seconds(10));
        }
        return false;
    }

    int OnExit() override {
        tavo::ui::waitForWorkers(std::chrono::seconds(10));
        http_cleanup();
        return wxApp::OnExit();
    }
};

}  // namespace

wxIMPLEMENT_APP(KeyboardDriverApp);
