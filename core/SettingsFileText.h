#pragma once

#include <string>
#include <string_view>

// The text of the settings file. Reading never fails and keeps every character it can decode: a
// byte-order mark of UTF-32 or UTF-16 (either byte order) gives that encoding, whose undecodable units (a
// lone surrogate, a value above U+10FFFF, a cut last unit) become U+FFFD; anything else is read as strict
// UTF-8 (RFC 3629), each byte that is not part of a UTF-8 sequence as Latin-1. Marks repeated at the start
// are dropped with the first.
std::wstring decodeSettingsText(std::string_view bytes);

// Strict UTF-8, which decodeSettingsText gives back unchanged: anything that is not a Unicode scalar
// value (a surrogate, a value above U+10FFFF) becomes U+FFFD.
std::string encodeSettingsText(std::wstring_view text);
