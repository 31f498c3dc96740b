/*
 * Zeroes memory with explicit_bzero; null or zero-sized input does nothing.
 */
#include "platform/SecureWipe.h"

#include <string.h>

namespace platform {

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

}  // namespace platform
