#pragma once

// The remote signing service's public web pages that the dialogs link to; fixed in the program.
inline constexpr const char* kPrivacyStatementUrl = "https://www.dovavuzuvuz.example/docs/PrivacyStatement";
inline constexpr const char* kUserConditionsUrl = "https://www.dovavuzuvuz.example/docs/UserConditions";
