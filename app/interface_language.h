#pragma once

class wxLocale;

// The interface language set up as start-up does it.
struct InterfaceLanguage {
    bool localeSet = false;        // the system has a locale for the language
    bool catalogueLoaded = false;  // the program's catalogue "internat" was found
};

// Initialises `locale` for the toolkit language identifier `language` and loads the catalogue
// "internat" (looked up under the working directory too) and the toolkit's own catalogue for its stock
// buttons and choosers, where installed, and has GTK's own texts follow the language. A system
// without that locale still gets the translations.
InterfaceLanguage loadInterfaceLanguage(wxLocale& locale, int language);
