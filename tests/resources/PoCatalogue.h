#pragma once

#include <map>
#include <string>
#include <vector>

// A gettext catalogue or template as the tests read it: the live entries by their English text.
namespace tavo::test {

struct PoEntry {
    std::string translation;
    bool fuzzy = false;
};

// Entries of the .po or .pot file at path; the header and obsolete entries are left out.
std::map<std::string, PoEntry> readPoFile(const std::string& path);

// The languages listed in resources/po/LINGUAS.
std::vector<std::string> catalogueLanguages();

// Runs a shell command; its exit status, and its output in output when given.
int runCommand(const std::string& command, std::string* output = nullptr);

}  // namespace tavo::test
