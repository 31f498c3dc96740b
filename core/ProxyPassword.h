#pragma once

#include <string>

// The proxy text with its password (all from the user name's ":" to the last "@") replaced by "***",
// for messages and log lines.
std::string maskProxyPassword(const std::string& proxy);

// A text that may quote a proxy address somewhere (a line of the settings file in a complaint about
// it), with the password masked as maskProxyPassword does: the address is taken to begin at a word,
// after its quotes and an "entry=" in front of it, and the first word whose user name a ":" and more
// follow is masked up to the text's last "@".
std::string maskProxyPasswordIn(const std::string& text);
