#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace tavo::test {

// A display server of the test's own (Xvfb, on a display number it finds free), named by DISPLAY while
// it lives, so that nothing of another test's windows reaches what is shown on it.
class XvfbDisplay {
public:
    XvfbDisplay() {
        std::string number;
        server_ = startAnnouncing({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                  number);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not start");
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
        server_.reset();  // killed, should it still run
        setenv("DISPLAY", previous_.c_str(), 1);
    }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    std::string previous_;
};

}  // namespace tavo::test
