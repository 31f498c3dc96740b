#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// What the tests of the real program read back: its log files and its exit.
namespace tavo::test {

// The bound of a wait for a state of the program: generous, since a loaded machine and the sanitizers
// slow its start and end many times over; a wait ends as soon as the state holds.
inline constexpr std::chrono::seconds kProgramWait{90};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::filesystem::path logFolder() {
    return std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "Veldria Identity Card" / "log";
}

// Everything the program logged to its files so far.
inline std::string logText() {
    std::string all;
    if (std::filesystem::exists(logFolder())) {
        for (const auto& entry : std::filesystem::directory_iterator(logFolder())) {
            all += readFile(entry.path());
        }
    }
    return all;
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

inline bool exitedNormally(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace tavo::test
