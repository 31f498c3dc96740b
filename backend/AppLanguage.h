#pragma once

#include <cstdint>

// The language of the subscriber agreement documents.
enum class AppLanguage : int32_t { English = 0, Dutch = 1, French = 2, German = 3 };

// The language's code on the wire: "nl", "fr", "de", and "en" for English and any other value.
constexpr const char* app_language_code(AppLanguage language) {
    switch (language) {
        case AppLanguage::Dutch:
            return "nl";
        case AppLanguage::French:
            return "fr";
        case AppLanguage::German:
            return "de";
        default:
            return "en";
    }
}
