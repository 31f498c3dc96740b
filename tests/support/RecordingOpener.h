#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::test {

// Puts a recording xdg-open first on PATH while it lives: each call of the desktop opener appends its
// argument to a file instead of opening anything.
class RecordingOpener {
public:
    RecordingOpener();
    ~RecordingOpener();
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The arguments received so far, in order.
    std::vector<std::string> calls() const;
    // Waits until at least count calls have arrived (the opener does not wait for its handler).
    std::vector<std::string> waitForCalls(size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const;

private:
    std::filesystem::path dir_;
    std::filesystem::path record_;
    std::string previousPath_;
};

}  // namespace tavo::test
