// The virtual card reader service as a program, for running the application on one machine:
//   tavo-virtual-reader [--publish-after MS | --never-publish]
// Serves $XDG_RUNTIME_DIR/tavo_vreader_pipe and publishes into the user's directory store until
// interrupted.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "standins/virtual-reader/VirtualReaderService.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    // nullopt: never publish.
    std::optional<std::chrono::milliseconds> publishDelay{0};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--publish-after" && i + 1 < argc) {
            publishDelay = std::chrono::milliseconds(std::strtoul(argv[++i], nullptr, 10));
        } else if (argument == "--never-publish") {
            publishDelay.reset();
        } else {
            std::cerr << "usage: tavo-virtual-reader [--publish-after MS | --never-publish]\n";
            return 2;
        }
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    try {
        tavo::standin::VirtualReaderService service;
        if (!publishDelay) {
            service.neverPublish();
        } else {
            service.publishAfter(*publishDelay);
        }
        std::cout << "virtual reader listening on " << tavo::platform::virtualReaderSocketPath().string() << std::endl;
        while (stopRequested == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (const std::exception& error) {
        std::cerr << "tavo-virtual-reader: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
