#include "app/interface_language.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <locale.h>
#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/MessageLanguage.h"

namespace {

// The regions tried for each interface language, most likely first.
struct LanguageRegions {
    const char* code;
    std::array<const char*, 2> regions;
};
constexpr LanguageRegions kRegions[] = {
    {"en", {"US", "GB"}}, {"nl", {"BE", "NL"}}, {"fr", {"BE", "FR"}}, {"de", {"BE", "DE"}}};

bool localeInstalled(const std::string& name) {
    locale_t probe = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (probe == nullptr) {
        return false;
    }
    freelocale(probe);
    return true;
}

// The user's message locale as the environment names it (the first set of LC_ALL, LC_MESSAGES, LANG):
// the process's own is still C here, as the toolkit leaves setting it to the program.
std::string usersMessageLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// The installed locale for the interface language `code`: the user's own where it is of that language
// (nl_BE.UTF-8 for Dutch on a Belgian desktop), else the first installed one of the language's regions.
// The toolkit's own search by language tries every region it knows, each failed try making glibc's
// next one slower: tens of milliseconds at every start, most where the locale is missing.
std::optional<std::string> installedLocaleFor(const std::string& code) {
    std::vector<std::string> candidates;
    if (const std::string own = usersMessageLocale(); own.rfind(code + "_", 0) == 0) {
        candidates.push_back(own);
    }
    for (const auto& language : kRegions) {
        if (code == language.code) {
            for (const char* region : language.regions) {
                candidates.push_back(code + "_" + region + ".UTF-8");
            }
        }
    }
    for (const auto& name : candidates) {
        if (localeInstalled(name)) {
            return name;
        }
    }
    return std::nullopt;
}

// Without the language's locale: gettext ignores LANGUAGE under C, so GTK's own texts would stay English.
constexpr const char* kFallbackLocale = "C.UTF-8";

}  // namespace

InterfaceLanguage loadInterfaceLanguage(wxLocale& locale, int language) {
    InterfaceLanguage loaded;
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
    const wxString code = info != nullptr ? info->CanonicalName.Left(2) : wxString("en");
    const wxString name = info != nullptr ? info->Description : code;
    tavo::platform::setMessageLanguage(code.utf8_string());
    if (const std::optional<std::string> installed = installedLocaleFor(code.utf8_string())) {
        wxLogNull quiet;  // the toolkit's own warning box would hold up start-up; the caller logs it
        loaded.localeSet = locale.Init(name, code, *installed, false);
    } else {
        // Not through the toolkit: it takes C.UTF-8 for English and looks for an English locale.
        std::setlocale(LC_ALL, kFallbackLocale);
        wxTranslations::Set(new wxTranslations);
    }
    wxTranslations* translations = wxTranslations::Get();
    translations->SetLanguage(code);  // the toolkit takes it from the locale set
    wxLocale::AddCatalogLookupPathPrefix(".");
    loaded.catalogueLoaded = translations->AddCatalog("internat");
    translations->AddStdCatalog();
    return loaded;
}
