#pragma once

#include <wx/dialog.h>
#include <wx/intl.h>

#include <functional>
#include <string>
#include <vector>

// One dialog of the program with sample content.
struct GalleryEntry {
    std::string name;
    std::function<wxDialog*()> make;
    // Dialogs that build their controls only when shown modally.
    bool modal = false;
};

// Every dialog of the program; add new dialogs in DialogGallery.cpp.
std::vector<GalleryEntry> galleryEntries();

// The untranslated label of a control that a second picture of the dialog shows with the focus, so that
// its focus ring can be seen where the dialog opens with the focus elsewhere (one of each kind of
// control per dialog family); empty for the other dialogs. For a link inside a sentence: the sentence,
// its link marked as in the catalogue.
std::string galleryFocusedControl(const std::string& entryName);

// The interface language "nl", "fr", "de" or "en" with the program's catalogue from the build folder,
// while it lives.
class GalleryLanguage {
public:
    explicit GalleryLanguage(const std::string& code);
    GalleryLanguage(const GalleryLanguage&) = delete;
    GalleryLanguage& operator=(const GalleryLanguage&) = delete;

    // Whether the catalogue of a language other than English was loaded.
    bool loaded() const { return catalogueLoaded; }

private:
    wxLocale locale;
    bool catalogueLoaded = false;
};

// The languages of the program, English first.
inline const std::vector<std::string> kGalleryLanguages = {"en", "nl", "fr", "de"};
