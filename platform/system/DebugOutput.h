#pragma once

#include <string_view>

namespace tavo::platform {

// The debugger output channel: written to standard error only while a debugger is attached to the
// process, otherwise dropped (as the Windows call is when nobody listens).
void writeDebugOutput(std::string_view text);

// Receives every text given to writeDebugOutput instead of the channel; nullptr restores it.
using DebugOutputHook = void (*)(std::string_view text);
void setDebugOutputHook(DebugOutputHook hook);

}  // namespace tavo::platform
