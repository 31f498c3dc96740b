#include "core/SettingsFilePath.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/files/PrivateFiles.h"

namespace {

namespace fs = std::filesystem;

const char* const kFileName = "dovavuzuvuz_settings.ini";
const char* const kTooLargeSuffix = ".too-large";
// No settings file of the program comes near this.
constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

// One ERROR line for a settings file that no write can reach; the settings then live in memory only.
void refuseSettingsFile(const std::string& path, const std::string& reason) {
    logAtLoad("Settings file " + path + " cannot be written (" + reason + "); the settings are kept in memory only",
              LogLevel::ERROR);
}

// Whether the store may read and write the file at path: a missing file or a regular file of at most
// kMaxFileBytes. A larger one would hold up start-up for minutes and take gigabytes: it is moved aside,
// kept for the user, and one ERROR line says so (when it cannot be moved, it is left alone and the
// settings live in memory only). Any other kind of file (a FIFO would block the read) is left alone,
// and one ERROR line says so.
bool admitSettingsFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (error || status.type() != fs::file_type::regular) {
        refuseSettingsFile(path, error ? error.message() : "not a regular file");
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        return false;
    }
    if (size <= kMaxFileBytes) {
        return true;
    }
    const std::string aside = path + kTooLargeSuffix;
    const std::error_code moveError = tavo::platform::renameWithoutReplacing(path, aside);
    const std::string refused = "Settings file " + path + " is larger than " + std::to_string(kMaxFileBytes) +
                                " bytes (" + std::to_string(size) + "): not read, ";
    logAtLoad(refused + (moveError ? "and it could not be moved to " + aside + " (" + moveError.message() +
                                         "); the settings are kept in memory only"
                                   : "moved to " + aside + "; using the default settings"),
              LogLevel::ERROR);
    return !moveError;
}

}  // namespace

void logAtLoad(const std::string& line, LogLevel level) {
    (void)FileLogger::instance().initialize();
    FileLogger::log(line, level);
}

std::string writableSettingsPath(const std::string& folder) {
    const std::string path = folder + "/" + kFileName;
    std::string target;
    std::error_code error = tavo::platform::linkTarget(path, target);
    if (!error) {
        error = tavo::platform::createPrivateFolder(fs::path(target).parent_path().string());
    }
    if (error) {
        refuseSettingsFile(path, error.message());
        return {};
    }
    return admitSettingsFile(target) ? target : std::string();
}
