/*
 * Encodes bytes to Base64 text and decodes it back, strictly. A decoding table built at compile
 * time maps each byte value to its alphabet value or to one of three markers (invalid, white
 * space, padding), so the decoder needs one lookup per character. The pointer functions write into
 * a buffer that the caller sizes with base64_encoded_size or base64_decoded_capacity. The string
 * overloads allocate that size and shrink the string to the count returned.
 */
#include "backend/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The markers are negative so that they never clash with the alphabet values 0 to 63 in the table.
constexpr int8_t kInvalid = -1;
constexpr int8_t kSpace = -2;
constexpr int8_t kPad = -3;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    table.fill(kInvalid);
    for (int8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[c] = kSpace;
    }
    table['='] = kPad;
    return table;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::size_t base64_encode(char* out, const void* data, std::size_t length) {
    const auto* in = static_cast<const unsigned char*>(data);
    char* start = out;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form one 24-bit group, read as four 6-bit indices, high bits first. Example:
        // "Man" is 0x4D616E, which gives indices 19, 22, 5 and 46, that is "TWFu".
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    const std::size_t rest = length - i;
    if (rest > 0) {
        // The one or two remaining bytes are zero-filled into a group. "M" gives 0x4D0000, indices
        // 19 and 16, hence "TQ==". Two remaining bytes end with a single "=".
        const uint32_t group = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    return static_cast<std::size_t>(out - start);
}

std::optional<std::size_t> base64_decode(void* out, const char* text, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t written = 0;
    uint32_t group = 0;
    std::size_t inGroup = 0;  // characters of the current group of four
    std::size_t padding = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int8_t value = kDecode[static_cast<unsigned char>(text[i])];
        if (value == kSpace) {
            continue;
        }
        if (value == kPad) {
            ++padding;
            continue;
        }
        // An alphabet character after any "=" fails, so padding can only come at the end of the
        // text, apart from white space.
        if (value == kInvalid || padding > 0) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        // Every four characters yield three whole bytes, so the group never holds more than 24
        // bits.
        if (++inGroup == 4) {
            bytes[written++] = static_cast<unsigned char>(group >> 16);
            bytes[written++] = static_cast<unsigned char>(group >> 8);
            bytes[written++] = static_cast<unsigned char>(group);
            group = 0;
            inGroup = 0;
        }
    }
    // A last group of one character holds no whole byte; padding belongs only after two or three.
    if (inGroup == 1 || (padding > 0 && (inGroup == 0 || padding > 4 - inGroup))) {
        // Example: "TWFu=" has padding after a whole group, and "TQ===" has three "=" where at
        // most two fit, so both fail. "TQ=" and "TQ" both pass.
        return std::nullopt;
    }
    // The leftover characters hold 12 or 18 bits. The whole bytes are their high bits, and the low
    // 4 or 2 bits are not written. Example: "TQ" gives group 19 << 6 | 16 = 1232, and 1232 >> 4 =
    // 77, the byte "M".
    if (inGroup == 2) {
        bytes[written++] = static_cast<unsigned char>(group >> 4);
    } else if (inGroup == 3) {
        bytes[written++] = static_cast<unsigned char>(group >> 10);
        bytes[written++] = static_cast<unsigned char>(group >> 2);
    }
    return written;
}

std::string base64_encode(std::string_view bytes) {
    std::string text(base64_encoded_size(bytes.size()), '\0');
    text.resize(base64_encode(text.data(), bytes.data(), bytes.size()));
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // The capacity covers every whole group plus at most two bytes of a partial one. White space
    // only lowers the real count, which resize then applies.
    std::string bytes(base64_decoded_capacity(text.size()), '\0');
    const std::optional<std::size_t> written = base64_decode(bytes.data(), text.data(), text.size());
    if (!written) {
        return std::nullopt;
    }
    bytes.resize(*written);
    return bytes;
}
