// Lines per second that the logger appends to its file at DEBUG (each line reopens the file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/FileLogger.h"

namespace {

// Points the logger at a fresh private folder from mkdtemp, so every line goes to a file created
// for this run, and removes the folder afterwards.
void BM_FileLoggerLineAtDebug(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "tavo-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    // Set before initialize, so the log file is created inside the temporary folder.
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    {
        FileLogger logger;
        if (!logger.initialize()) {
            state.SkipWithError("logger did not initialise");
        } else {
            logger.applyLogLevel(LogLevel::DEBUG);
            const std::string message = "HTTP POST /rovirododuviz/v1/session status 200 " + std::string(60, 'x');
            for (auto _ : state) {
                logger.logToFile(message, LogLevel::DEBUG);
            }
            // One item per iteration makes the reported rate lines per second.
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FileLoggerLineAtDebug);

}  // namespace
