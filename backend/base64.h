#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Base64 with the RFC 4648 alphabet and "=" padding, as the service sends byte values (certificates,
// signatures, documents) inside JSON.

// Characters that encoding `length` bytes writes: 4 for every 3 bytes started.
constexpr std::size_t base64_encoded_size(std::size_t length) { return 4 * ((length + 2) / 3); }

// Bytes that decoding `length` characters may write at most.
constexpr std::size_t base64_decoded_capacity(std::size_t length) { return 3 * (length / 4) + 2; }

// Writes base64_encoded_size(length) characters to out (no terminating NUL) and returns their count.
std::size_t base64_encode(char* out, const void* data, std::size_t length);

// Decodes text into out (room for base64_decoded_capacity(length) bytes) and returns the bytes
// written. White space is skipped and the padding may be left out. Fails (nullopt) on any other
// character outside the alphabet, on anything but padding after the first "=", on padding where none
// belongs, and on a dangling single character: a damaged value must never decode to a shorter one.
std::optional<std::size_t> base64_decode(void* out, const char* text, std::size_t length);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
