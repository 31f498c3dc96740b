/*
 * Reads the program path of a process from its /proc exe link.
 */
#include "platform/system/ProcessImage.h"

#include <filesystem>
#include <system_error>

namespace tavo::platform {

std::string processImagePath(std::uint64_t processId) {
    // Pid 0 is never looked up.
    if (processId == 0) {
        return {};
    }
    std::error_code error;
    std::filesystem::path image =
        std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
    // A gone process or a denied read gives an empty path.
    return error ? std::string() : image.string();
}

}  // namespace tavo::platform
