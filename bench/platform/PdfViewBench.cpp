// What a PDF page that costs Poppler many seconds (words strewn over it in no order) does to the
// process, measured with the PDF view of the platform layer on the display of DISPLAY:
//   - the time from main's return to the process's end while such a page is drawn: ending as before
//     (exit(), whose destructors join the PDF thread) and through endPdfThread, `runs` times each;
//   - the PDF thread's processor time while the view is shown for a while with the accessibility bridge
//     off and on (its bus and registry running, no client), and the text gathered meanwhile;
//   - the processor time the text takes when asked with no page shown, three such pages, against the
//     text's bound of 10 s (looked at between pages).
//   pdf_view_bench [runs, default 5] [words a page, default 30000] [seconds shown, default 20]
// Each measurement is a process of its own: this program again, with --child.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdf/PdfView.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PdfViewProbe.h"
#include "tests/support/StatusNotifierWatcher.h"

namespace {

using namespace std::chrono;
using tavo::test::ChildProcess;

double clockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the process used besides the main thread: the PDF thread, and the toolkit's threads (little).
double otherThreads() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            usleep(10000);
        }
    }
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(3, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::exit(3);
    }
}

GtkWidget* viewOf(const char* file) {
    const tavo::platform::PdfView view = tavo::platform::createPdfView(file, "Agreement");
    if (view.widget == nullptr) {
        std::cerr << view.failure << "\n";
        std::exit(2);
    }
    return GTK_WIDGET(view.widget);
}

GtkWidget* shown(GtkWidget* view) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    return view;
}

// The child's measurement; it says its figures on descriptor 3.
int child(const std::string& what, const char* file, double shownSeconds) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return 2;
    }
    if (what == "end" || what == "exit") {
        shown(viewOf(file));
        const double before = otherThreads();
        // Past reading the page, laying it out (or, a page too cheap for that, drawn).
        const auto limit = steady_clock::now() + seconds(30);
        runUntil([&] { return otherThreads() - before >= 1.0 || steady_clock::now() > limit; });
        say("ending");
        std::exit(what == "end" ? tavo::platform::endPdfThread(0) : 0);
    }
    if (what == "shown") {
        GtkWidget* view = shown(viewOf(file));
        const auto until = steady_clock::now() + duration<double>(shownSeconds);
        runUntil([&] { return steady_clock::now() >= until; });
        say(std::to_string(otherThreads()) + " " + std::to_string(tavo::test::gatheredText(view).size()));
        return tavo::platform::endPdfThread(0);
    }
    // The text asked for as a client's call of the text interface asks, no page shown.
    GtkWidget* view = GTK_WIDGET(g_object_ref_sink(viewOf(file)));
    atk_text_get_character_count(ATK_TEXT(gtk_widget_get_accessible(view)));
    runUntil([&] { return !tavo::test::accessibleDescription(view).empty(); });
    say(std::to_string(otherThreads()) + " " + std::to_string(tavo::test::gatheredText(view).size()));
    return tavo::platform::endPdfThread(0);
}

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string list(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%s%.3f", text.empty() ? "" : " ", value);
        text += figure;
    }
    return text;
}

// The seconds from the child's last step to its end.
double endAfterMain(const std::string& how, const std::string& file) {
    std::string line;
    const auto process = tavo::test::startAnnouncing({self(), "--child", how, file}, line);
    if (line != "ending") {
        throw std::runtime_error("the child did not come to its end");
    }
    const auto lastStep = steady_clock::now();
    if (!process->waitForExit(minutes(5))) {
        throw std::runtime_error("the child did not end");
    }
    return duration<double>(steady_clock::now() - lastStep).count();
}

// The child's line of figures, with these "NAME=value" entries in its environment.
std::string figures(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> command = {"env"};
    for (const char* name : {"NO_AT_BRIDGE", "AT_SPI_BUS_ADDRESS"}) {
        command.insert(command.end(), {"-u", name});
    }
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(self());
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess process(command, {}, fds[1]);
    close(fds[1]);
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(fds[0]);
    process.waitForExit(minutes(5));
    return line;
}

// A bus of this run's own (dbus-daemon) as the accessibility bus, with the registry on it.
class AccessibilityBus {
public:
    explicit AccessibilityBus(const std::filesystem::path& folder) {
        const std::string config = (folder / "bus.conf").string();
        std::ofstream(config) << tavo::test::kPrivateBusConfig;
        daemon_ = tavo::test::startAnnouncing(
            {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=3"}, address);
        if (address.empty()) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        registry_ =
            std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/libexec/at-spi2-registryd"}, std::string(),
                                           -1, std::vector<std::string>{"AT_SPI_BUS_ADDRESS=" + address});
        // The registry owns its name before the bridge looks for it.
        const auto limit = steady_clock::now() + seconds(30);
        while (steady_clock::now() < limit &&
               system(("dbus-send --bus='" + address +
                       "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.GetNameOwner string:org.a11y.atspi.Registry >/dev/null 2>&1")
                          .c_str()) != 0) {
            usleep(20000);
        }
    }

    std::string address;

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> registry_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        return child(argv[2], argv[3], argc >= 5 ? std::atof(argv[4]) : 0);
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::cerr << "pdf_view_bench needs a display (DISPLAY)\n";
        return 2;
    }
    std::cout << std::unitbuf;
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const int words = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 30000;
    const std::string shownSeconds = argc >= 4 ? argv[3] : "20";
    char folderName[] = "/tmp/pdf-view-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        return 2;
    }
    const std::filesystem::path folder = folderName;
    const std::string onePage = (folder / "one.pdf").string();
    const std::string threePages = (folder / "three.pdf").string();
    std::ofstream(onePage, std::ios::binary) << tavo::test::strewnWordsPdf(1, words);
    std::ofstream(threePages, std::ios::binary) << tavo::test::strewnWordsPdf(3, words);
    std::cout << "one page of " << words << " strewn words: " << std::filesystem::file_size(onePage) << " bytes\n";
    try {
        for (const std::string how : {"exit", "end"}) {
            std::vector<double> ends;
            for (int run = 0; run < runs; ++run) {
                ends.push_back(endAfterMain(how, onePage));
            }
            std::cout << "RESULT end after main, " << (how == "end" ? "through endPdfThread" : "exit() as before")
                      << ": median " << median(ends) << " s of " << runs << " runs (" << list(ends) << ")\n";
        }
        const std::string off = figures({"--child", "shown", onePage, shownSeconds}, {"NO_AT_BRIDGE=1"});
        const AccessibilityBus bus(folder);
        const std::string on =
            figures({"--child", "shown", onePage, shownSeconds}, {"AT_SPI_BUS_ADDRESS=" + bus.address});
        std::cout << "RESULT shown " << shownSeconds << " s, PDF thread's processor time (s) and text gathered "
                  << "(bytes): bridge off " << off << ", bridge on with no client " << on << "\n";
        std::cout << "RESULT text asked, no page shown, three pages (bound 10 s): processor time (s) and text "
                  << "gathered (bytes) " << figures({"--child", "text", threePages}, {"NO_AT_BRIDGE=1"}) << "\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
