// Start-up and idle figures of the program against a bare toolkit program that only shows a task-bar
// icon with a menu, both on one display of their own with a tray host (trayer):
//   - CPU time from exec until the icon is shown in the tray host: the program is stopped the moment
//     its icon shows, then killed and reaped, so the figure is the run time of all its threads (those
//     that ended too) and of the child processes it waited for; wall time beside it;
//   - resident memory, RSS and PSS, and the shared objects mapped, two seconds after the icon showed;
//   - CPU time and wake-ups (voluntary context switches of all threads) while idle, both programs
//     running side by side at the same time, sampled in windows of ten seconds.
// The start-up rounds alternate which program goes first. The program runs against the stand-in
// service and update site, as scripts/run starts it; the vpcd readers stay empty (the machine-wide
// lock is held, so run it in a world of its own: bench/app/own_world).
//   startup_bench [rounds, default 9] [idle seconds, default 120] [the program, default this build's]
// Neither program has a session bus (as in the tests): the icon is the XEmbed one for both.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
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
    std::vector<double> cpuMs;
    std::vector<double> wallMs;
    std::vector<double> rssMb;
    std::vector<double> pssMb;
    std::vector<double> sharedObjects;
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

// A "Name: value kB" line of a /proc file, in kB; -1 when absent.
long procKb(const std::string& file, const std::string& field) {
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

std::string procFile(pid_t pid, const std::string& name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// How many shared objects the process has mapped (each file whose name has ".so" once).
double sharedObjectsOf(pid_t pid) {
    std::ifstream maps(procFile(pid, "maps"));
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos) {
            files.insert(line.substr(path));
        }
    }
    return static_cast<double>(files.size());
}

// What the process's threads have used so far: run time (the scheduler's nanosecond account) and
// voluntary context switches, each thread's a wake-up to come or just made.
struct Usage {
    double cpuMs = 0;
    long wakeUps = 0;
    size_t threads = 0;
};

Usage usageOf(pid_t pid) {
    Usage usage;
    for (const auto& task : std::filesystem::directory_iterator(procFile(pid, "task"))) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (schedstat >> runNs) {
            usage.cpuMs += runNs / 1e6;
        }
        usage.wakeUps += procKb((task.path() / "status").string(), "voluntary_ctxt_switches");
        ++usage.threads;
    }
    return usage;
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

// Starts the program and returns it once its icon is shown, with the wall time that took.
std::unique_ptr<ChildProcess> startUntilIcon(Program& program, TrayWatch& tray, double& wallMs) {
    const auto start = steady_clock::now();
    auto process = std::make_unique<ChildProcess>(std::vector<std::string>{program.binary}, program.output);
    if (!waitFor([&] { return tray.iconShown(program.iconName); }, seconds(60))) {
        throw std::runtime_error(program.label + ": no icon within 60 s");
    }
    wallMs = duration<double, std::milli>(steady_clock::now() - start).count();
    return process;
}

void waitUntilIconGone(Program& program, TrayWatch& tray) {
    waitFor([&] { return !tray.iconShown(program.iconName); }, seconds(10));
}

// CPU time to the icon: frozen when the icon shows, killed, and the kernel's account read on reaping.
void measureStartUpCpu(Program& program, TrayWatch& tray) {
    double wall = 0;
    auto process = startUntilIcon(program, tray, wall);
    process->signal(SIGSTOP);
    process->signal(SIGKILL);
    if (!process->waitForExit(seconds(20))) {
        throw std::runtime_error(program.label + " did not end on SIGKILL");
    }
    const rusage used = process->usage().value();
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    program.cpuMs.push_back(ms(used.ru_utime) + ms(used.ru_stime));
    program.wallMs.push_back(wall);
    process.reset();
    waitUntilIconGone(program, tray);
}

void stop(std::unique_ptr<ChildProcess>& process, Program& program, TrayWatch& tray) {
    process->signal(SIGTERM);
    if (!process->waitForExit(seconds(20))) {
        throw std::runtime_error(program.label + " did not end on SIGTERM");
    }
    process.reset();
    waitUntilIconGone(program, tray);
}

void measureMemory(Program& program, TrayWatch& tray) {
    double ignored = 0;
    auto process = startUntilIcon(program, tray, ignored);
    std::this_thread::sleep_for(seconds(2));
    program.rssMb.push_back(procKb(procFile(process->pid(), "status"), "VmRSS") / 1024.0);
    program.pssMb.push_back(procKb(procFile(process->pid(), "smaps_rollup"), "Pss") / 1024.0);
    program.sharedObjects.push_back(sharedObjectsOf(process->pid()));
    stop(process, program, tray);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figures(const std::vector<double>& values, int precision) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(precision) << "median " << median(values) << ", range "
         << *std::min_element(values.begin(), values.end()) << " - "
         << *std::max_element(values.begin(), values.end());
    return text.str();
}

std::string ratio(const std::vector<double>& program, const std::vector<double>& bare) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << median(program) / median(bare);
    return text.str();
}

// Per-minute rates of each idle window.
struct IdleFigures {
    std::vector<double> cpuMsPerMinute;
    std::vector<double> wakeUpsPerMinute;
    double totalCpuMs = 0;
    long totalWakeUps = 0;
    size_t threadsBefore = 0;
    size_t threadsAfter = 0;
};

// Both programs idle at the same time, so the machine's load is the same for both.
std::map<std::string, IdleFigures> measureIdle(Program* programs, size_t count, TrayWatch& tray, int idleSeconds) {
    constexpr int kWindowSeconds = 10;
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (size_t i = 0; i < count; ++i) {
        double ignored = 0;
        processes.push_back(startUntilIcon(programs[i], tray, ignored));
    }
    std::this_thread::sleep_for(seconds(10));  // start-up work settles
    std::map<std::string, IdleFigures> figures;
    std::vector<Usage> first;
    std::vector<Usage> last;
    for (size_t i = 0; i < count; ++i) {
        first.push_back(usageOf(processes[i]->pid()));
    }
    last = first;
    for (int elapsed = 0; elapsed < idleSeconds; elapsed += kWindowSeconds) {
        std::this_thread::sleep_for(seconds(kWindowSeconds));
        for (size_t i = 0; i < count; ++i) {
            const Usage now = usageOf(processes[i]->pid());
            IdleFigures& f = figures[programs[i].label];
            f.cpuMsPerMinute.push_back((now.cpuMs - last[i].cpuMs) * 60 / kWindowSeconds);
            f.wakeUpsPerMinute.push_back(static_cast<double>(now.wakeUps - last[i].wakeUps) * 60 / kWindowSeconds);
            last[i] = now;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        IdleFigures& f = figures[programs[i].label];
        f.totalCpuMs = last[i].cpuMs - first[i].cpuMs;
        f.totalWakeUps = last[i].wakeUps - first[i].wakeUps;
        f.threadsBefore = first[i].threads;
        f.threadsAfter = last[i].threads;
        stop(processes[i], programs[i], tray);
    }
    return figures;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const std::string appBinary = argc > 3 ? argv[3] : TAVO_APP_BINARY;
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
        Program programs[] = {{"TavoApp", appBinary, "TavoApp", (home.root() / "app.out").string(), {}, {}, {}, {}, {}},
                              {"bare_tray", TAVO_BARE_TRAY_BINARY, "bare_tray", (home.root() / "bare.out").string(),
                               {}, {}, {}, {}, {}}};
        std::cout << "load before: " << loadAverage() << "; " << appBinary << "\n";
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < 2; ++i) {
                measureStartUpCpu(programs[(round + i) % 2], tray);  // alternate which one goes first
            }
            for (int i = 0; i < 2; ++i) {
                measureMemory(programs[(round + i + 1) % 2], tray);
            }
        }
        std::cout << "load after start-up rounds: " << loadAverage() << "\n";
        const auto idle = measureIdle(programs, 2, tray, idleSeconds);
        std::cout << "load after idle: " << loadAverage() << "\n";

        for (const Program& program : programs) {
            std::cout << "RESULT " << program.label << " CPU exec to icon (ms, " << rounds
                      << " rounds): " << figures(program.cpuMs, 1) << "\n"
                      << "RESULT " << program.label << " wall exec to icon (ms): " << figures(program.wallMs, 1) << "\n"
                      << "RESULT " << program.label << " RSS after start-up (MB): " << figures(program.rssMb, 1) << "\n"
                      << "RESULT " << program.label << " PSS after start-up (MB): " << figures(program.pssMb, 1) << "\n"
                      << "RESULT " << program.label << " shared objects mapped after start-up: "
                      << figures(program.sharedObjects, 0) << "\n";
        }
        std::cout << "RESULT ratios TavoApp/bare (medians): CPU " << ratio(programs[0].cpuMs, programs[1].cpuMs)
                  << ", wall " << ratio(programs[0].wallMs, programs[1].wallMs) << ", RSS "
                  << ratio(programs[0].rssMb, programs[1].rssMb) << ", PSS "
                  << ratio(programs[0].pssMb, programs[1].pssMb) << "\n";
        for (const auto& [label, f] : idle) {
            std::cout << std::fixed << std::setprecision(2) << "RESULT " << label << " idle over " << idleSeconds
                      << " s: " << f.totalCpuMs * 60 / idleSeconds << " ms CPU per minute ("
                      << figures(f.cpuMsPerMinute, 2) << " over 10 s windows), "
                      << static_cast<double>(f.totalWakeUps) * 60 / idleSeconds << " wake-ups per minute ("
                      << figures(f.wakeUpsPerMinute, 1) << "); threads " << f.threadsBefore << " -> "
                      << f.threadsAfter << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "startup_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
