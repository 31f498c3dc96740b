#pragma once

// The redaction as it was before it became one pass: one scan of the whole text per key, in the
// table's order. Kept as the reference that the one-pass redaction must agree with.

#include <array>
#include <string>

namespace tavo::test::reference {

inline const std::array<const char*, 19> kRedactedKeys = {
    "firstName", "lastName", "first_name", "last_name", "rrnr", "rrn", "nationalNumber", "national_number",
    "authenticationCertificate", "signingCertificate", "certificateRaw", "certificateChain", "bytes", "qrCode",
    // The service's bearer identifiers: whoever reads them can act in the user's session.
    "sessionId", "authSessionId", "pollSessionId", "consentSessionId", "onboardingSessionId"};

inline const char kReplacement[] = "\"redacted\"";
inline const char kFallback[] = "{\"logPayload\":\"redacted\"}";

inline bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII lowering on the byte value: never negative, and the same in every process locale.
inline char lowerByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
}

inline std::string lowered(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        c = lowerByte(c);
    }
    return result;
}

// The next occurrence of needle (lower case, starting with a quote) at or after from, in any case.
inline size_t findCaseless(const std::string& text, const std::string& needle, size_t from) {
    for (size_t at = text.find('"', from); at != std::string::npos; at = text.find('"', at + 1)) {
        if (text.size() - at < needle.size()) {
            return std::string::npos;
        }
        size_t i = 1;
        while (i < needle.size() && lowerByte(text[at + i]) == needle[i]) {
            ++i;
        }
        if (i == needle.size()) {
            return at;
        }
    }
    return std::string::npos;
}

inline size_t skipSpace(const std::string& text, size_t at) {
    while (at < text.size() && isJsonSpace(text[at])) {
        ++at;
    }
    return at;
}

// The closing quote of the string whose opening quote is at quote; a backslash escapes the next byte.
inline size_t findStringEnd(const std::string& text, size_t quote) {
    for (size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return std::string::npos;
}

// The matching close of the container opening at start; only its own kind of bracket is counted.
inline size_t findContainerEnd(const std::string& text, size_t start, char open, char close) {
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = findStringEnd(text, i);
            if (i == std::string::npos) {
                return std::string::npos;
            }
        } else if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 1) {
                return i;
            }
            --depth;
        }
    }
    return std::string::npos;
}

inline size_t findJsonValueEnd(const std::string& text, size_t start) {
    if (start >= text.size()) {
        return std::string::npos;
    }
    switch (text[start]) {
        case '"':
            return findStringEnd(text, start);
        case '[':
            return findContainerEnd(text, start, '[', ']');
        case '{':
            return findContainerEnd(text, start, '{', '}');
        default:
            break;
    }
    // A number, true, false, null or something malformed: up to the next delimiter.
    const size_t delimiter = text.find_first_of(",}]", start);
    if (delimiter == start) {
        return std::string::npos;
    }
    return delimiter == std::string::npos ? text.size() - 1 : delimiter - 1;
}

inline bool redactJsonKey(std::string& text, const std::string& key) {
    const std::string needle = "\"" + lowered(key) + "\"";
    // Built piece by piece: replacing in place would move the rest of a large body at every value.
    std::string result;
    size_t copied = 0;
    size_t position = 0;
    while (position < text.size()) {
        const size_t found = findCaseless(text, needle, position);
        if (found == std::string::npos) {
            break;
        }
        const size_t after = found + needle.size();
        const size_t colon = skipSpace(text, after);
        if (colon >= text.size() || text[colon] != ':') {
            position = after;  // a string value that equals the key, not a member name
            continue;
        }
        const size_t start = skipSpace(text, colon + 1);
        const size_t end = findJsonValueEnd(text, start);
        if (end == std::string::npos) {
            return false;
        }
        if (copied == 0) {
            result.reserve(text.size());
        }
        result.append(text, copied, start - copied);
        result += kReplacement;
        copied = end + 1;
        position = end + 1;
    }
    if (copied > 0) {
        result.append(text, copied);
        text = std::move(result);
    }
    return true;
}

inline std::string redactLogPayload(const std::string& body) {
    try {
        std::string text = body;
        for (const char* key : kRedactedKeys) {
            if (!redactJsonKey(text, key)) {
                return kFallback;
            }
        }
        return text;
    } catch (...) {
        return kFallback;
    }
}

}  // namespace tavo::test::reference
