// The language setting picks the catalogue as start-up loads it: from the build folder through the
// "." lookup prefix, and from the installed program's prefix.
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stockitem.h>
#include <wx/stdpaths.h>

#include <filesystem>

#include "app/interface_language.h"
#include "core/Settings.h"
#include "tests/resources/PoCatalogue.h"
#include "tests/support/TestHome.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

// The language setting as the language menu stores it, removed again at the end of the test.
class StoredLanguage {
public:
    explicit StoredLanguage(const wxString& value) { write([&](wxFileConfig& store) { store.Write("language", value); }); }
    ~StoredLanguage() { write([](wxFileConfig& store) { store.DeleteEntry("language"); }); }
    StoredLanguage(const StoredLanguage&) = delete;
    StoredLanguage& operator=(const StoredLanguage&) = delete;

private:
    template <typename Change>
    static void write(Change change) {
        ensureSettings();
        std::lock_guard lock(settingsMutex);
        auto& store = settingsStore();
        store.SetPath("/user");
        change(store);
        store.Flush();
    }
};

class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

// The interface language and catalogue as start-up sets them up, from the stored language setting.
struct StartupLocale {
    wxLocale locale;
    bool catalogueLoaded = loadInterfaceLanguage(locale, getWxLanguage()).catalogueLoaded;
};

struct LanguageCase {
    const char* setting;
    int wxLanguage;
    const char* done;
    const char* stockCancel;  // the toolkit's own catalogue
    const char* gtkYes;       // GTK's own, as its message boxes and stock buttons show it
    const char* gtkCancel;
};

class CatalogueGuiTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(CatalogueGuiTest, LanguageSettingPicksTheCatalogueOfTheBuildFolder) {
    const auto& c = GetParam();
    StoredLanguage stored(c.setting);
    ASSERT_EQ(getWxLanguage(), c.wxLanguage);

    WorkingDirectory inBuild(TAVO_BUILD_DIR);
    StartupLocale startup;
    if (c.wxLanguage != wxLANGUAGE_ENGLISH) {
        EXPECT_TRUE(startup.catalogueLoaded);
    }
    EXPECT_EQ(wxGetTranslation("Done", "internat"), wxString::FromUTF8(c.done));
    EXPECT_EQ(wxGetStockLabel(wxID_CANCEL, wxSTOCK_NOFLAGS), wxString::FromUTF8(c.stockCancel));
    // The locale of the language is not installed here: GTK's texts follow all the same.
    EXPECT_STREQ(g_dgettext("gtk30", "_Yes"), c.gtkYes);
    EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), c.gtkCancel);
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogueGuiTest,
                         ::testing::Values(LanguageCase{"nl", wxLANGUAGE_DUTCH, "Klaar", "Annuleer", "_Ja", "_Annuleren"},
                                           LanguageCase{"fr", wxLANGUAGE_FRENCH, "Terminé", "Annuler", "_Oui", "A_nnuler"},
                                           LanguageCase{"de", wxLANGUAGE_GERMAN, "Fertig", "Abbrechen", "_Ja", "_Abbrechen"},
                                           LanguageCase{"en", wxLANGUAGE_ENGLISH, "Done", "Cancel", "_Yes", "_Cancel"}),
                         [](const auto& info) { return std::string(info.param.setting); });

class InstallPrefix {
public:
    explicit InstallPrefix(const fs::path& prefix) : previous_(wxStandardPaths::Get().GetInstallPrefix()) {
        wxStandardPaths::Get().SetInstallPrefix(prefix.string());
    }
    ~InstallPrefix() { wxStandardPaths::Get().SetInstallPrefix(previous_); }
    InstallPrefix(const InstallPrefix&) = delete;
    InstallPrefix& operator=(const InstallPrefix&) = delete;

private:
    wxString previous_;
};

TEST(CatalogueInstallGuiTest, InstalledProgramFindsItsCataloguesUnderItsPrefix) {
    const fs::path prefix = testHome() / "prefix";
    std::string output;
    ASSERT_EQ(runCommand(std::string(TAVO_CMAKE) + " --install " TAVO_BUILD_DIR " --prefix " + prefix.string(), &output),
              0)
        << output;
    for (const auto& lang : catalogueLanguages()) {
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/locale" / lang / "LC_MESSAGES/internat.mo")) << lang;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/applications/tavoapp.desktop"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/48x48/apps/tavoapp.png"));

    // Away from the build folder, only the prefix (which the toolkit takes from the program's
    // <prefix>/bin location) leads to the catalogue.
    const fs::path elsewhere = testHome() / "elsewhere";
    fs::create_directories(elsewhere);
    WorkingDirectory away(elsewhere);
    InstallPrefix installed(prefix);
    StoredLanguage stored("de");
    StartupLocale startup;
    EXPECT_TRUE(startup.catalogueLoaded);
    EXPECT_EQ(wxGetTranslation("Done", "internat"), "Fertig");
}

}  // namespace
}  // namespace tavo::test
