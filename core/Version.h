#pragma once

// The program's name and version: the About box, the message boxes' caption, the update check and the
// update prompt all show these.
inline constexpr char kAppName[] = "Tavo App";
inline constexpr char kAppVersion[] = "1.1.16.664";
