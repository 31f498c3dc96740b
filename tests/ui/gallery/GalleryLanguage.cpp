#include <wx/log.h>

#include "tests/ui/gallery/DialogGallery.h"

namespace {

int wxLanguageOf(const std::string& code) {
    if (code == "nl") return wxLANGUAGE_DUTCH;
    if (code == "fr") return wxLANGUAGE_FRENCH;
    if (code == "de") return wxLANGUAGE_GERMAN;
    return wxLANGUAGE_ENGLISH;
}

}  // namespace

GalleryLanguage::GalleryLanguage(const std::string& code) {
    {
        wxLogNull quiet;  // a machine without that system locale still loads the catalogue
        locale.Init(wxLanguageOf(code), wxLOCALE_DONT_LOAD_DEFAULT);
    }
    wxLocale::AddCatalogLookupPathPrefix(TAVO_CATALOGUE_DIR);
    catalogueLoaded = code != "en" && locale.AddCatalog("internat");
}
