/*
 * Writes the process-wide log. Each message is escaped so that it stays on one line, cut to the
 * size limit and echoed to the debugger output and standard output. When its level is within the
 * configured one, it is also appended to a file named after the local day. FileLogger keeps the
 * folder, the current path, the level and an initialized flag under one mutex, and nothing reaches
 * the file until initialize() has found the folder and opened the day's file. Before each line the
 * day's file is chosen again; a new day also deletes logger files older than a week, and a file
 * that would pass 1 MiB is renamed aside first. The level is read from the registry (current user
 * first, then local machine) and saved for the current user.
 */
#include "core/FileLogger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/LogLimit.h"
#include "platform/files/KnownFolders.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/Registry.h"
#include "platform/system/DebugOutput.h"
#include "platform/system/LocalTime.h"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

const char* const kRegistryKey = "SOFTWARE\\TAVO\\Vantu";
const char* const kLogLevelValue = "log_level";
const char* const kLogFolder = "/Veldria Identity Card/log";
const char* const kFilePrefix = "Vantu_";
const char* const kFileExtension = ".log";
// This is 1,048,576 bytes; a line that would take the file past it goes to a fresh file.
constexpr uintmax_t kMaxFileSize = 1024 * 1024;
constexpr auto kMaxFileAge = std::chrono::hours(24 * 7);

// strftime returns 0 when the text would not fit the 64 bytes, which gives an empty string; the
// formats used here are far shorter.
std::string formatLocal(system_clock::time_point moment, const char* format) {
    const std::tm local = tavo::platform::localTime(system_clock::to_time_t(moment));
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

// The length of the control character at `at`: a C0 one or DEL (1), a C1 one in its UTF-8 form (2), or
// 0 for any other character.
size_t controlLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(at) < 0x20 || byte(at) == 0x7F) {
        return 1;
    }
    // A C1 control is 0xC2 followed by 0x80..0x9F. The pair 0xC2 0x85 counts 2, but a 0xC2 at the
    // end or before 0xA0 counts 0 and is copied unchanged.
    return byte(at) == 0xC2 && at + 1 < text.size() && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F ? 2 : 0;
}

// Control characters written as escapes, so that a text from outside (a service's reason) can neither
// end the line and forge one of the program's nor put a NUL into the file. Nothing else changes, so a
// text escaped once comes back the same.
std::string escapeControlCharacters(std::string_view message) {
    std::string text;
    text.reserve(message.size());
    for (size_t at = 0; at < message.size();) {
        const size_t length = controlLength(message, at);
        if (length == 0) {
            // Ordinary bytes, other UTF-8 sequences included, are copied one at a time.
            text += message[at++];
            continue;
        }
        // The common controls get short escapes, so a line feed becomes a backslash and an n.
        switch (message[at]) {
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\0':
                text += "\\0";
                break;
            default:
                // Every byte of any other control becomes \xHH: ESC gives \x1B, and a C1 control
                // gives two such escapes.
                for (size_t k = at; k < at + length; ++k) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(message[k]));
                    text += escaped;
                }
        }
        at += length;
    }
    return text;
}

std::string formatLine(system_clock::time_point now, LogLevel level, const std::string& message) {
    // Only the milliseconds within the second are kept: 1234567 ms since the epoch gives 567,
    // printed as .567.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    std::string line;
    line.reserve(message.size() + 40);
    line += '[';
    // A line reads as the local date and time with milliseconds in brackets, then the level in
    // brackets, then the message. It ends in a single line break, because the message's own breaks
    // were escaped.
    line += formatLocal(now, "%Y-%m-%d %H:%M:%S");
    line += fraction;
    line += "] [";
    line += logLevelName(level);
    line += "] ";
    line += escapeControlCharacters(message);
    line += '\n';
    return line;
}

// Vantu_2026-03-01.log -> Vantu_2026-03-01.1.log
std::string rotatedPath(const std::string& path) {
    fs::path rotated(path);
    rotated.replace_extension(std::string(".1") + kFileExtension);
    return rotated.string();
}

// Rotated copies end in .1.log, whose extension is still .log, so the cleanup removes them too.
bool isLoggerFile(const fs::path& path) {
    return path.filename().string().rfind(kFilePrefix, 0) == 0 && path.extension() == kFileExtension;
}

// Maps the error's portable condition to a hint for the registry failure message; any other
// condition is reported as unknown.
const char* registryErrorSuffix(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system) {
        return " (Access denied - insufficient permissions)";
    }
    if (error == std::errc::invalid_argument) {
        return " (Invalid registry path)";
    }
    if (error == std::errc::not_a_directory || error == std::errc::no_such_file_or_directory ||
        error == std::errc::is_a_directory) {
        return " (Cannot open key)";
    }
    return " (Unknown registry error)";
}

}  // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::ERROR:
            return "ERROR";
        case LogLevel::WARNING:
            return "WARNING";
        case LogLevel::DEBUG:
            return "DEBUG";
    }
    return "UNKNOWN";
}

void logToDebugOutput(const std::string& message) {
    // Messages from log() are already escaped, and escaping them again leaves them unchanged,
    // since escapes hold no control characters.
    const std::string text = "[Vantu] " + escapeControlCharacters(message) + "\n";
    tavo::platform::writeDebugOutput(text);
    // One write per line, so lines of several threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string formatHexCode(uint32_t value) {
    char text[16];
    // "0x", eight digits and the NUL take 11 of the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Through the unsigned overload, -1 becomes 0xFFFFFFFF.
std::string formatHexCode(int32_t value) { return formatHexCode(static_cast<uint32_t>(value)); }

FileLogger& FileLogger::instance() {
    // Never destroyed: other process-wide objects may still log from their destructors at exit. The
    // shut-down line is written at exit all the same.
    static FileLogger* const logger = [] {
        // The lambda runs only on the first call, under the language's thread-safe static
        // initialization, so the exit handler is registered once.
        auto* created = new FileLogger;
        std::atexit([] { instance().shutdown(); });
        return created;
    }();
    return *logger;
}

void FileLogger::log(const std::string& message, LogLevel level) {
    // Escaped before the limit is applied, so that the escapes count towards it.
    const std::string text = limitLogMessage(escapeControlCharacters(message));
    // The echo ignores the level and initialization; only the file half checks them.
    logToDebugOutput(text);
    instance().logToFile(text, level);
}

FileLogger::FileLogger(Clock clock) : clock_(std::move(clock)) {}

FileLogger::~FileLogger() { shutdown(); }

void FileLogger::logToFile(const std::string& message, LogLevel level) {
    std::lock_guard lock(mutex_);
    // Lower values are more severe. With WARNING configured, ERROR (0) and WARNING (1) are written
    // and DEBUG (2) is dropped.
    if (static_cast<int32_t>(level) <= static_cast<int32_t>(level_)) {
        writeLine(level, message);
    }
}

bool FileLogger::initialize() {
    logToDebugOutput("FileLogger::initialize() called");
    // Read before the lock is taken, so that nothing else is ever locked under it.
    const LogLevel storedLevel = loadLogLevel();
    std::lock_guard lock(mutex_);
    // A second call returns true without touching the file or the level.
    if (initialized_) {
        return true;
    }
    try {
        const std::string folder = tavo::platform::programDataFolder();
        if (folder.empty()) {
            logToDebugOutput("Failed to get ProgramData directory for logging");
            return false;
        }
        logDir_ = folder + kLogFolder;
        // A folder that cannot be created is only reported; the open test below decides whether
        // logging starts.
        if (const std::error_code error = tavo::platform::createPrivateFolder(logDir_)) {
            logToDebugOutput("Filesystem error creating directory: " + logDir_ + ": " + error.message());
        }
        const system_clock::time_point now = clock_();
        cleanupOldLogs(now);
        // Appending nothing tests that the day's file can be opened before the logger counts as
        // ready.
        if (!updateLogFilePath(now) || tavo::platform::appendToPrivateFile(logFilePath_, {})) {
            logToDebugOutput("Failed to open log file: " + logFilePath_);
            return false;
        }
        // The flag is set before the first writeLine, which writes nothing while it is false. Only
        // now does the registry level replace the DEBUG default.
        initialized_ = true;
        level_ = storedLevel;
        writeLine(LogLevel::DEBUG, std::string("Log level loaded from registry: ") + logLevelName(level_));
        const std::string ready = "FileLogger initialized successfully. Log file: " + logFilePath_;
        writeLine(LogLevel::DEBUG, ready);
        logToDebugOutput(ready);
        return true;
    } catch (const std::exception& e) {
        logToDebugOutput(std::string("Exception during FileLogger initialization: ") + e.what());
    } catch (...) {
        logToDebugOutput("Unknown exception during FileLogger initialization");
    }
    return false;
}

void FileLogger::setLogLevel(LogLevel level) {
    // The level takes effect at once. The registry write then runs outside the lock, and the lock
    // is taken again only to log its outcome.
    applyLogLevel(level);
    const bool saved = writeRegistryString(kLogLevelValue, logLevelName(level));
    std::lock_guard lock(mutex_);
    if (saved) {
        writeLine(LogLevel::DEBUG, std::string("Log level successfully saved to registry: ") + logLevelName(level));
    } else {
        writeLine(LogLevel::WARNING,
                  std::string("Failed to save log level to registry. Settings will not persist across restarts. "
                              "Level: ") +
                      logLevelName(level));
    }
}

void FileLogger::applyLogLevel(LogLevel level) {
    std::lock_guard lock(mutex_);
    level_ = level;
    writeLine(LogLevel::DEBUG, std::string("Log level changed to: ") + logLevelName(level));
}

LogLevel FileLogger::getLogLevel() const {
    std::lock_guard lock(mutex_);
    return level_;
}

std::string FileLogger::getLogFilePath() const {
    std::lock_guard lock(mutex_);
    return logFilePath_;
}

void FileLogger::shutdown() {
    std::lock_guard lock(mutex_);
    writeLine(LogLevel::DEBUG, "FileLogger shutting down");
    // Once the flag is cleared, writeLine drops every later line, so a second shutdown writes
    // nothing.
    initialized_ = false;
}

// The caller holds mutex_. No level test: the logger's own lines always reach the file.
void FileLogger::writeLine(LogLevel level, const std::string& message) {
    if (!initialized_) {
        return;
    }
    try {
        // One clock reading names the day's file and stamps the line, so both agree at midnight.
        const system_clock::time_point now = clock_();
        // This fails only while no folder has been set.
        if (!updateLogFilePath(now)) {
            return;
        }
        const std::string line = formatLine(now, level, message);
        // Rotation comes before the append, so the line that would pass the limit begins the fresh
        // file.
        rotateIfNeeded(line.size());
        // A file that cannot be opened loses the line; the debugger output still has it.
        (void)tavo::platform::appendToPrivateFile(logFilePath_, line);
    } catch (const std::exception& e) {
        logToDebugOutput(std::string("Error writing to log file: ") + e.what());
    }
}

// Chooses the day's file; a change of day also clears out old files.
bool FileLogger::updateLogFilePath(system_clock::time_point now) {
    if (logDir_.empty()) {
        return false;
    }
    // The name carries the local date, so the first line after local midnight gives a different
    // path and moves to the new day's file.
    std::string path = logDir_ + "/" + kFilePrefix + formatLocal(now, "%Y-%m-%d") + kFileExtension;
    if (path != logFilePath_) {
        logFilePath_ = std::move(path);
        cleanupOldLogs(now);
    }
    return true;
}

void FileLogger::rotateIfNeeded(size_t lineLength) {
    if (logFilePath_.empty()) {
        return;
    }
    uintmax_t size = 0;
    // The line end that an append puts after a cut line counts too.
    if (const std::error_code error = tavo::platform::sizeBeforeAppend(logFilePath_, size)) {
        logToDebugOutput("Failed to read log file size for rotation: " + error.message());
        return;
    }
    // For example, a 1,048,000-byte file and a 600-byte line make 1,048,600, which is above
    // 1,048,576, so the file is moved aside first.
    if (size + lineLength > kMaxFileSize) {
        rotate();
    }
}

// A rename over the older copy: if it fails, both files are still there.
void FileLogger::rotate() {
    std::error_code error;
    fs::rename(logFilePath_, rotatedPath(logFilePath_), error);
    // A missing active file is not reported.
    if (error && error != std::errc::no_such_file_or_directory) {
        logToDebugOutput("Failed to rotate active log file: " + error.message());
    }
}

void FileLogger::cleanupOldLogs(system_clock::time_point now) {
    if (logDir_.empty()) {
        return;
    }
    std::error_code error;
    fs::directory_iterator entries(logDir_, error);
    if (error) {
        logToDebugOutput("Failed to enumerate log directory for cleanup: " + error.message());
        return;
    }
    // Advancing uses the error-code form, so a failure does not throw; it is reported after the
    // loop.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        std::error_code entryError;
        // symlink_status looks at the entry itself, so a link is not followed. Only regular files
        // named like the logger's own are considered.
        if (!fs::is_regular_file(entries->symlink_status(entryError)) || !isLoggerFile(path)) {
            continue;
        }
        const fs::file_time_type written = fs::last_write_time(path, entryError);
        if (entryError) {
            logToDebugOutput("Failed to read log file timestamp for cleanup: " + entryError.message());
            continue;
        }
        // Age counts from the last write: a file last written eight days ago is removed, and one
        // written six days ago stays. When remove returns false with no error, the file was
        // already gone, and that is not reported.
        if (now - std::chrono::file_clock::to_sys(written) > kMaxFileAge && !fs::remove(path, entryError) &&
            entryError) {
            logToDebugOutput("Failed to remove expired log file: " + entryError.message());
        }
    }
    if (error) {
        logToDebugOutput("Failed to enumerate log directory for cleanup: " + error.message());
    }
}

LogLevel loadLogLevel() {
    try {
        // A missing value reads as "ERROR"; that name and any unknown one fall through to ERROR
        // below.
        const std::string name = readRegistryString(kLogLevelValue, "ERROR");
        if (name == "WARNING") {
            return LogLevel::WARNING;
        }
        if (name == "DEBUG") {
            return LogLevel::DEBUG;
        }
    } catch (const std::exception& e) {
        logToDebugOutput(std::string("Exception in loadLogLevel: ") + e.what());
    } catch (...) {
        logToDebugOutput("Unknown exception in loadLogLevel");
    }
    return LogLevel::ERROR;
}

std::string readRegistryString(const std::string& valueName, const std::string& defaultValue) {
    // The current user's string wins; the machine-wide value is read only when the user has no
    // string value.
    for (const tavo::platform::RegistryHive hive :
         {tavo::platform::RegistryHive::CurrentUser, tavo::platform::RegistryHive::LocalMachine}) {
        const std::optional<tavo::platform::RegistryValue> value =
            tavo::platform::readRegistryValue(hive, kRegistryKey, valueName);
        if (const auto* text = value ? std::get_if<std::string>(&*value) : nullptr) {
            // The text is cut at its first NUL, so "DEBUG" followed by a NUL compares equal to
            // "DEBUG".
            return text->substr(0, text->find('\0'));
        }
    }
    return defaultValue;
}

bool writeRegistryString(const std::string& valueName, const std::string& value) {
    // Only the current user's key is written; because the user's value is read first, a
    // machine-wide value is overridden but never changed.
    const std::error_code error =
        tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kRegistryKey, valueName, value);
    if (error) {
        logToDebugOutput(std::string("Failed to create/open registry key: ") + kRegistryKey +
                         " Error code: " + std::to_string(error.value()) + registryErrorSuffix(error));
    }
    return !error;
}
