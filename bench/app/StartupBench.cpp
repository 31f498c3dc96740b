// Start-up figures of the program against a bare toolkit program that only shows a task-bar icon, both
// on one display of their own with a tray host (trayer), started in turn:
//   - time from the start of the process until its icon is shown in the tray host;
//   - resident memory once the icon is shown (after a settling second);
//   - CPU time used while idle, over a minute, with pcscd running and no card events.
// The program runs against the stand-in service and update site, as scripts/run starts it. The vpcd
// readers stay empty throughout (the machine-wide lock is held).
//   startup_bench [runs per program, default 9] [idle seconds, default 60]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "standins/signing-service/ServiceWorld.h"
#include "standins/signing-service/SigningService.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SoftCardReaders.h"
#include "tests/support/TestHome.h"
#include "tests/support/TrayDisplay.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono;
using tavo::test::ChildProcess;

namespace {

struct Program {
    std::string label;
    std::string binary;
    std::string iconName;  // the name of its icon window in the tray host
    std::string output;    // file of its standard output and error
    std::vector<double> startMs;
    std::vector<double> residentMb;
};

// Watches the tray host's windows through Xlib (cheaper and finer than a helper program per look).
class TrayWatch {
public:
    explicit TrayWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open display " + display);
        }
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go meanwhile
    }
    ~TrayWatch() { XCloseDisplay(display_); }
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

    // Whether a window of that name is shown inside the tray host.
    bool iconShown(const std::string& name) {
        const Window host = find(DefaultRootWindow(display_), [&](Window w) { return nameOf(w) == "panel"; });
        return host != 0 && find(host, [&](Window w) { return nameOf(w) == name && viewable(w); }) != 0;
    }

private:
    std::string nameOf(Window window) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display_, window, &name) && name != nullptr) {
            text = name;
            XFree(name);
        }
        return text;
    }

    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }

    Window find(Window top, const std::function<bool(Window)>& match) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, top, &root, &parent, &children, &count)) {
            return 0;
        }
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            found = match(children[i]) ? children[i] : find(children[i], match);
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

    Display* display_;
};

long statusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// CPU time of all the process's threads so far, in milliseconds (the scheduler's nanosecond account;
// the clock-tick counts of /proc/<pid>/stat are too coarse for an idle minute).
double cpuMs(pid_t pid) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (schedstat >> runNs) {
            total += runNs / 1e6;
        }
    }
    return total;
}

bool waitFor(const std::function<bool()>& done, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Starts the program and returns it once its icon is shown, with the time that took.
std::unique_ptr<ChildProcess> startUntilIcon(Program& program, TrayWatch& tray, double& elapsedMs) {
    const auto start = steady_clock::now();
    auto process = std::make_unique<ChildProcess>(std::vector<std::string>{program.binary},
                                                  program.output);
    if (!waitFor([&] { return tray.iconShown(program.iconName); }, seconds(30))) {
        throw std::runtime_error(program.label + ": no icon within 30 s");
    }
    elapsedMs = duration<double, std::milli>(steady_clock::now() - start).count();
    return process;
}

void stop(std::unique_ptr<ChildProcess>& process, Program& program, TrayWatch& tray) {
    ::kill(process->pid(), SIGTERM);
    if (!process->waitForExit(seconds(20))) {
        throw std::runtime_error(program.label + " did not end on SIGTERM");
    }
    process.reset();
    waitFor([&] { return !tray.iconShown(program.iconName); }, seconds(5));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figures(const std::vector<double>& values, int precision) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(precision) << "median " << median(values) << ", min "
         << *std::min_element(values.begin(), values.end()) << ", max "
         << *std::max_element(values.begin(), values.end());
    return text.str();
}

double idleCpuMsPerMinute(Program& program, TrayWatch& tray, int seconds_) {
    double ignored = 0;
    auto process = startUntilIcon(program, tray, ignored);
    std::this_thread::sleep_for(seconds(5));  // start-up work settles
    const double before = cpuMs(process->pid());
    std::this_thread::sleep_for(seconds(seconds_));
    const double used = cpuMs(process->pid()) - before;
    stop(process, program, tray);
    return used * 60.0 / seconds_;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    try {
        // No card events from other tests meanwhile: a card in a vpcd reader is read at start-up and
        // every change wakes the card watcher.
        tavo::test::VpcdLock vpcd;
        tavo::test::TestHome home;
        tavo::standin::SigningService service(tavo::standin::SigningService::Options{home.root() / "service"});
        tavo::standin::ServiceWorld world(service);
        tavo::standin::VirtualReaderService virtualReader;
        setenv("SSL_CERT_FILE", service.caFile().c_str(), 1);
        setenv("TAVO_UPDATE_HOST", service.host().c_str(), 1);
        setenv("TAVO_PKCS11_MODULE", TAVO_STANDIN_CARD_MODULE, 1);
        std::ofstream(std::string(std::getenv("XDG_CONFIG_HOME")) + "/dovavuzuvuz_settings.ini")
            << "[backend_environment]\nurl=" << service.host() << "\n";

        tavo::test::TrayDisplay display;
        TrayWatch tray(display.name());
        Program programs[] = {{"TavoApp", TAVO_APP_BINARY, "TavoApp", (home.root() / "app.out").string(), {}, {}},
                              {"bare_tray", TAVO_BARE_TRAY_BINARY, "bare_tray", (home.root() / "bare.out").string(),
                               {}, {}}};
        for (int run = 0; run < runs; ++run) {
            for (int i = 0; i < 2; ++i) {
                Program& program = programs[(run + i) % 2];  // alternate which one goes first
                double elapsed = 0;
                auto process = startUntilIcon(program, tray, elapsed);
                std::this_thread::sleep_for(seconds(1));
                program.startMs.push_back(elapsed);
                program.residentMb.push_back(statusKb(process->pid(), "VmRSS") / 1024.0);
                stop(process, program, tray);
            }
        }
        const double idleApp = idleCpuMsPerMinute(programs[0], tray, idleSeconds);
        const double idleBare = idleCpuMsPerMinute(programs[1], tray, idleSeconds);

        for (const Program& program : programs) {
            std::cout << "RESULT " << program.label << " exec to icon (ms, " << runs
                      << " runs): " << figures(program.startMs, 1) << "\n";
            std::cout << "RESULT " << program.label << " resident after start-up (MB): "
                      << figures(program.residentMb, 1) << "\n";
        }
        std::cout << std::fixed << std::setprecision(2) << "RESULT ratio start-up TavoApp/bare (medians): "
                  << median(programs[0].startMs) / median(programs[1].startMs) << "\n"
                  << "RESULT ratio resident TavoApp/bare (medians): "
                  << median(programs[0].residentMb) / median(programs[1].residentMb) << "\n"
                  << std::setprecision(1) << "RESULT idle CPU over " << idleSeconds << " s: TavoApp " << idleApp
                  << " ms per minute, bare_tray " << idleBare << " ms per minute\n";
    } catch (const std::exception& e) {
        std::cerr << "startup_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
