#include "app/interface_language.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

InterfaceLanguage loadInterfaceLanguage(wxLocale& locale, int language) {
    InterfaceLanguage loaded;
    {
        wxLogNull quiet;  // the toolkit's own warning box would hold up start-up; the caller logs it
        loaded.localeSet = locale.Init(language, wxLOCALE_DONT_LOAD_DEFAULT);
    }
    wxLocale::AddCatalogLookupPathPrefix(".");
    loaded.catalogueLoaded = locale.AddCatalog("internat");
    if (wxTranslations* translations = wxTranslations::Get()) {
        translations->AddStdCatalog();
    }
    return loaded;
}
