#pragma once

#include <cstddef>
#include <string>

// The copy of a JSON body that may go to the log: the values of the members that carry personal data,
// certificates, agreement bytes, the QR code or a session identifier become "redacted" (names matched
// in any case and after decoding their escapes, at any depth). Works on the raw text in one pass, so a
// body that is not valid JSON is still logged; when a value of such a member cannot be delimited, or
// anything fails, the whole result is {"logPayload":"redacted"}. Never throws.
std::string redactLogPayload(const std::string& body);

// The first maxBytes bytes of redactLogPayload(body) and the length of the whole of it. The whole body
// is redacted, so nothing of a value leaks where the copy is cut; the rest of the copy is never built.
struct RedactedHead {
    std::string text;
    size_t fullSize = 0;
};
RedactedHead redactLogPayloadHead(const std::string& body, size_t maxBytes);

// Index of the last character of the JSON value that begins at start, or npos when no complete value
// begins there.
size_t findJsonValueEnd(const std::string& text, size_t start);
