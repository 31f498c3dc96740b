/*
 * Zeroes memory with explicit_bzero; null or zero size does nothing.
 */
#include "platform/system/SecureWipe.h"

#include <string.h>

namespace tavo::platform {

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

}  // namespace tavo::platform
