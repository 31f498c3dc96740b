/*
 * Collects one reply's bytes under a size limit; once refused, every later announce or append call
 * answers false.
 */
#include "backend/ReplyCollector.h"

#include "backend/HttpTransport.h"

bool ReplyCollector::announce(int64_t length) {
    if (length < 0) {
        return !refused_;
    }
    if (static_cast<uint64_t>(length) > limit_) {
        refused_ = true;
        return false;
    }
    body_.reserve(static_cast<std::size_t>(length));
    return !refused_;
}

bool ReplyCollector::append(char* data, std::size_t size) {
    // Room left, not body_.size() + size, so a huge size cannot overflow the sum.
    if (refused_ || size > limit_ - body_.size()) {
        refused_ = true;
        return false;
    }
    http_write_callback(data, 1, size, &body_);
    return true;
}
