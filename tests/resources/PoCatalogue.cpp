/*
 * Reads gettext .po and .pot files into a map from each English msgid to its translation and fuzzy
 * flag, lists the languages in LINGUAS, and runs shell commands. readPoFile reads line by line,
 * keeping the entry being built and a pointer to the string that quoted continuation lines extend;
 * an entry is stored when the next one begins or the file ends.
 */
#include "tests/resources/PoCatalogue.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <sys/wait.h>

namespace tavo::test {

namespace {

// The text between the quotes of one .po string line, its C escapes decoded.
std::string unquote(const std::string& line) {
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    if (first == std::string::npos || last <= first) {
        throw std::runtime_error("not a quoted .po string: " + line);
    }
    std::string text;
    for (auto i = first + 1; i < last; ++i) {
        // A backslash just before the closing quote is copied as is; \n and \t become control
        // characters, and any other escaped character, such as \" or \\, stands for itself.
        if (line[i] != '\\' || i + 1 == last) {
            text += line[i];
            continue;
        }
        switch (line[++i]) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            default: text += line[i]; break;
        }
    }
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::map<std::string, PoEntry> readPoFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::map<std::string, PoEntry> entries;
    std::string id;
    PoEntry entry;
    std::string* current = nullptr;
    // Stores only under a non-empty id, which leaves out the header (msgid ""); a repeated id
    // keeps the later entry.
    auto finish = [&] {
        if (!id.empty()) {
            entries[id] = entry;
        }
        id.clear();
        entry = PoEntry{};
        current = nullptr;
    };
    std::string line;
    while (std::getline(in, line)) {
        // A flags line closes the previous entry and marks the next one fuzzy when "fuzzy" appears
        // anywhere in it.
        if (startsWith(line, "#,")) {
            finish();
            entry.fuzzy = line.find("fuzzy") != std::string::npos;
        } else if (startsWith(line, "msgid ")) {
            // The flag set by a preceding "#," line must outlive the finish that closes the
            // previous entry.
            const bool fuzzy = entry.fuzzy;
            finish();
            entry.fuzzy = fuzzy;
            id = unquote(line);
            current = &id;
        } else if (startsWith(line, "msgstr")) {
            entry.translation = unquote(line);
            current = &entry.translation;
        } else if (startsWith(line, "\"") && current != nullptr) {
            *current += unquote(line);
        } else if (line.empty() || startsWith(line, "#~")) {
            current = nullptr;
        }
    }
    finish();
    return entries;
}

std::vector<std::string> catalogueLanguages() {
    std::ifstream in(std::string(TAVO_SOURCE_DIR) + "/resources/po/LINGUAS");
    std::vector<std::string> languages;
    std::string line;
    while (std::getline(in, line)) {
        // Each other line is taken whole as one code; a LINGUAS file that cannot be opened gives
        // an empty list.
        if (!line.empty() && line[0] != '#') {
            languages.push_back(line);
        }
    }
    return languages;
}

int runCommand(const std::string& command, std::string* output) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) {
        return -1;
    }
    std::string text;
    char buffer[4096];
    while (const auto n = fread(buffer, 1, sizeof buffer, pipe.get())) {
        text.append(buffer, n);
    }
    // release hands the stream to this pclose, so the deleter does not close it a second time.
    const int status = pclose(pipe.release());
    if (output != nullptr) {
        *output = text;
    }
    // A command ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tavo::test
