// One large reply through http_request at the DEBUG level, as the program would log it: the peak
// resident memory the exchange adds and what the day's log keeps. ./large_reply_bench error (an
// 8 MB body with status 500) or ./large_reply_bench ok (30 MB with status 200). The stand-in service
// runs in a child process, so its copies of the reply are not counted. The report goes to standard
// error (the logger writes every message to standard output).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <wx/init.h>

#include "backend/HttpTransport.h"
#include "bench/transport/ChildService.h"
#include "core/FileLogger.h"

namespace fs = std::filesystem;

namespace {

const std::string kEarlierLine = "an earlier line of the day";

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
    const tavo::bench::ChildService service(home, [&](tavo::standin::SigningService& s) {
        const auto body = std::make_shared<const std::string>("{\"en\":{\"text\":\"too much\"},\"data\":\"" +
                                                              std::string(bytes, 'x') + "\"}");
        s.route("/large", [body, status](const tavo::standin::RecordedRequest&) {
            return tavo::standin::ScriptedReply{status, {}, *body};
        });
    });
    const std::string host = service.host();
    wxInitializer toolkit;
    FileLogger& logger = FileLogger::instance();
    logger.initialize();
    logger.applyLogLevel(LogLevel::DEBUG);
    FileLogger::log(kEarlierLine, LogLevel::ERROR);
    http_init();

    const long residentBefore = tavo::bench::statusKb("VmRSS");
    const HttpResponse response = http_request(host, "/large", {"Content-Type: application/json"}, "{\"a\":1}");
    const long peak = tavo::bench::statusKb("VmHWM");
    FileLogger::log("the next line", LogLevel::ERROR);
    const LogFolder log = inspect(home / "state/Veldria Identity Card/log");

    std::fprintf(stderr,
                 "%s: status %ld, reply %zu bytes; resident before %ld kB, peak %ld kB (+%ld kB); log folder %ju "
                 "bytes, longest line %zu bytes, earlier line %s\n",
                 mode.c_str(), response.status, response.body.size(), residentBefore, peak, peak - residentBefore,
                 log.bytes, log.longestLine, log.keepsEarlierLine ? "kept" : "lost");
    http_cleanup();
    fs::remove_all(home);
    return 0;
}
