#pragma once

#include <cstddef>
#include <string>

// The copy of a JSON body that may go to the log: the values of the members that carry personal data,
// certificates, agreement bytes, the QR code or a session identifier become "redacted" (keys matched in
// any case, at any depth). Works on the raw text, so a body that is not valid JSON is still logged; when
// a value of such a member cannot be delimited, or anything fails, the whole result is
// {"logPayload":"redacted"}. Never throws.
std::string redactLogPayload(const std::string& body);

// Replaces, in place, the value of every member named key. False when such a member's value cannot be
// delimited (the text may then be partly redacted and must not be logged).
bool redactJsonKey(std::string& text, const std::string& key);

// Index of the last character of the JSON value that begins at start, or npos when no complete value
// begins there.
size_t findJsonValueEnd(const std::string& text, size_t start);
