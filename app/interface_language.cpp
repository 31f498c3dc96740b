#include "app/interface_language.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <array>
#include <clocale>
#include <locale.h>
#include <string>
#include <vector>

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

// The locale to set for the interface language `code`: the user's own where it is of that language
// (nl_BE.UTF-8 for Dutch on a Belgian desktop), else the first installed one of the language's regions.
// The toolkit's own search by language tries every region it knows, each failed try making glibc's
// next one slower: tens of milliseconds at every start, most where the locale is missing.
std::string localeNameFor(const std::string& code) {
    std::vector<std::string> candidates;
    if (const char* current = std::setlocale(LC_MESSAGES, nullptr)) {
        const std::string own = current;
        if (own.rfind(code + "_", 0) == 0) {
            candidates.push_back(own);
        }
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
    // None installed: setting it fails as the toolkit's search would, and the translations still load.
    return candidates.empty() ? code : candidates.front();
}

}  // namespace

InterfaceLanguage loadInterfaceLanguage(wxLocale& locale, int language) {
    InterfaceLanguage loaded;
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
    const wxString code = info != nullptr ? info->CanonicalName.Left(2) : wxString("en");
    const wxString name = info != nullptr ? info->Description : code;
    {
        wxLogNull quiet;  // the toolkit's own warning box would hold up start-up; the caller logs it
        loaded.localeSet = locale.Init(name, code, localeNameFor(code.utf8_string()), false);
    }
    wxLocale::AddCatalogLookupPathPrefix(".");
    loaded.catalogueLoaded = locale.AddCatalog("internat");
    if (wxTranslations* translations = wxTranslations::Get()) {
        translations->AddStdCatalog();
    }
    return loaded;
}
