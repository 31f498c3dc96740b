#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/card/CardTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/WindowClose.h"
#include "tests/support/XvfbDisplay.h"

namespace tavo::test {

// A display of the test's own (Xvfb) with a notification-area host (trayer) on it, so that a program's
// task-bar icon can be seen and clicked (xdotool) without disturbing the tests on the shared display.
// DISPLAY names it while it lives.
class TrayDisplay {
public:
    TrayDisplay() : trayLog_(std::filesystem::temp_directory_path() / ("tavo-trayer-" + std::to_string(::getpid()))) {
        tray_ = std::make_unique<ChildProcess>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                                        "--widthtype", "request", "--height", "32"},
                                               trayLog_.string());
        if (!eventually([this] { return panel().has_value() || !tray_->running(); }, kProgramWait) || !panel()) {
            const std::string why = "trayer did not start on " + name() +
                                    (tray_->running() ? " (running)" : " (ended)") + ": " + readFile(trayLog_) +
                                    "; Xvfb said: " + server_.output();
            removeTray();  // no destructor runs after a throw
            throw std::runtime_error(why);
        }
    }
    ~TrayDisplay() { removeTray(); }

    TrayDisplay(const TrayDisplay&) = delete;
    TrayDisplay& operator=(const TrayDisplay&) = delete;

    const std::string& name() const { return server_.name(); }

    // The icon the program embedded in the tray host (its window, inside the host's), if any.
    std::optional<std::string> icon() const {
        auto host = panel();
        if (!host) {
            return std::nullopt;
        }
        std::istringstream tree(output({"xwininfo", "-tree", "-id", *host}));
        std::string line;
        while (std::getline(tree, line)) {
            const auto at = line.find("0x");
            if (at != std::string::npos && line.find("\"TavoApp\"") != std::string::npos) {
                return line.substr(at, line.find(' ', at) - at);
            }
        }
        return std::nullopt;
    }

    // Waits until the icon is embedded and shown.
    bool waitForIcon(std::chrono::milliseconds limit = kProgramWait) const {
        return eventually(
            [this] {
                auto id = icon();
                return id && output({"xwininfo", "-id", *id}).find("IsViewable") != std::string::npos;
            },
            limit);
    }

    // Clicks the icon's middle with a mouse button (1 left, 3 right), twice for a double click.
    void clickIcon(int button, int clicks = 1) const {
        // One look-up can miss it on a busy machine: the tree query fails when a window goes meanwhile.
        std::optional<std::string> found;
        if (!eventually([&] { return (found = icon()).has_value(); }, kProgramWait)) {
            throw std::runtime_error("no icon in the tray host on " + name());
        }
        const std::string id = *found;
        output({"xdotool", "mousemove", "--window", id, "8", "15", "click", "--repeat", std::to_string(clicks),
                "--delay", "80", std::to_string(button)});
    }

    // Keys typed into whatever has the keyboard (the open menu, the focused dialog).
    static void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args{"xdotool", "key", "--delay", "120"};
        args.insert(args.end(), names.begin(), names.end());
        output(args);
    }

    // How many windows of the process are shown (its icon, an open menu, its dialogs).
    static size_t windowCount(pid_t pid) { return windows(pid, "").size(); }

    // Whether the process shows a window whose title matches the pattern (a regular expression).
    static bool hasWindow(pid_t pid, const std::string& title) { return !windows(pid, title).empty(); }

    // Opens the icon's menu and waits until it is shown.
    bool openMenu(pid_t pid) const {
        const size_t before = windowCount(pid);
        clickIcon(3);
        return eventually([&] { return windowCount(pid) > before; }, kProgramWait);
    }

    // Gives the keyboard to the process's window with that title (there is no window manager to do it)
    // and types keys into it.
    static void keysTo(pid_t pid, const std::string& title, const std::vector<std::string>& names) {
        const std::vector<std::string> found = windows(pid, title);
        if (!found.empty()) {
            output({"xdotool", "windowfocus", "--sync", found.front()});
        }
        keys(names);
    }

    // The same for one window, by its id.
    static void keysToWindow(const std::string& window, const std::vector<std::string>& names) {
        output({"xdotool", "windowfocus", "--sync", window});
        keys(names);
    }

    // Clicks the left button at a point of a window (in its coordinates).
    static void click(const std::string& window, int x, int y) {
        output({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    // A window's size, "WIDTHxHEIGHT".
    static std::string size(const std::string& window) {
        const std::string geometry = output({"xdotool", "getwindowgeometry", window});
        const auto at = geometry.find("Geometry: ");
        return at == std::string::npos ? std::string() : geometry.substr(at + 10, geometry.find('\n', at) - at - 10);
    }

    // Asks a window to close, as a window manager's close box does (there is no window manager here).
    static void closeWindow(const std::string& window) { askToClose(window); }

    // The ids of the process's shown windows whose title matches the pattern (all of them when empty).
    static std::vector<std::string> windows(pid_t pid, const std::string& title) {
        std::vector<std::string> args{"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)};
        if (!title.empty()) {
            args.insert(args.end(), {"--name", title});
        }
        std::istringstream ids(output(args));
        std::vector<std::string> found;
        for (std::string id; ids >> id;) {
            found.push_back(id);
        }
        return found;
    }

private:
    void removeTray() {
        tray_.reset();
        std::error_code ignored;
        std::filesystem::remove(trayLog_, ignored);
    }

    // Standard output of a command; empty when it fails (xdotool search finding nothing, for one).
    static std::string output(const std::vector<std::string>& args) {
        try {
            return run(args);
        } catch (const std::runtime_error&) {
            return {};
        }
    }

    std::optional<std::string> panel() const {
        std::istringstream ids(output({"xdotool", "search", "--name", "^panel$"}));
        std::string id;
        if (ids >> id) {
            std::ostringstream hex;
            hex << "0x" << std::hex << std::stoul(id);
            return hex.str();
        }
        return std::nullopt;
    }

    XvfbDisplay server_;  // first made, last gone
    std::filesystem::path trayLog_;
    std::unique_ptr<ChildProcess> tray_;
};

}  // namespace tavo::test
