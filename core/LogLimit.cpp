#include "core/LogLimit.h"

#include "core/Redaction.h"

namespace {

// Room for "... (" and " more bytes)" around a count of up to 20 digits.
constexpr std::size_t kOmissionRoom = 40;

// The cut moved back to the start of the UTF-8 character it falls in.
std::size_t characterBoundary(std::string_view text, std::size_t cut) {
    for (int step = 0; step < 3 && cut > 0 && cut < text.size() && (text[cut] & 0xC0) == 0x80; ++step) {
        --cut;
    }
    return cut;
}

std::string withOmission(std::string_view label, std::string_view head, std::size_t omitted) {
    std::string message;
    message.reserve(label.size() + head.size() + kOmissionRoom);
    message.append(label).append(head);
    if (omitted != 0) {
        message.append("... (").append(std::to_string(omitted)).append(" more bytes)");
    }
    return message;
}

}  // namespace

std::string limitLogMessage(std::string_view message) {
    if (message.size() <= kMaxLogMessageBytes) {
        return std::string(message);
    }
    const std::size_t cut = characterBoundary(message, kMaxLogMessageBytes - kOmissionRoom);
    return withOmission({}, message.substr(0, cut), message.size() - cut);
}

std::string redactedBodyLogMessage(std::string_view label, const std::string& body) {
    const std::size_t room = kMaxLogMessageBytes - label.size();
    const RedactedHead head = redactLogPayloadHead(body, room);
    if (head.fullSize <= room) {
        return withOmission(label, head.text, 0);
    }
    const std::size_t cut = characterBoundary(head.text, room - kOmissionRoom);
    return withOmission(label, std::string_view(head.text).substr(0, cut), head.fullSize - cut);
}
