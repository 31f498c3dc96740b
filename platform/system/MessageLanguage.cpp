#include "platform/system/MessageLanguage.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

extern char** environ;
// gettext's count of catalogue changes: raised after a change of LANGUAGE so that translations it has
// already looked up are looked up again.
extern "C" int _nl_msg_cat_cntr;

namespace tavo::platform {

namespace {

constexpr const char* kLanguage = "LANGUAGE";

std::mutex languageMutex;
bool changed = false;
std::optional<std::string> usersLanguage;  // as the process found it; none when unset

}  // namespace

void setMessageLanguage(const std::string& code) {
    std::lock_guard lock(languageMutex);
    if (!changed) {
        if (const char* own = std::getenv(kLanguage)) {
            usersLanguage = own;
        }
        changed = true;
    }
    ::setenv(kLanguage, code.c_str(), 1);
    ++_nl_msg_cat_cntr;
}

std::vector<std::string> userEnvironment() {
    std::lock_guard lock(languageMutex);
    const std::string prefix = std::string(kLanguage) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!changed || std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) {
            entries.emplace_back(*entry);
        }
    }
    if (changed && usersLanguage) {
        entries.push_back(prefix + *usersLanguage);
    }
    return entries;
}

}  // namespace tavo::platform
