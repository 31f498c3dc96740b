// The process locale that the interface language sets, against locales compiled for the test into a
// folder of its own (LOCPATH), so the system's own set does not matter.
#include <gtest/gtest.h>
#include <wx/intl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/interface_language.h"

namespace {

namespace fs = std::filesystem;

class InterfaceLanguageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("tavo-locales-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        for (const char* name : {"nl_BE", "nl_NL", "en_GB"}) {
            const std::string command = "localedef --no-archive -i " + std::string(name) + " -f UTF-8 '" +
                                        (folder_ / (std::string(name) + ".UTF-8")).string() + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << "localedef (Debian's locales package) made no " << name;
        }
        // LOCPATH hides the system's own locales, C.UTF-8 among them.
        fs::create_directory_symlink("/usr/lib/locale/C.utf8", folder_ / "C.utf8");
        ::setenv("LOCPATH", folder_.c_str(), 1);
        for (const char* variable : kLocaleVariables) {
            if (const char* value = std::getenv(variable)) {
                saved_.emplace_back(variable, value);
            }
            ::unsetenv(variable);
        }
    }
    static void TearDownTestSuite() {
        ::unsetenv("LOCPATH");
        ::unsetenv("LC_MESSAGES");
        for (const auto& [variable, value] : saved_) {
            ::setenv(variable.c_str(), value.c_str(), 1);
        }
        std::setlocale(LC_ALL, "C.UTF-8");
        fs::remove_all(folder_);
    }

    static constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    static inline fs::path folder_;
    static inline std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(InterfaceLanguageTest, TheUsersOwnRegionFirstThenTheLanguagesInstalledOne) {
    struct Case {
        const char* users;  // the desktop's message locale (LC_MESSAGES); the process's own is C
        int language;
        const char* set;  // the message locale while the interface language is loaded
        bool localeSet;
    };
    const Case cases[] = {
        {"C.UTF-8", wxLANGUAGE_DUTCH, "nl_BE.UTF-8", true},
        {"nl_NL.UTF-8", wxLANGUAGE_DUTCH, "nl_NL.UTF-8", true},
        {"nl_NL.UTF-8", wxLANGUAGE_ENGLISH, "en_GB.UTF-8", true},  // no en_US here
        {"C", wxLANGUAGE_FRENCH, "C.UTF-8", false},                // no French locale: C.UTF-8, where LANGUAGE counts
    };
    for (const Case& c : cases) {
        std::setlocale(LC_ALL, "C");
        ::setenv("LC_MESSAGES", c.users, 1);
        {
            wxLocale locale;
            EXPECT_EQ(loadInterfaceLanguage(locale, c.language).localeSet, c.localeSet) << c.users << " " << c.set;
            EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), c.set) << c.users;
        }
    }
}

}  // namespace
