#pragma once

#include <string>
#include <vector>

namespace tavo::platform {

// Makes the toolkit's own texts (GTK's stock buttons, its message boxes and file chooser) follow the
// interface language `code` ("nl"), also where no locale of that language is installed: GTK translates
// them through gettext, which takes LANGUAGE before the locale's own language (under any locale but C).
void setMessageLanguage(const std::string& code);

// The environment as the user gave it to the process, for the programs it starts (the desktop's
// handlers): the interface language of this program is not theirs.
std::vector<std::string> userEnvironment();

}  // namespace tavo::platform
