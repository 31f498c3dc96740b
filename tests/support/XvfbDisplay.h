#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"

namespace tavo::test {

// A display server of the test's own (Xvfb, on a display number it finds free), named by DISPLAY while
// it lives, so that nothing of another test's windows reaches what is shown on it. It never resets: by
// default the server resets when its last client leaves, and a client connecting meanwhile (a tray host
// right after the poll that saw the display) is refused.
class XvfbDisplay {
public:
    XvfbDisplay() : log_(logPath()) {
        std::string number;
        server_ = startAnnouncing(
            {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, number,
            log_.string());
        if (number.empty()) {
            const std::string why = "Xvfb did not start: " + output();
            removeServer();  // no destructor runs after a throw
            throw std::runtime_error(why);
        }
        const char* previous = std::getenv("DISPLAY");
        previous_ = previous != nullptr ? previous : "";
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
    }

    ~XvfbDisplay() {
        // Ended as a server is meant to be, so that it removes its lock and socket: a killed one leaves
        // them, and two servers of other tests that both take over the stale number both believe they
        // own it, the second's socket replacing the first's ("cannot open display").
        server_->signal(SIGTERM);
        server_->waitForExit(std::chrono::seconds(10));
        removeServer();
        setenv("DISPLAY", previous_.c_str(), 1);
    }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& name() const { return name_; }

    // What the server said so far (its errors, should a client fail on it).
    std::string output() const { return readFile(log_); }

private:
    static std::filesystem::path logPath() {
        static std::atomic<int> count{0};
        return std::filesystem::temp_directory_path() /
               ("tavo-xvfb-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    }

    void removeServer() {
        server_.reset();  // killed, should it still run
        std::error_code ignored;
        std::filesystem::remove(log_, ignored);
    }

    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    std::string previous_;
};

}  // namespace tavo::test
