#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::test {

// Puts a recording xdg-open (or another program of that name) first on PATH while it lives: each call
// appends its first argument to a file instead of doing anything.
class RecordingOpener {
public:
    explicit RecordingOpener(const std::string& program = "xdg-open");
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
