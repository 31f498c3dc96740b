// One large reply through http_request at the DEBUG level, as the program would log it: the peak
// resident memory the exchange adds and what the day's log keeps. ./large_reply_bench error (an
// 8 MB body with status 500) or ./large_reply_bench ok (30 MB with status 200). The stand-in service
// runs in a child process, so its copies of the reply are not counted. The report goes to standard
// error (the logger writes every message to standard output).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/init.h>

#include "backend/HttpTransport.h"
#include "core/FileLogger.h"
#include "standins/signing-service/SigningService.h"

namespace fs = std::filesystem;

namespace {

const std::string kEarlierLine = "an earlier line of the day";

// A value of /proc/self/status in kB.
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

// Serves the reply until the parent closes the pipe; writes "host\ncafile\n" to ready first.
[[noreturn]] void serve(const fs::path& home, int status, std::size_t bytes, int ready, int done) {
    tavo::standin::SigningService service({home / "service"});
    const std::string body = "{\"en\":{\"text\":\"too much\"},\"data\":\"" + std::string(bytes, 'x') + "\"}";
    service.route("/large", [&](const tavo::standin::RecordedRequest&) {
        return tavo::standin::ScriptedReply{status, {}, body};
    });
    const std::string address = service.host() + "\n" + service.caFile().string() + "\n";
    (void)!write(ready, address.data(), address.size());
    char byte = 0;
    (void)!read(done, &byte, 1);
    std::_Exit(0);
}

struct LogFolder {
    std::uintmax_t bytes = 0;
    std::size_t longestLine = 0;
    bool keepsEarlierLine = false;
};

LogFolder inspect(const fs::path& folder) {
    LogFolder result;
    for (const auto& entry : fs::directory_iterator(folder)) {
        result.bytes += entry.file_size();
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            result.longestLine = std::max(result.longestLine, line.size());
            result.keepsEarlierLine = result.keepsEarlierLine || line.find(kEarlierLine) != std::string::npos;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "error" && mode != "ok") {
        std::fprintf(stderr, "usage: large_reply_bench error|ok\n");
        return 2;
    }
    const int status = mode == "error" ? 500 : 200;
    const std::size_t bytes = mode == "error" ? 8'000'000 : 30'000'000;
    const fs::path home = fs::temp_directory_path() / ("tavo-large-reply-bench-" + std::to_string(getpid()));
    fs::create_directories(home / "config");

    int ready[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) {
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(done[1]);
        serve(home, status, bytes, ready[1], done[0]);
    }
    close(done[0]);
    std::string address;
    for (char c; address.find('\n', address.find('\n') + 1) == std::string::npos && read(ready[0], &c, 1) == 1;) {
        address += c;
    }
    const std::string host = address.substr(0, address.find('\n'));
    const std::string caFile = address.substr(host.size() + 1, address.size() - host.size() - 2);

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    std::ofstream(home / "config/dovavuzuvuz_settings.ini") << "[network]\nproxy_config=NO_PROXY\n";
    wxInitializer toolkit;
    FileLogger& logger = FileLogger::instance();
    logger.initialize();
    logger.applyLogLevel(LogLevel::DEBUG);
    FileLogger::log(kEarlierLine, LogLevel::ERROR);
    http_init();

    const long residentBefore = statusKb("VmRSS");
    const HttpResponse response = http_request(host, "/large", {"Content-Type: application/json"}, "{\"a\":1}");
    const long peak = statusKb("VmHWM");
    FileLogger::log("the next line", LogLevel::ERROR);
    const LogFolder log = inspect(home / "state/Veldria Identity Card/log");

    std::fprintf(stderr,
                 "%s: status %ld, reply %zu bytes; resident before %ld kB, peak %ld kB (+%ld kB); log folder %ju "
                 "bytes, longest line %zu bytes, earlier line %s\n",
                 mode.c_str(), response.status, response.body.size(), residentBefore, peak, peak - residentBefore,
                 log.bytes, log.longestLine, log.keepsEarlierLine ? "kept" : "lost");
    http_cleanup();
    close(done[1]);
    waitpid(child, nullptr, 0);
    fs::remove_all(home);
    return 0;
}
