#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <wx/datetime.h>

class wxFileConfig;

// How the user signs in to the remote signing service.
enum class AuthenticationMethod : int32_t { Ask = 0, Wallet = 1, Eid = 2 };

// How the HTTP transport reaches the network; stored as the enumerator's name.
enum class ProxyConfig : int32_t { SYSTEM_PROXY = 0, NO_PROXY = 1, MANUAL_PROXY = 2 };

// Serialises every access to the settings store: the store's current group is shared state.
// Nothing else is locked while it is held (but the loading of the store, inside this file).
extern std::mutex settingsMutex;

// Creates the store on first call (thread-safe); later calls do nothing.
void ensureSettings();

// For test programs that give each case a home of its own: drops the store and the service host read
// with it, so that the next reader loads the settings file of the configuration folder then current. No
// other thread may use the settings meanwhile.
void reloadSettings();

// The store itself, for the writers outside this file (the language menu, the settings dialog).
// The caller holds settingsMutex, sets the group before each access and calls flushSettingsStore after
// each write.
wxFileConfig& settingsStore();

// Writes the store back to its file, as UTF-8 and readable by the user only. The caller holds
// settingsMutex.
void flushSettingsStore();

// Typed readers and writers; each takes settingsMutex. Unrecognised stored text reads as the default
// and nothing is written back; every write is flushed to the file at once.
std::string getLanguage();  // "nl", "fr", "de" or "en"
int getWxLanguage();        // the toolkit's identifier of getLanguage()
bool getHideUiForCertificateRetrieval();
void setHideUiForCertificateRetrieval(bool hide);
bool isPrivacyEnabled();
void setPrivacyEnabled(bool enabled);
AuthenticationMethod getAuthenticationMethod();
void setAuthenticationMethod(AuthenticationMethod method);  // "ask", "wallet" or "eid"
wxDateTime getUpdateReminderDate();  // invalid when none is stored
void setUpdateReminderDate(const wxDateTime& date);
std::string readBackendUrl();  // the service's host name; read once, when the store loads the file
ProxyConfig getProxyConfig();
void setProxyConfig(ProxyConfig value);
std::string getProxy();
void setProxy(const std::string& address);  // stored as given, UTF-8
