#include "platform/files/Registry.h"

#include <charconv>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/files/KnownFolders.h"
#include "platform/files/PrivateFiles.h"

namespace tavo::platform {
namespace {

// A key's file: one value a line, "s:" or "n:", the encoded name, "=", the encoded value.
using KeyValues = std::map<std::string, RegistryValue>;

// Far above what a key holds; a bigger file is not a key's.
constexpr size_t kMaxKeyFileBytes = 1 << 20;

std::mutex machineRootMutex;
std::filesystem::path machineRoot = "/etc/tavo-registry";
// Serialises the read-modify-write of a key's file within the process.
std::mutex writeMutex;

std::filesystem::path hiveRoot(RegistryHive hive) {
    if (hive == RegistryHive::LocalMachine) {
        std::lock_guard lock(machineRootMutex);
        return machineRoot;
    }
    const std::string config = userConfigFolder();
    return config.empty() ? std::filesystem::path{} : std::filesystem::path(config) / "tavo-registry";
}

// The key's components, or nothing when one is empty, "." or "..", or holds a slash or NUL.
std::optional<std::vector<std::string>> keyComponents(const std::string& key) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(key);
    while (std::getline(stream, part, '\\')) {
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string("/\0", 2)) != std::string::npos) {
            return std::nullopt;
        }
        parts.push_back(part);
    }
    if (parts.empty() || key.back() == '\\') {
        return std::nullopt;
    }
    return parts;
}

// Path of the key's file: the components as folders, the last one as "<name>.key".
std::optional<std::filesystem::path> keyFile(RegistryHive hive, const std::string& key) {
    const std::filesystem::path root = hiveRoot(hive);
    const auto parts = keyComponents(key);
    if (root.empty() || !parts) {
        return std::nullopt;
    }
    std::filesystem::path path = root;
    for (const std::string& part : *parts) {
        path /= part;
    }
    path += ".key";
    return path;
}

bool plainByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

std::string encode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (plainByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc{} || end != text.data() + i + 3) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// Lines that do not parse are skipped, so a damaged line loses only its own value.
KeyValues parseKey(std::istream& in) {
    KeyValues values;
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (line.size() < 2 || line[1] != ':' || equals == std::string::npos) {
            continue;
        }
        const auto name = decode(std::string_view(line).substr(2, equals - 2));
        const auto text = decode(std::string_view(line).substr(equals + 1));
        if (!name || !text) {
            continue;
        }
        if (line[0] == 's') {
            values[*name] = *text;
        } else if (line[0] == 'n') {
            uint32_t number = 0;
            const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
            if (error == std::errc{} && end == text->data() + text->size()) {
                values[*name] = number;
            }
        }
    }
    return values;
}

// A key's file is read as the other private files are: opened without blocking, regular files only
// (a FIFO would hold up the logger, which reads the level from here). Anything else holds no values.
KeyValues readKey(const std::string& file) {
    std::string text;
    if (readPrivateFile(file, kMaxKeyFileBytes, text)) {
        return {};
    }
    std::istringstream in(text);
    return parseKey(in);
}

std::string serialiseKey(const KeyValues& values) {
    std::string out;
    for (const auto& [name, value] : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            out += "s:" + encode(name) + "=" + encode(*text) + "\n";
        } else {
            out += "n:" + encode(name) + "=" + std::to_string(std::get<uint32_t>(value)) + "\n";
        }
    }
    return out;
}

}  // namespace

std::optional<RegistryValue> readRegistryValue(RegistryHive hive, const std::string& key, const std::string& name) {
    const auto file = keyFile(hive, key);
    if (!file) {
        return std::nullopt;
    }
    std::string target;
    if (linkTarget(file->string(), target)) {
        return std::nullopt;
    }
    const KeyValues values = readKey(target);
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::error_code writeRegistryValue(RegistryHive hive, const std::string& key, const std::string& name,
                                   const RegistryValue& value) {
    const auto file = keyFile(hive, key);
    if (!file) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::lock_guard lock(writeMutex);
    if (const std::error_code error = createPrivateFolder(file->parent_path().string())) {
        return error;
    }
    // A key file that is a link stays one: the new content replaces the file it points at.
    std::string target;
    if (const std::error_code error = linkTarget(file->string(), target)) {
        return error;
    }
    KeyValues values = readKey(target);
    values[name] = value;
    return replacePrivateFile(target, serialiseKey(values));
}

void setLocalMachineRegistryRoot(const std::filesystem::path& root) {
    std::lock_guard lock(machineRootMutex);
    machineRoot = root;
}

}  // namespace tavo::platform
