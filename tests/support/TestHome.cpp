#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "card/VirtualReaderClient.h"
#include "core/FileLogger.h"
#include "core/Settings.h"

namespace tavo::test {
namespace {

std::unique_ptr<TestHome> current;

const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                                       "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"};

void setFolder(const char* variable, const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv(variable, path.c_str(), 1);
}

class HomeListener : public ::testing::EmptyTestEventListener {
    // The cases of a program share its process. What the program finds in the home once per run (the
    // settings, the log folder, the virtual reader's socket) is found again in each case's own home.
    void OnTestStart(const ::testing::TestInfo&) override {
        current = std::make_unique<TestHome>();
        closeVirtualReaderConnection();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // As at the program's exit and the next start: the next initialisation opens the next home's log
        // folder and reads the level again; until then the level is the logger's first one.
        FileLogger::instance().shutdown();
        FileLogger::instance().applyLogLevel(LogLevel::DEBUG);
        current.reset();
    }
};

}  // namespace

TestHome::TestHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary test folder");
    }
    root_ = pattern;
    setFolder("HOME", root_ / "home");
    setFolder("XDG_CONFIG_HOME", root_ / "home/.config");
    setFolder("XDG_DATA_HOME", root_ / "home/.local/share");
    setFolder("XDG_STATE_HOME", root_ / "home/.local/state");
    setFolder("XDG_CACHE_HOME", root_ / "home/.cache");
    setFolder("XDG_RUNTIME_DIR", root_ / "run");
    for (const char* variable : kProxyVariables) {
        unsetenv(variable);
    }
    // The desktop's session bus, whose notification area would decide the icon's form; a test that
    // wants a bus starts one of its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_DOCUMENTS_DIR");
    // The settings of an earlier case of this process came from its home.
    reloadSettings();
}

TestHome::~TestHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

const std::filesystem::path& testHome() {
    if (!current) {
        throw std::logic_error("testHome() outside a running test");
    }
    return current->root();
}

void installTestHome() { ::testing::UnitTest::GetInstance()->listeners().Append(new HomeListener); }

}  // namespace tavo::test
