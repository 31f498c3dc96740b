#pragma once

#include <cstdint>

// A cached session or signing certificate is reused only while it stays valid this much longer.
constexpr int64_t kReuseMarginSeconds = 900;
// A bulk signature by card accepts a cached session that stays valid this much longer.
constexpr int64_t kCardBulkSessionMarginSeconds = 300;
