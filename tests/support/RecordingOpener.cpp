/*
 * Writes a shell script named after the program that appends its first argument to a record file,
 * puts the script's folder first on PATH until destruction, and reads the record back line by
 * line, polling until enough lines have arrived.
 */
#include "tests/support/RecordingOpener.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/TestHome.h"

namespace tavo::test {

RecordingOpener::RecordingOpener(const std::string& program)
    : dir_(testHome() / ("recording-" + program)), record_(testHome() / ("recorded-" + program)) {
    std::filesystem::create_directories(dir_);
    const std::filesystem::path script = dir_ / program;
    {
        std::ofstream out(script);
        // One line per call; the argument is the only one the opener passes.
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    previousPath_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.string() + ":" + previousPath_).c_str(), 1);
}

RecordingOpener::~RecordingOpener() { setenv("PATH", previousPath_.c_str(), 1); }

std::vector<std::string> RecordingOpener::calls() const {
    std::vector<std::string> lines;
    // Before the first call the record file does not exist, so the stream fails and the result is
    // empty.
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> RecordingOpener::waitForCalls(size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> seen = calls();
    // Polls every 10 ms; at the deadline it returns what it has, which may be fewer than count
    // lines.
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = calls();
    }
    return seen;
}

}  // namespace tavo::test
