/*
 * Stores a CardProfile as a folder of small files and reads it back. card.conf holds key=value
 * lines, the certificate and key are raw files, and the retry counter has a file of its own. Every
 * file is written through writeFile, which writes a ".tmp" sibling and renames it over the target.
 * readCardProfile parses card.conf into a map and fills each field from it. setPresent reads the
 * whole profile, flips one flag and rewrites only card.conf.
 */
#include "standins/card-module/CardProfile.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace tavo::standin {
namespace {

constexpr char kConfFile[] = "card.conf";
constexpr char kCertFile[] = "cert.der";
constexpr char kKeyFile[] = "key.pem";
constexpr char kTriesFile[] = "tries-left";

// Gives the word stored as pinpad_action. EnterPin breaks out of the switch and shares the final
// "pin", which also covers any value outside the enumerators.
const char* actionName(PinpadAction action) {
    switch (action) {
        case PinpadAction::EnterWrongPin:
            return "wrong";
        case PinpadAction::Cancel:
            return "cancel";
        case PinpadAction::RemoveCard:
            return "remove";
        case PinpadAction::EnterPin:
            break;
    }
    return "pin";
}

// The inverse of actionName. Any unknown word, including "pin" and the empty text of a missing
// key, gives EnterPin.
PinpadAction actionFromName(const std::string& name) {
    if (name == "wrong") {
        return PinpadAction::EnterWrongPin;
    }
    if (name == "cancel") {
        return PinpadAction::Cancel;
    }
    if (name == "remove") {
        return PinpadAction::RemoveCard;
    }
    return PinpadAction::EnterPin;
}

// Binary mode keeps DER and PEM bytes unchanged. Only a file that cannot be opened gives nullopt;
// an empty file gives empty text.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written under a temporary name and renamed, so the module never reads half a file.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) {
            throw std::runtime_error("card profile: cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

// An empty certificate or key means the card has none, so the file is deleted rather than left
// with old contents. remove on an absent file is not an error.
void writeOrRemove(const std::filesystem::path& path, const std::string& bytes) {
    if (bytes.empty()) {
        std::filesystem::remove(path);
    } else {
        writeFile(path, bytes);
    }
}

std::string confText(const CardProfile& profile) {
    std::ostringstream conf;
    conf << "reader=" << profile.reader << '\n'
         << "pin=" << profile.pin << '\n'
         << "max_tries=" << profile.maxTries << '\n'
         << "pinpad=" << (profile.pinpad ? 1 : 0) << '\n'
         << "pinpad_action=" << actionName(profile.pinpadAction) << '\n'
         << "present=" << (profile.present ? 1 : 0) << '\n'
         << "read_delay_ms=" << profile.readDelayMs << '\n';
    return conf.str();
}

}  // namespace

std::filesystem::path cardProfileRoot() {
    const char* root = std::getenv("TAVO_CARD_PROFILES");
    return root != nullptr ? root : "";
}

// card.conf goes last. readCardProfile needs it, so in a new folder the profile only becomes
// readable once the certificate, key and counter are in place.
void writeCardProfile(const std::filesystem::path& folder, const CardProfile& profile) {
    std::filesystem::create_directories(folder);
    writeOrRemove(folder / kCertFile, profile.certificateDer);
    writeOrRemove(folder / kKeyFile, profile.privateKeyPem);
    setTriesLeft(folder, profile.maxTries);
    writeFile(folder / kConfFile, confText(profile));
}

std::optional<CardProfile> readCardProfile(const std::filesystem::path& folder) {
    std::optional<std::string> conf = readFile(folder / kConfFile);
    if (!conf) {
        return std::nullopt;
    }
    // Lines without '=' are skipped. Only the first '=' splits, so a value may contain '='. A
    // repeated key keeps its last value.
    std::map<std::string, std::string> values;
    std::istringstream lines(*conf);
    for (std::string line; std::getline(lines, line);) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // Missing keys read as empty text. The reader and PIN then become empty, not the struct's
    // "1234". max_tries and read_delay_ms become 0 through atoi, pinpad becomes false, and present
    // becomes true because only "0" means taken out.
    CardProfile profile;
    profile.reader = values["reader"];
    profile.pin = values["pin"];
    profile.maxTries = std::atoi(values["max_tries"].c_str());
    profile.pinpad = values["pinpad"] == "1";
    profile.pinpadAction = actionFromName(values["pinpad_action"]);
    profile.present = values["present"] != "0";
    profile.readDelayMs = std::atoi(values["read_delay_ms"].c_str());
    profile.certificateDer = readFile(folder / kCertFile).value_or("");
    profile.privateKeyPem = readFile(folder / kKeyFile).value_or("");
    return profile;
}

// A missing file reads as "0", so a folder whose counter was never written counts as having no
// tries left.
int triesLeft(const std::filesystem::path& folder) {
    return std::atoi(readFile(folder / kTriesFile).value_or("0").c_str());
}

void setTriesLeft(const std::filesystem::path& folder, int tries) {
    writeFile(folder / kTriesFile, std::to_string(tries));
}

// Throws when there is no card.conf. Because only card.conf is rewritten, the retry counter keeps
// its value, unlike with writeCardProfile.
void setPresent(const std::filesystem::path& folder, bool present) {
    std::optional<CardProfile> profile = readCardProfile(folder);
    if (!profile) {
        throw std::runtime_error("card profile: no profile in " + folder.string());
    }
    profile->present = present;
    writeFile(folder / kConfFile, confText(*profile));
}

}  // namespace tavo::standin
