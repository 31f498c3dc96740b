/*
 * Builds the DER structures that a signature needs from raw token output. One is a DigestInfo
 * chosen by the digest's length, with the digest appended. The other is an ECDSA signature
 * SEQUENCE made from the two equal halves of a raw r || s value. On the ECDSA path each half goes
 * through toDerIntegerBytes, and appendLength writes the length of each INTEGER and of the outer
 * SEQUENCE. Bad input gives an empty string.
 */
#include "card/signature_encoding.h"

#include <initializer_list>

#include "core/FileLogger.h"

namespace {

using namespace std::string_view_literals;

// DigestInfo prefixes of RFC 8017, section 9.2, note 1.
constexpr auto kSha1Prefix = "\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14"sv;
constexpr auto kSha256Prefix = "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20"sv;
constexpr auto kSha384Prefix = "\x30\x41\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02\x05\x00\x04\x30"sv;
constexpr auto kSha512Prefix = "\x30\x51\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x03\x05\x00\x04\x40"sv;

// Below 128 the length is one byte. From 128 to 255 it is 0x81 and one byte (200 gives 81 C8).
// Larger lengths take 0x82 and two big-endian bytes (300 gives 82 01 2C).
void appendLength(std::string& out, size_t length) {
    if (length < 0x80) {
        out += static_cast<char>(length);
    } else if (length < 0x100) {
        out += '\x81';
        out += static_cast<char>(length);
    } else {
        out += '\x82';
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
    }
}

}  // namespace

std::string makeDigestInfo(std::string_view hash) {
    std::string_view prefix;
    // The digest's length alone picks the prefix, and the digest is appended to it unchanged.
    switch (hash.size()) {
        case 20:
            prefix = kSha1Prefix;
            break;
        case 32:
            prefix = kSha256Prefix;
            break;
        case 48:
            prefix = kSha384Prefix;
            break;
        case 64:
            prefix = kSha512Prefix;
            break;
        default:
            FileLogger::log("makeDigestInfo: unsupported hash size " + std::to_string(hash.size()), LogLevel::ERROR);
            return {};
    }
    std::string info(prefix);
    info.append(hash);
    return info;
}

std::string toDerIntegerBytes(std::string_view bytes) {
    // Leading zero bytes are dropped to keep the encoding minimal. An all-zero or empty input
    // becomes the single byte 00, the encoding of zero.
    size_t first = bytes.find_first_not_of('\0');
    if (first == std::string_view::npos) {
        return std::string(1, '\0');
    }
    std::string content;
    // A set top bit would read as a negative number, so a zero byte goes in front: 80 01 becomes
    // 00 80 01, while 7F 01 stays as it is.
    if ((static_cast<unsigned char>(bytes[first]) & 0x80) != 0) {
        content += '\0';
    }
    content.append(bytes.substr(first));
    return content;
}

std::string ecdsaRawToDer(std::string_view raw) {
    if (raw.empty() || raw.size() % 2 != 0) {
        return {};
    }
    // The first half is r and the second is s, so a 64-byte value gives 32 bytes each.
    const size_t half = raw.size() / 2;
    std::string body;
    for (std::string_view part : {raw.substr(0, half), raw.substr(half)}) {
        const std::string integer = toDerIntegerBytes(part);
        body += '\x02';
        appendLength(body, integer.size());
        body += integer;
    }
    // The outer length covers both integers with their tags and lengths. For example, 32-byte r
    // and s that need no added zero make 2 × 34 = 68 body bytes, so the result begins 30 44.
    std::string der(1, '\x30');
    appendLength(der, body.size());
    der += body;
    return der;
}
