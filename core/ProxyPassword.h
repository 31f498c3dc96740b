#pragma once

#include <string>

// The proxy text with its password (all from the user name's ":" to the last "@") replaced by "***",
// for messages and log lines.
std::string maskProxyPassword(const std::string& proxy);

// A text that may quote a proxy address (a line of the settings file in the toolkit's complaint about
// it), with the password of the first quoted address masked: from its user name's ":" to the last "@"
// of the quoted text, or to the quoted text's end where no "@" follows, whatever stands between. The
// toolkit's own "file '<path>', line N: " before the quote stays.
std::string maskProxyPasswordIn(const std::string& text);
