/*
 * Converts a moment to local calendar fields; on failure they stay zero.
 */
#include "platform/LocalTime.h"

#include <time.h>

namespace platform {

std::tm localTime(std::time_t moment) {
    std::tm result{};
    ::localtime_r(&moment, &result);
    return result;
}

}  // namespace platform
