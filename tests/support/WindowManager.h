#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/card/CardTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"

namespace tavo::test {

// A window manager (Debian's openbox) on the display DISPLAY names, as every desktop has one: it places
// and activates the windows mapped after it manages the screen, and decides which one has the keyboard.
class WindowManager {
public:
    WindowManager() : log_(std::filesystem::temp_directory_path() / ("tavo-openbox-" + std::to_string(::getpid()))) {
        manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, log_.string());
        if (!eventually([this] { return manages() || !manager_->running(); }, kProgramWait) || !manages()) {
            const std::string why = "openbox does not manage the screen: " + readFile(log_);
            end();  // no destructor runs after a throw
            throw std::runtime_error(why);
        }
    }
    ~WindowManager() { end(); }

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    // A window manager announces itself with a window of its own that the root and that window both name.
    static bool manages() {
        const std::string check = windowNamed("-root");
        return !check.empty() && windowNamed("-id", check) == check;
    }

    static std::string windowNamed(const std::string& where, const std::string& id = {}) {
        std::vector<std::string> args{"xprop", where};
        if (!id.empty()) {
            args.push_back(id);
        }
        args.insert(args.end(), {"-notype", "_NET_SUPPORTING_WM_CHECK"});
        std::string answer;
        try {
            answer = run(args);
        } catch (const std::runtime_error&) {
            return {};
        }
        // "_NET_SUPPORTING_WM_CHECK: window id # 0x400001"
        const auto at = answer.find("# 0x");
        if (at == std::string::npos) {
            return {};
        }
        std::istringstream hex(answer.substr(at + 2));
        std::string window;
        hex >> window;
        return window;
    }

    void end() {
        if (manager_) {
            manager_->signal(SIGTERM);
            manager_->waitForExit(std::chrono::seconds(10));
            manager_.reset();
        }
        std::error_code ignored;
        std::filesystem::remove(log_, ignored);
    }

    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> manager_;
};

}  // namespace tavo::test
