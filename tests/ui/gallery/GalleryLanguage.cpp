/*
 * Maps a language code to a wxWidgets language and loads the program's catalogue from the
 * catalogue folder; codes other than nl, fr and de fall back to English.
 */
#include "app/interface_language.h"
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
    wxLocale::AddCatalogLookupPathPrefix(TAVO_CATALOGUE_DIR);
    // For the code "en", loaded() is always false, whatever loadInterfaceLanguage reports.
    catalogueLoaded = loadInterfaceLanguage(locale, wxLanguageOf(code)).catalogueLoaded && code != "en";
}
