#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Levels of the log; a message reaches the file when its level is at most the configured one.
enum class LogLevel : int32_t { ERROR = 0, WARNING = 1, DEBUG = 2 };

// "ERROR", "WARNING", "DEBUG"; "UNKNOWN" for any other value.
const char* logLevelName(LogLevel level);

// Writes "[Vantu] " + message + "\n" to the debugger output and to standard output, nothing else. Here
// and in the file, control characters of a message are written escaped ("\n", "\r", "\t", "\0",
// "\xHH" for each byte of any other), so that every message stays on one line.
void logToDebugOutput(const std::string& message);

// "0x" and eight upper-case hexadecimal digits: the form of PC/SC and PKCS#11 result codes.
std::string formatHexCode(uint32_t value);
std::string formatHexCode(int32_t value);
// PC/SC's LONG and PKCS#11's CK_RV are 64 bits wide here; their codes live in the low 32 bits.
template <std::integral T>
std::string formatHexCode(T value) {
    return formatHexCode(static_cast<uint32_t>(value));
}

// The process-wide log: every message goes to the debugger output and standard output, and those
// within the configured level to the day's file in the log folder (rotated past 1 MiB, kept 7 days).
// Safe from any thread; nothing else is locked while its mutex is held.
class FileLogger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The one logger of the program, created on first use.
    static FileLogger& instance();

    // Logs through instance(); callable from any thread, also before initialize().
    static void log(const std::string& message, LogLevel level);

    explicit FileLogger(Clock clock = std::chrono::system_clock::now);
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // The file half of log(): appends the line when the level is within the configured one.
    void logToFile(const std::string& message, LogLevel level);

    // Prepares the folder and the day's file and reads the level from the registry; true when ready.
    bool initialize();
    // Applies the level and keeps it in the registry for the next start.
    void setLogLevel(LogLevel level);
    void applyLogLevel(LogLevel level);
    LogLevel getLogLevel() const;
    std::string getLogFilePath() const;
    // Writes the shut-down line once; later messages reach the debugger output only.
    void shutdown();

private:
    void writeLine(LogLevel level, const std::string& message);
    bool updateLogFilePath(std::chrono::system_clock::time_point now);
    void rotateIfNeeded(size_t lineLength);
    void rotate();
    void cleanupOldLogs(std::chrono::system_clock::time_point now);

    const Clock clock_;
    mutable std::mutex mutex_;
    LogLevel level_ = LogLevel::DEBUG;
    std::string logDir_;
    std::string logFilePath_;
    bool initialized_ = false;
};

// The level kept in the registry value log_level; anything but "ERROR", "WARNING", "DEBUG" is ERROR.
LogLevel loadLogLevel();

// The string value of the program's registry key: the current user's, else the local machine's,
// else defaultValue.
std::string readRegistryString(const std::string& valueName, const std::string& defaultValue);
// Writes a string value under the current user's key; reports a failure to the debugger output.
bool writeRegistryString(const std::string& valueName, const std::string& value);
