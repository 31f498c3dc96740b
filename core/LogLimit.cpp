#include "core/LogLimit.h"

#include <cctype>

#include "core/Redaction.h"

namespace {

// Room for "... (" and " more bytes)" around a count of up to 20 digits.
constexpr std::size_t kOmissionRoom = 40;

// The length of the logger's escape (\n, \r, \t, \0, \xHH) that begins at `at`, or 0.
std::size_t escapeLength(std::string_view text, std::size_t at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
        return 0;
    }
    const char kind = text[at + 1];
    if (kind == 'n' || kind == 'r' || kind == 't' || kind == '0') {
        return 2;
    }
    const auto hex = [&](std::size_t i) {
        return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));
    };
    return kind == 'x' && hex(at + 2) && hex(at + 3) ? 4 : 0;
}

// The cut moved back to the start of the escape or the UTF-8 character it falls in; the two escapes of
// an escaped C1 control (\xC2\x85) stay together. A backslash of the text that only looks like an
// escape moves the cut a few bytes early, no more.
std::size_t cutBoundary(std::string_view text, std::size_t cut) {
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        if (cut - back + escapeLength(text, cut - back) > cut) {
            cut -= back;
            break;
        }
    }
    const std::string_view after = text.substr(cut);
    if (cut >= 4 && text.substr(cut - 4, 4) == "\\xC2" && (after.starts_with("\\x8") || after.starts_with("\\x9"))) {
        return cut - 4;
    }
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
    const std::size_t cut = cutBoundary(message, kMaxLogMessageBytes - kOmissionRoom);
    return withOmission({}, message.substr(0, cut), message.size() - cut);
}

std::string redactedBodyLogMessage(std::string_view label, const std::string& body) {
    const std::size_t room = kMaxLogMessageBytes - label.size();
    const RedactedHead head = redactLogPayloadHead(body, room);
    if (head.fullSize <= room) {
        return withOmission(label, head.text, 0);
    }
    const std::size_t cut = cutBoundary(head.text, room - kOmissionRoom);
    return withOmission(label, std::string_view(head.text).substr(0, cut), head.fullSize - cut);
}
