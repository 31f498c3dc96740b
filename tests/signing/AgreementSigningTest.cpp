/*
 * Checks which agreement language the stored interface setting gives: "nl", "fr" and "de" give
 * their own, while any other value, an unlisted code, upper case or empty, gives English, and
 * "system" follows LC_ALL.
 */
#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <cstdlib>
#include <mutex>

#include "core/Settings.h"
#include "signing/agreement_signing.h"

namespace {

void storeLanguage(const char* language) {
    // The settings store is shared, so it is written and flushed under its mutex.
    std::lock_guard lock(settingsMutex);
    settingsStore().Write("/user/language", language);
    settingsStore().Flush();
}

struct LanguageCase {
    const char* stored;
    AppLanguage expected;
};

class AgreementLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(AgreementLanguage, FollowsTheInterfaceLanguageWithEnglishForTheRest) {
    storeLanguage(GetParam().stored);
    EXPECT_EQ(currentAppLanguage(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, AgreementLanguage,
                         ::testing::Values(LanguageCase{"nl", AppLanguage::Dutch}, LanguageCase{"fr", AppLanguage::French},
                                           LanguageCase{"de", AppLanguage::German},
                                           LanguageCase{"en", AppLanguage::English},
                                           LanguageCase{"es", AppLanguage::English},
                                           LanguageCase{"DE", AppLanguage::English},
                                           LanguageCase{"", AppLanguage::English}));

TEST(AgreementLanguage, SystemResolvedToGermanGivesGerman) {
    const char* before = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = before != nullptr ? before : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    storeLanguage("system");
    const AppLanguage language = currentAppLanguage();
    // LC_ALL is restored, or removed when it was unset, before the expectations, so later tests
    // run with the earlier environment.
    if (before != nullptr) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    EXPECT_EQ(language, AppLanguage::German);
    EXPECT_STREQ(app_language_code(language), "de");
}

}  // namespace
