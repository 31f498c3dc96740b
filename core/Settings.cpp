#include "core/Settings.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/sstream.h>
#include <wx/uilocale.h>

#include "core/FileLogger.h"
#include "core/SettingsFilePath.h"
#include "core/SettingsFileText.h"
#include "core/ToolkitLogCapture.h"
#include "platform/files/KnownFolders.h"
#include "platform/files/PrivateFiles.h"

std::mutex settingsMutex;

namespace {

const char* const kProductionHost = "rovirododuviz.dovavuzuvuz.example";

// The file's text as decodeSettingsText reads it; always written as UTF-8, which holds every value that
// was read (a UTF-16 file would lose its mark, Latin-1 cannot hold every character) and reads back
// unchanged.
class SettingsFileConv : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const override {
        std::wstring text = decodeSettingsText({src, srcLen == wxNO_LEN ? std::strlen(src) : srcLen});
        return copyOut(text, srcLen == wxNO_LEN, dst, dstLen);
    }
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const override {
        std::string bytes = encodeSettingsText({src, srcLen == wxNO_LEN ? std::wcslen(src) : srcLen});
        return copyOut(bytes, srcLen == wxNO_LEN, dst, dstLen);
    }
    size_t GetMBNulLen() const override { return 1; }
    wxMBConv* Clone() const override { return new SettingsFileConv; }

private:
    // The toolkit's convention: a size query without dst, a terminating NUL when the input had one.
    template <typename Text>
    static size_t copyOut(Text& text, bool terminate, typename Text::value_type* dst, size_t dstLen) {
        if (terminate) {
            text.push_back(0);
        }
        if (dst != nullptr) {
            if (dstLen < text.size()) {
                return wxCONV_FAILED;
            }
            std::copy(text.begin(), text.end(), dst);
        }
        return text.size();
    }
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

// The store lives for the whole process (unless a test loads it again) and is not handed to the
// toolkit, which deletes its global configuration object at exit: a later reader (a worker thread, a
// static destructor) would find it gone or a fresh empty one in its place.
wxFileConfig* createSettings() {
    wxConfigBase::DontCreateOnDemand();
    const std::string folder = tavo::platform::userConfigFolder();
    if (folder.empty()) {
        return memoryStore();  // no home folder
    }
    // A file kept elsewhere through a link is read and written there, and the link stays: the toolkit
    // writes a new file beside the one it is given and renames it over that.
    const std::string path = writableSettingsPath(folder);
    if (path.empty()) {
        return memoryStore();
    }
    settingsPath() = path;
    // The file is read as far as it can be; what the toolkit has to say about a damaged one goes to the
    // log.
    std::vector<std::string> complaints;
    wxFileConfig* store = nullptr;
    {
        const ToolkitLogCapture capture;
        store = new wxFileConfig("dovavuzuvuz", wxEmptyString, wxString::FromUTF8(path), wxEmptyString,
                                 wxCONFIG_USE_LOCAL_FILE, SettingsFileConv());
        complaints = capture.messages();
    }
    for (const std::string& complaint : complaints) {
        logAtLoad("Settings file " + path + ": " + complaint, LogLevel::WARNING);
    }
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
        (void)tavo::platform::restrictPrivateFile(settingsPath());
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
