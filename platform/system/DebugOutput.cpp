/*
 * Debug text goes to a hook set at run time or, when none is set, to standard error only while a
 * tracer is attached. The tracer check rereads the process status at most once a second and keeps
 * the answer in between.
 */
#include "platform/system/DebugOutput.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tavo::platform {
namespace {

std::atomic<DebugOutputHook> debugOutputHook{nullptr};

bool readDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The TracerPid line holds the pid of the tracing process, or 0 when there is none. Its
        // number starts after the 10 characters of "TracerPid:".
        if (line.rfind("TracerPid:", 0) == 0) {
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
        }
    }
    // No such line, or a status file that cannot be read, counts as no debugger.
    return false;
}

// Reading /proc on every line would dominate the cost of logging; a debugger attached later is
// noticed within a second.
bool debuggerAttached() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> nextCheck{0};
    static std::atomic<bool> attached{false};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (now >= nextCheck.load(std::memory_order_relaxed)) {
        attached.store(readDebuggerAttached(), std::memory_order_relaxed);
        nextCheck.store(now + std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count(),
                        std::memory_order_relaxed);
    }
    return attached.load(std::memory_order_relaxed);
}

}  // namespace

void writeDebugOutput(std::string_view text) {
    // The hook is checked first, so while one is set nothing reaches standard error.
    if (const DebugOutputHook hook = debugOutputHook.load()) {
        hook(text);
        return;
    }
    if (debuggerAttached()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void setDebugOutputHook(DebugOutputHook hook) { debugOutputHook.store(hook); }

}  // namespace tavo::platform
