#include "core/Settings.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/sstream.h>
#include <wx/uilocale.h>

#include "core/FileLogger.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFiles.h"

std::mutex settingsMutex;

namespace {

namespace fs = std::filesystem;

const char* const kFileName = "dovavuzuvuz_settings.ini";
const char* const kTooLargeSuffix = ".too-large";
const char* const kProductionHost = "rovirododuviz.dovavuzuvuz.example";
// No settings file of the program comes near this.
constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

// Whether the bytes are UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF. The toolkit's own check lets some of these through, and what it decodes from them cannot be
// written back, so every later write of the file would fail.
bool isStrictUtf8(const unsigned char* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = text[i];
        size_t more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (length - i <= more || text[i + 1] < low || text[i + 1] > high) {
            return false;
        }
        for (size_t k = 2; k <= more; ++k) {
            if (text[i + k] < 0x80 || text[i + k] > 0xBF) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// Reads a byte-order mark of UTF-16 or UTF-32 as the toolkit's automatic conversion does; anything else
// (after a UTF-8 mark, if any) is UTF-8 when it is valid UTF-8, else Latin-1. Always writes UTF-8: the
// file's own encoding may not survive a write (UTF-16 loses its mark, Latin-1 cannot hold every
// character), while UTF-8 holds every value that was read.
class SettingsFileConv : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const override {
        const size_t length = srcLen == wxNO_LEN ? std::strlen(src) : srcLen;
        const wxBOM mark = wxConvAuto::DetectBOM(src, length);
        if (mark != wxBOM_None && mark != wxBOM_Unknown && mark != wxBOM_UTF8) {
            // A fresh detector each time: both passes of a conversion (size, then text) decide alike.
            return wxConvAuto().ToWChar(dst, dstLen, src, srcLen);
        }
        const size_t skip = mark == wxBOM_UTF8 ? 3 : 0;
        const bool utf8 = isStrictUtf8(reinterpret_cast<const unsigned char*>(src) + skip, length - skip);
        const wxMBConv& conv = utf8 ? static_cast<const wxMBConv&>(wxConvUTF8) : wxConvISO8859_1;
        return conv.ToWChar(dst, dstLen, src + skip, srcLen == wxNO_LEN ? wxNO_LEN : srcLen - skip);
    }
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const override {
        return wxConvUTF8.FromWChar(dst, dstLen, src, srcLen);
    }
    size_t GetMBNulLen() const override { return 1; }
    wxMBConv* Clone() const override { return new SettingsFileConv; }
};

// The file's path; empty when the settings live in memory only.
std::string& settingsPath() {
    static std::string path;
    return path;
}

// Settings in memory only: every reader sees its default, nothing is written.
wxFileConfig* memoryStore() {
    wxStringInputStream empty(wxEmptyString);
    return new wxFileConfig(empty);
}

// Whether the store may read and write the file at path: a missing file or a regular file of at most
// kMaxFileBytes. A larger one would hold up start-up for minutes and take gigabytes: it is moved aside,
// kept for the user, and one ERROR line says so (when it cannot be moved, it is left alone and the
// settings live in memory only). Any other kind of file (a FIFO would block the read) is left alone.
bool admitSettingsFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (error || status.type() != fs::file_type::regular) {
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        return false;
    }
    if (size <= kMaxFileBytes) {
        return true;
    }
    const std::string aside = path + kTooLargeSuffix;
    const std::error_code moveError = platform::renameWithoutReplacing(path, aside);
    // Start-up creates the store before it prepares the log; this line belongs in the file.
    (void)FileLogger::instance().initialize();
    const std::string refused = "Settings file " + path + " is larger than " + std::to_string(kMaxFileBytes) +
                                " bytes (" + std::to_string(size) + "): not read, ";
    FileLogger::log(refused + (moveError ? "and it could not be moved to " + aside + " (" + moveError.message() +
                                               "); the settings are kept in memory only"
                                         : "moved to " + aside + "; using the default settings"),
                    LogLevel::ERROR);
    return !moveError;
}

// The store lives for the whole process (unless a test loads it again) and is not handed to the
// toolkit, which deletes its global configuration object at exit: a later reader (a worker thread, a
// static destructor) would find it gone or a fresh empty one in its place.
wxFileConfig* createSettings() {
    wxConfigBase::DontCreateOnDemand();
    const std::string folder = platform::userConfigFolder();
    if (folder.empty()) {
        return memoryStore();  // no home folder
    }
    // wxFileConfig does not create the folder of its file; a failure shows at the first flush.
    (void)platform::createPrivateFolder(folder);
    // A file kept elsewhere through a link (a synced folder) is read and written there, and the link
    // stays: the toolkit writes a new file beside the one it is given and renames it over that.
    std::string path = folder + "/" + kFileName;
    if (std::string target; !platform::linkTarget(path, target)) {
        path = std::move(target);
    }
    if (!admitSettingsFile(path)) {
        return memoryStore();
    }
    settingsPath() = path;
    auto* store = new wxFileConfig("dovavuzuvuz", wxEmptyString, wxString::FromUTF8(path), wxEmptyString,
                                   wxCONFIG_USE_LOCAL_FILE, SettingsFileConv());
    // A proxy address or a host name is data: "$HOME" in it stays "$HOME".
    store->SetExpandEnvVars(false);
    store->SetUmask(0077);
    return store;
}

// The store and the service host, read from it as the file is loaded. Not destroyed at exit.
struct LoadedSettings {
    wxFileConfig* store;
    std::string backendHost;
};

// Guards `loaded`; taken under settingsMutex, never the other way round.
std::mutex loadMutex;
LoadedSettings* loaded = nullptr;

const LoadedSettings& theSettings() {
    std::lock_guard lock(loadMutex);
    if (loaded == nullptr) {
        wxFileConfig* store = createSettings();
        loaded = new LoadedSettings{store, store->Read("/backend_environment/url", kProductionHost).utf8_string()};
    }
    return *loaded;
}

wxFileConfig& theStore() { return *theSettings().store; }

// Runs access on the store with its current group set, under settingsMutex.
template <typename Access>
auto inGroup(const char* group, Access access) {
    ensureSettings();
    std::lock_guard lock(settingsMutex);
    wxFileConfig& store = theStore();
    store.SetPath(group);
    return access(store);
}

std::string readText(const char* group, const char* entry, const char* defaultValue) {
    return inGroup(
        group, [&](wxFileConfig& store) { return store.Read(entry, wxString::FromUTF8(defaultValue)).utf8_string(); });
}

bool readFlag(const char* group, const char* entry) {
    return inGroup(group, [&](wxFileConfig& store) { return store.ReadBool(entry, false); });
}

// Writes one entry (a text or a flag) and flushes the file at once, under settingsMutex.
template <typename Value>
void writeEntry(const char* group, const char* entry, const Value& value) {
    inGroup(group, [&](wxFileConfig& store) {
        store.Write(entry, value);
        flushSettingsStore();
    });
}

void writeText(const char* group, const char* entry, const wxString& value) { writeEntry(group, entry, value); }

// The first two letters of the system language's canonical name ("nl" of nl_BE). Unlike the
// locale-name lookup, this neither needs the locale installed nor switches the process locale.
std::string systemLanguage() {
    const int language = wxUILocale::GetSystemLanguage();
    const wxLanguageInfo* info = language == wxLANGUAGE_UNKNOWN ? nullptr : wxUILocale::GetLanguageInfo(language);
    if (info == nullptr) {
        return "en";
    }
    return info->CanonicalName.Left(2).utf8_string();
}

}  // namespace

void ensureSettings() { (void)theSettings(); }

void reloadSettings() {
    std::lock_guard settings(settingsMutex);
    std::lock_guard lock(loadMutex);
    if (loaded != nullptr) {
        delete loaded->store;
        delete loaded;
        loaded = nullptr;
    }
    settingsPath().clear();
}

wxFileConfig& settingsStore() {
    ensureSettings();
    return theStore();
}

void flushSettingsStore() {
    // The toolkit gives the new file the mode of the old one: a loose mode must not outlive a write
    // that may put a proxy password into it.
    if (!settingsPath().empty()) {
        (void)platform::restrictPrivateFile(settingsPath());
    }
    theStore().Flush();
}

std::string getLanguage() {
    const std::string language = inGroup("/user", [](wxFileConfig& store) {
        const std::string stored = store.Read("language", "system").utf8_string();
        return stored == "system" ? systemLanguage() : stored;
    });
    return language == "nl" || language == "fr" || language == "de" ? language : "en";
}

int getWxLanguage() {
    const std::string language = getLanguage();
    if (language == "nl") {
        return wxLANGUAGE_DUTCH;
    }
    if (language == "fr") {
        return wxLANGUAGE_FRENCH;
    }
    if (language == "de") {
        return wxLANGUAGE_GERMAN;
    }
    return wxLANGUAGE_ENGLISH;
}

bool getHideUiForCertificateRetrieval() { return readFlag("/signing_tools", "hide_ui_for_certificate_retrieval"); }

void setHideUiForCertificateRetrieval(bool hide) {
    writeEntry("/signing_tools", "hide_ui_for_certificate_retrieval", hide);
}

bool isPrivacyEnabled() { return readFlag("/privacy", "enabled"); }

void setPrivacyEnabled(bool enabled) { writeEntry("/privacy", "enabled", enabled); }

AuthenticationMethod getAuthenticationMethod() {
    const std::string method = readText("/user", "authentication_method", "ask");
    if (method == "wallet") {
        return AuthenticationMethod::Wallet;
    }
    if (method == "eid") {
        return AuthenticationMethod::Eid;
    }
    return AuthenticationMethod::Ask;
}

void setAuthenticationMethod(AuthenticationMethod method) {
    const char* name = "ask";
    if (method == AuthenticationMethod::Wallet) {
        name = "wallet";
    } else if (method == AuthenticationMethod::Eid) {
        name = "eid";
    }
    writeText("/user", "authentication_method", name);
}

wxDateTime getUpdateReminderDate() {
    const wxString text = wxString::FromUTF8(readText("/updates", "reminder_date", ""));
    wxDateTime date;
    wxString::const_iterator end;
    if (text.empty() || !date.ParseFormat(text, "%Y-%m-%d", &end)) {
        return wxDateTime();
    }
    return date;
}

void setUpdateReminderDate(const wxDateTime& date) {
    // An invalid date is stored as no date rather than as text that reads back as garbage.
    writeText("/updates", "reminder_date", date.IsValid() ? date.Format("%Y-%m-%d") : wxString());
}

std::string readBackendUrl() { return theSettings().backendHost; }

ProxyConfig getProxyConfig() {
    const std::string mode = readText("/network", "proxy_config", "SYSTEM_PROXY");
    if (mode == "NO_PROXY") {
        return ProxyConfig::NO_PROXY;
    }
    if (mode == "MANUAL_PROXY") {
        return ProxyConfig::MANUAL_PROXY;
    }
    return ProxyConfig::SYSTEM_PROXY;
}

void setProxyConfig(ProxyConfig value) {
    const char* name = "SYSTEM_PROXY";
    if (value == ProxyConfig::NO_PROXY) {
        name = "NO_PROXY";
    } else if (value == ProxyConfig::MANUAL_PROXY) {
        name = "MANUAL_PROXY";
    }
    writeText("/network", "proxy_config", name);
}

std::string getProxy() { return readText("/network", "proxy", ""); }

void setProxy(const std::string& address) { writeText("/network", "proxy", wxString::FromUTF8(address)); }
