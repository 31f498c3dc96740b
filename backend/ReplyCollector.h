#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of one reply, refused once they would pass a size limit. A length the reply announces
// sizes the text once: a large reply then costs its own size, not the growth steps of an appended text.
class ReplyCollector {
public:
    explicit ReplyCollector(std::size_t limit) : limit_(limit) {}

    // The length the reply announced (negative: none). False, and the reply refused, when it is over
    // the limit: nothing of it needs to be received.
    bool announce(int64_t length);
    // Appends `size` bytes; false, and the reply refused, when they would take it past the limit.
    bool append(char* data, std::size_t size);

    bool refused() const { return refused_; }
    std::string& body() { return body_; }

private:
    std::size_t limit_;
    std::string body_;
    bool refused_ = false;
};
