/*
 * Turns the settings file's bytes into wide text and back. decodeSettingsText picks UTF-32 or
 * UTF-16 from a leading byte-order mark and strips any further leading marks. Bytes with no wide
 * mark go through a UTF-8 decoder that falls back to Latin-1 byte by byte. encodeSettingsText
 * writes strict UTF-8 and adds no mark of its own. The decoders and the encoder share
 * isScalarValue, so anything outside the scalar values becomes U+FFFD on either side.
 */
#include "core/SettingsFileText.h"

#include <cstdint>

// Decoded values up to U+10FFFF are each stored as one wide character, so the build stops where
// wchar_t has only two bytes.
static_assert(sizeof(wchar_t) == 4, "a wide character holds any code point");

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr wchar_t kByteOrderMark = 0xFEFF;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Unicode scalar values are 0 to U+10FFFF, without the surrogate range U+D800 to U+DFFF.
bool isScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void appendScalar(std::wstring& text, uint32_t c) {
    text.push_back(isScalarValue(c) ? static_cast<wchar_t>(c) : kReplacement);
}

// One code unit of `width` bytes at `at`.
uint32_t unitAt(std::string_view bytes, size_t at, size_t width, bool bigEndian) {
    uint32_t unit = 0;
    for (size_t i = 0; i < width; ++i) {
        // Big-endian takes the bytes in order and little-endian from the last one: FF FE read as a
        // two-byte little-endian unit gives 0xFEFF.
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : width - 1 - i)]);
        unit = unit << 8 | byte;
    }
    return unit;
}

std::wstring decodeUtf32(std::string_view bytes, bool bigEndian) {
    std::wstring text;
    text.reserve(bytes.size() / 4 + 1);
    // Only whole four-byte units are decoded. A 6-byte input gives one character, then one U+FFFD
    // from the check below.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        appendScalar(text, unitAt(bytes, at, 4, bigEndian));
    }
    if (bytes.size() % 4 != 0) {
        text.push_back(kReplacement);
    }
    return text;
}

std::wstring decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::wstring text;
    text.reserve(bytes.size() / 2 + 1);
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        uint32_t c = unitAt(bytes, at, 2, bigEndian);
        at += 2;
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. A high surrogate with no low one after it stays alone.
        if (c >= 0xD800 && c <= 0xDBFF && at + 2 <= bytes.size()) {
            const uint32_t low = unitAt(bytes, at, 2, bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        appendScalar(text, c);  // a surrogate left alone is not a scalar value
    }
    if (bytes.size() % 2 != 0) {
        text.push_back(kReplacement);
    }
    return text;
}

// The length of the strict UTF-8 sequence at `at`, 0 when there is none: no overlong forms, no
// surrogates, nothing above U+10FFFF.
size_t utf8SequenceLength(std::string_view bytes, size_t at) {
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(at);
    size_t more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only start overlong two-byte forms, and F5 to FF could only start values
    // above U+10FFFF, so these leads fall to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        // The second byte's range is narrowed: after E0 it must be at least A0 (no overlong form),
        // and after ED at most 9F (no surrogate).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        // After F0 the second byte must be at least 90 (no overlong form), and after F4 at most 8F
        // (nothing above U+10FFFF).
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Too few bytes after the lead (a lone E0 at the end, for example) means there is no sequence;
    // this check also keeps the reads below inside the view.
    if (bytes.size() - at <= more || byteAt(at + 1) < low || byteAt(at + 1) > high) {
        return 0;
    }
    for (size_t k = 2; k <= more; ++k) {
        if (byteAt(at + k) < 0x80 || byteAt(at + k) > 0xBF) {
            return 0;
        }
    }
    return more + 1;
}

// Each strict UTF-8 sequence as its character, each byte outside one as the Latin-1 character of that
// value: a few bytes of another encoding cost no valid value its characters, and every byte is kept.
std::wstring decodeUtf8OrLatin1(std::string_view bytes) {
    static constexpr unsigned char kLeadMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::wstring text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, at);
        uint32_t c = static_cast<unsigned char>(bytes[at]);
        if (length != 0) {
            // The lead keeps only its payload bits, and each continuation byte adds six more: C3
            // A9 gives (0xC3 & 0x1F) << 6 | 0x29 = 0xE9.
            c &= kLeadMasks[length];
            for (size_t k = 1; k < length; ++k) {
                c = c << 6 | (static_cast<unsigned char>(bytes[at + k]) & 0x3F);
            }
        }
        // With no sequence, c is still the raw byte and so its Latin-1 character: E9 followed by
        // 78 is no sequence, so it gives U+00E9 and 78 is read next.
        text.push_back(static_cast<wchar_t>(c));
        at += length == 0 ? 1 : length;
    }
    return text;
}

std::wstring withoutLeadingMarks(std::wstring text) {
    const size_t first = text.find_first_not_of(kByteOrderMark);
    // A text made only of marks becomes empty.
    text.erase(0, first == std::wstring::npos ? text.size() : first);
    return text;
}

}  // namespace

std::wstring decodeSettingsText(std::string_view bytes) {
    // UTF-32's little-endian mark begins like UTF-16's, so it is looked for first.
    struct Wide {
        std::string_view mark;
        bool utf32;
        bool bigEndian;
    };
    static constexpr Wide kWideMarks[] = {{std::string_view("\xFF\xFE\0\0", 4), true, false},
                                          {std::string_view("\0\0\xFE\xFF", 4), true, true},
                                          {"\xFF\xFE", false, false},
                                          {"\xFE\xFF", false, true}};
    for (const Wide& wide : kWideMarks) {
        if (bytes.substr(0, wide.mark.size()) == wide.mark) {
            bytes.remove_prefix(wide.mark.size());
            return withoutLeadingMarks(wide.utf32 ? decodeUtf32(bytes, wide.bigEndian)
                                                  : decodeUtf16(bytes, wide.bigEndian));
        }
    }
    // Every leading UTF-8 mark is dropped here, before decoding; the wide paths drop theirs after
    // decoding instead.
    while (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        bytes.remove_prefix(kUtf8Mark.size());
    }
    return decodeUtf8OrLatin1(bytes);
}

std::string encodeSettingsText(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t wide : text) {
        const uint32_t c = isScalarValue(static_cast<uint32_t>(wide)) ? static_cast<uint32_t>(wide) : kReplacement;
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | c >> 6));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | c >> 12));
            bytes.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | c >> 18));
            bytes.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return bytes;
}
