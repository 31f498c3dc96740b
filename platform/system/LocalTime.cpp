/*
 * Wraps localtime_r, which fills the caller's struct rather than a shared static one.
 */
#include "platform/system/LocalTime.h"

#include <time.h>

namespace tavo::platform {

std::tm localTime(std::time_t moment) {
    std::tm result{};
    ::localtime_r(&moment, &result);
    return result;
}

std::optional<std::tm> tryLocalTime(std::time_t moment) {
    std::tm result{};
    // A null return means the moment could not be converted.
    if (::localtime_r(&moment, &result) == nullptr) {
        return std::nullopt;
    }
    return result;
}

}  // namespace tavo::platform
