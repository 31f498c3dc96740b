#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// No message of the log is longer than this: one large reply must not fill the day's file (rotation
// would keep that single line and drop the rest of the day).
constexpr std::size_t kMaxLogMessageBytes = 64 * 1024;

// The message whole when it fits, else its beginning, cut at a character boundary, followed by
// "... (N more bytes)"; kMaxLogMessageBytes long at most.
std::string limitLogMessage(std::string_view message);

// label (a short prefix such as "Body: ") followed by the redacted body, limited as limitLogMessage does. The whole body is redacted
// before the cut, so the cut cannot leave part of a personal value behind.
std::string redactedBodyLogMessage(std::string_view label, const std::string& body);
