#include "core/Settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "core/FileLogger.h"
#include "core/SettingsFileText.h"
#include "platform/system/DebugOutput.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestHome.h"
#include "tests/support/Watchdog.h"

namespace fs = std::filesystem;

namespace {

fs::path settingsFile() { return tavo::test::testHome() / "home/.config/dovavuzuvuz_settings.ini"; }

void writeSettings(const std::string& text) { std::ofstream(settingsFile(), std::ios::binary) << text; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string describe(AuthenticationMethod method) {
    switch (method) {
        case AuthenticationMethod::Ask:
            return "Ask";
        case AuthenticationMethod::Wallet:
            return "Wallet";
        case AuthenticationMethod::Eid:
            return "Eid";
    }
    return "?";
}

std::string describe(ProxyConfig mode) {
    switch (mode) {
        case ProxyConfig::SYSTEM_PROXY:
            return "SYSTEM_PROXY";
        case ProxyConfig::NO_PROXY:
            return "NO_PROXY";
        case ProxyConfig::MANUAL_PROXY:
            return "MANUAL_PROXY";
    }
    return "?";
}

std::string describe(const wxDateTime& date) {
    return date.IsValid() ? date.Format("%Y-%m-%d %H:%M:%S").utf8_string() : "no date";
}

// Every reader, its result as text.
enum class Reader { Language, WxLanguage, Authentication, HideUi, Privacy, ReminderDate, BackendUrl, ProxyMode, Proxy };

std::string read(Reader reader) {
    switch (reader) {
        case Reader::Language:
            return getLanguage();
        case Reader::WxLanguage:
            return std::to_string(getWxLanguage());
        case Reader::Authentication:
            return describe(getAuthenticationMethod());
        case Reader::HideUi:
            return getHideUiForCertificateRetrieval() ? "true" : "false";
        case Reader::Privacy:
            return isPrivacyEnabled() ? "true" : "false";
        case Reader::ReminderDate:
            return describe(getUpdateReminderDate());
        case Reader::BackendUrl:
            return readBackendUrl();
        case Reader::ProxyMode:
            return describe(getProxyConfig());
        case Reader::Proxy:
            return getProxy();
    }
    return "?";
}

struct StoredCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no settings file at all
    Reader reader;
    std::string expected;
};

void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class SettingsStoredTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(SettingsStoredTest, ReadsStoredText) {
    const StoredCase& c = GetParam();
    setenv("LANG", "en_GB.UTF-8", 1);
    if (c.file) {
        writeSettings(*c.file);
    }
    EXPECT_EQ(read(c.reader), c.expected);
}

const std::string kProduction = "rovirododuviz.dovavuzuvuz.example";

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsStoredTest,
    ::testing::Values(
        StoredCase{"NoFileLanguage", std::nullopt, Reader::Language, "en"},
        StoredCase{"NoFileAuthentication", std::nullopt, Reader::Authentication, "Ask"},
        StoredCase{"NoFileHideUi", std::nullopt, Reader::HideUi, "false"},
        StoredCase{"NoFilePrivacy", std::nullopt, Reader::Privacy, "false"},
        StoredCase{"NoFileReminder", std::nullopt, Reader::ReminderDate, "no date"},
        StoredCase{"NoFileBackend", std::nullopt, Reader::BackendUrl, kProduction},
        StoredCase{"NoFileProxyMode", std::nullopt, Reader::ProxyMode, "SYSTEM_PROXY"},
        StoredCase{"NoFileProxy", std::nullopt, Reader::Proxy, ""},
        StoredCase{"LanguageDutch", "[user]\nlanguage=nl\n", Reader::Language, "nl"},
        StoredCase{"LanguageFrench", "[user]\nlanguage=fr\n", Reader::Language, "fr"},
        StoredCase{"LanguageGerman", "[user]\nlanguage=de\n", Reader::Language, "de"},
        StoredCase{"LanguageCapitalised", "[user]\nlanguage=Fr\n", Reader::Language, "en"},
        StoredCase{"LanguageLocaleName", "[user]\nlanguage=nl_NL\n", Reader::Language, "en"},
        StoredCase{"LanguageWord", "[user]\nlanguage=english\n", Reader::Language, "en"},
        StoredCase{"WxLanguageDutch", "[user]\nlanguage=nl\n", Reader::WxLanguage, std::to_string(wxLANGUAGE_DUTCH)},
        StoredCase{"WxLanguageFrench", "[user]\nlanguage=fr\n", Reader::WxLanguage, std::to_string(wxLANGUAGE_FRENCH)},
        StoredCase{"WxLanguageGerman", "[user]\nlanguage=de\n", Reader::WxLanguage, std::to_string(wxLANGUAGE_GERMAN)},
        StoredCase{"WxLanguageOther", "[user]\nlanguage=xx\n", Reader::WxLanguage, std::to_string(wxLANGUAGE_ENGLISH)},
        StoredCase{"AuthenticationWallet", "[user]\nauthentication_method=wallet\n", Reader::Authentication, "Wallet"},
        StoredCase{"AuthenticationEid", "[user]\nauthentication_method=eid\n", Reader::Authentication, "Eid"},
        StoredCase{"AuthenticationAsk", "[user]\nauthentication_method=ask\n", Reader::Authentication, "Ask"},
        StoredCase{"AuthenticationCapitalised", "[user]\nauthentication_method=Wallet\n", Reader::Authentication,
                   "Ask"},
        StoredCase{"HideUiOn", "[signing_tools]\nhide_ui_for_certificate_retrieval=1\n", Reader::HideUi, "true"},
        StoredCase{"HideUiOff", "[signing_tools]\nhide_ui_for_certificate_retrieval=0\n", Reader::HideUi, "false"},
        StoredCase{"PrivacyOn", "[privacy]\nenabled=1\n", Reader::Privacy, "true"},
        StoredCase{"PrivacyInOtherGroup", "[user]\nenabled=1\n", Reader::Privacy, "false"},
        StoredCase{"ReminderDate", "[updates]\nreminder_date=2026-03-01\n", Reader::ReminderDate,
                   "2026-03-01 00:00:00"},
        StoredCase{"ReminderDateWithTime", "[updates]\nreminder_date=2026-03-01 14:30:00\n", Reader::ReminderDate,
                   "2026-03-01 00:00:00"},
        StoredCase{"ReminderMonth13", "[updates]\nreminder_date=2026-13-01\n", Reader::ReminderDate, "no date"},
        StoredCase{"ReminderFebruary30", "[updates]\nreminder_date=2026-02-30\n", Reader::ReminderDate, "no date"},
        StoredCase{"ReminderWord", "[updates]\nreminder_date=tomorrow\n", Reader::ReminderDate, "no date"},
        StoredCase{"ReminderEmpty", "[updates]\nreminder_date=\n", Reader::ReminderDate, "no date"},
        StoredCase{"BackendHost", "[backend_environment]\nurl=localhost\n", Reader::BackendUrl, "localhost"},
        StoredCase{"ProxyModeNone", "[network]\nproxy_config=NO_PROXY\n", Reader::ProxyMode, "NO_PROXY"},
        StoredCase{"ProxyModeManual", "[network]\nproxy_config=MANUAL_PROXY\n", Reader::ProxyMode, "MANUAL_PROXY"},
        StoredCase{"ProxyModeSystem", "[network]\nproxy_config=SYSTEM_PROXY\n", Reader::ProxyMode, "SYSTEM_PROXY"},
        StoredCase{"ProxyModeLowerCase", "[network]\nproxy_config=manual_proxy\n", Reader::ProxyMode, "SYSTEM_PROXY"},
        StoredCase{"ProxyWithDollar", "[network]\nproxy=http://$USER:${HOME}@proxy:6767\n", Reader::Proxy,
                   "http://$USER:${HOME}@proxy:6767"},
        StoredCase{"ProxyNonAscii", "[network]\nproxy=http://pr\xC3\xB8xy.local:3128\n", Reader::Proxy,
                   "http://pr\xC3\xB8xy.local:3128"}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

struct SystemLanguageCase {
    const char* lang;
    const char* expected;
};

void PrintTo(const SystemLanguageCase& c, std::ostream* out) { *out << c.lang << " -> " << c.expected; }

class SystemLanguageTest : public ::testing::TestWithParam<SystemLanguageCase> {};

// The locales need not be installed, and looking them up leaves the process locale alone.
TEST_P(SystemLanguageTest, FollowsTheEnvironmentWithoutSwitchingLocale) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    setenv("LANG", GetParam().lang, 1);
    writeSettings("[user]\nlanguage=system\n");
    const std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(getLanguage(), GetParam().expected);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

INSTANTIATE_TEST_SUITE_P(Languages, SystemLanguageTest,
                         ::testing::Values(SystemLanguageCase{"nl_BE.UTF-8", "nl"}, SystemLanguageCase{"fr_FR", "fr"},
                                           SystemLanguageCase{"de_AT.UTF-8", "de"},
                                           SystemLanguageCase{"es_ES.UTF-8", "en"},
                                           SystemLanguageCase{"xx_YY.UTF-8", "en"}, SystemLanguageCase{"C", "en"}));

TEST(SettingsWriteTest, WritesReachTheFileAtOnce) {
    setProxyConfig(ProxyConfig::MANUAL_PROXY);
    setUpdateReminderDate(wxDateTime(14, wxDateTime::Jul, 2026, 18, 30));

    wxFileConfig fresh("dovavuzuvuz", wxEmptyString, settingsFile().string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    EXPECT_EQ(fresh.Read("/network/proxy_config", ""), "MANUAL_PROXY");
    EXPECT_EQ(fresh.Read("/updates/reminder_date", ""), "2026-07-14");
    EXPECT_EQ(describe(getUpdateReminderDate()), "2026-07-14 00:00:00");

    struct stat info {};
    ASSERT_EQ(stat(settingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SettingsWriteTest, UnknownEnumeratorAndInvalidDateAreStoredAsDefaults) {
    setProxyConfig(ProxyConfig::NO_PROXY);
    setProxyConfig(static_cast<ProxyConfig>(7));
    setUpdateReminderDate(wxDateTime(14, wxDateTime::Jul, 2026));
    setUpdateReminderDate(wxDateTime());
    const std::string text = readFile(settingsFile());
    EXPECT_NE(text.find("proxy_config=SYSTEM_PROXY"), std::string::npos) << text;
    EXPECT_EQ(getUpdateReminderDate().IsValid(), false);
}

TEST(SettingsWriteTest, ReadersLeaveUnrecognisedValuesInTheFile) {
    const std::string original =
        "[user]\nlanguage=Klingon\nauthentication_method=fingerprint\n[network]\nproxy_config=manual_proxy\n"
        "[updates]\nreminder_date=someday\n";
    writeSettings(original);
    for (const Reader reader : {Reader::Language, Reader::Authentication, Reader::ProxyMode, Reader::ReminderDate,
                                Reader::HideUi, Reader::Privacy, Reader::Proxy, Reader::BackendUrl}) {
        read(reader);
    }
    EXPECT_EQ(readFile(settingsFile()), original);

    // A write elsewhere keeps them too.
    setUpdateReminderDate(wxDateTime(1, wxDateTime::Mar, 2026));
    const std::string rewritten = readFile(settingsFile());
    EXPECT_NE(rewritten.find("proxy_config=manual_proxy"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("authentication_method=fingerprint"), std::string::npos) << rewritten;
}

TEST(SettingsWriteTest, AnExistingLooseFileBecomesOwnerOnly) {
    writeSettings("[network]\nproxy=http://ann:s3cret@proxy.example:3128\n");
    ASSERT_EQ(chmod(settingsFile().c_str(), 0644), 0);
    setProxyConfig(ProxyConfig::MANUAL_PROXY);
    struct stat info {};
    ASSERT_EQ(stat(settingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Files that the store reads but could not write back as they were: after a write they are UTF-8, and
// a fresh reader (the next start) sees every value the first one read.
struct RewriteCase {
    const char* name;
    std::string file;
    std::string proxy;  // what getProxy() reads, before and after
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

std::string utf16le(const std::string& ascii) {
    std::string text = "\xFF\xFE";
    for (const char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

class SettingsRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SettingsRewriteTest, WritesBackUtf8KeepingEveryValue) {
    writeSettings(GetParam().file);
    EXPECT_EQ(getProxyConfig(), ProxyConfig::NO_PROXY);
    EXPECT_EQ(getAuthenticationMethod(), AuthenticationMethod::Eid);
    EXPECT_EQ(getProxy(), GetParam().proxy);

    setUpdateReminderDate(wxDateTime(1, wxDateTime::Mar, 2026));
    const std::string written = readFile(settingsFile());
    EXPECT_TRUE(wxString::FromUTF8(written).utf8_string() == written && !written.empty()) << written;
    EXPECT_EQ(written.find('\0'), std::string::npos);
    EXPECT_NE(written.find("proxy=" + GetParam().proxy + "\n"), std::string::npos) << written;

    wxFileConfig fresh("dovavuzuvuz", wxEmptyString, settingsFile().string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE,
                       wxConvAuto());
    EXPECT_EQ(fresh.Read("/network/proxy_config", "").utf8_string(), "NO_PROXY");
    EXPECT_EQ(fresh.Read("/user/authentication_method", "").utf8_string(), "eid");
    EXPECT_EQ(fresh.Read("/network/proxy", "").utf8_string(), GetParam().proxy);
    EXPECT_EQ(fresh.Read("/updates/reminder_date", "").utf8_string(), "2026-03-01");
}

const std::string kSettingsText = "[user]\nauthentication_method=eid\n[network]\nproxy_config=NO_PROXY\nproxy=";

INSTANTIATE_TEST_SUITE_P(
    Encodings, SettingsRewriteTest,
    ::testing::Values(RewriteCase{"Utf16WithByteOrderMark", utf16le(kSettingsText + "http://proxy.example:1\n"),
                                  "http://proxy.example:1"},
                      RewriteCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + kSettingsText + "http://pr\xC3\xB6xy:1\n",
                                  "http://pr\xC3\xB6xy:1"},
                      // Not UTF-8: read as Latin-1, as the store always has.
                      RewriteCase{"InvalidUtf8", kSettingsText + "http://pr\xF6xy:1\n", "http://pr\xC3\xB6xy:1"},
                      // Bytes that the toolkit takes for a character above U+10FFFF and cannot write back:
                      // every write failed, so a value set later was lost at the next start.
                      RewriteCase{"BeyondUnicode", kSettingsText + "http://pr\xF4\x90\x80\x80xy:1\n",
                                  "http://pr\xC3\xB4\xC2\x90\xC2\x80\xC2\x80xy:1"},
                      RewriteCase{"OverlongNul", kSettingsText + "http://pr\xE0\x80\x80xy:1\n",
                                  "http://pr\xC3\xA0\xC2\x80\xC2\x80xy:1"},
                      // A few bytes that are not UTF-8 leave every UTF-8 character as it is: a file read
                      // whole as Latin-1 wrote the value back double-encoded at the first change.
                      RewriteCase{"Utf8BesideInvalidBytes",
                                  kSettingsText + "caf\xC3\xA9.example:3128\n[other]\nnote=\xF6\xFF\n",
                                  "caf\xC3\xA9.example:3128"},
                      RewriteCase{"Utf8AndLatin1InOneValue", kSettingsText + "http://caf\xC3\xA9\xE9\xC3:1\n",
                                  "http://caf\xC3\xA9\xC3\xA9\xC3\x83:1"},
                      // Not UTF-8 after a UTF-8 mark: the file was neither read nor ever written.
                      RewriteCase{"Utf8MarkThenInvalid", "\xEF\xBB\xBF" + kSettingsText + "http://pr\xF6xy:1\n",
                                  "http://pr\xC3\xB6xy:1"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

// The value that a write sets is there at the next start, also in a file that is not UTF-8.
TEST(SettingsWriteTest, ProxyModeSurvivesInAFileThatIsNotUtf8) {
    writeSettings("[network]\nproxy=http://pr\xF4\x90\x80\x80xy:1\n");
    setProxyConfig(ProxyConfig::NO_PROXY);
    wxFileConfig fresh("dovavuzuvuz", wxEmptyString, settingsFile().string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE,
                       wxConvAuto());
    EXPECT_EQ(fresh.Read("/network/proxy_config", "SYSTEM_PROXY").utf8_string(), "NO_PROXY");
}

// Files with a byte-order mark, each with something the encoding cannot hold: every value that can be
// decoded is kept (an undecodable unit reads as U+FFFD), a change writes UTF-8 that reads back the same,
// and the next start reads every value again.
struct MarkedCase {
    const char* name;
    std::string file;
    std::string proxy;  // what getProxy() reads, UTF-8
};

void PrintTo(const MarkedCase& c, std::ostream* out) { *out << c.name; }

// Code units of the given width and byte order, after the byte-order mark.
std::string units(const std::vector<uint32_t>& codes, size_t width, bool bigEndian) {
    std::string bytes;
    for (const uint32_t code : codes) {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
            bytes += static_cast<char>(code >> shift & 0xFF);
        }
    }
    return bytes;
}

std::vector<uint32_t> codesOf(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The settings with the proxy "http://pr" <odd> "xy:1", marked and encoded in units of width bytes.
std::string markedSettings(size_t width, bool bigEndian, const std::vector<uint32_t>& odd, int marks = 1) {
    std::vector<uint32_t> codes(marks, 0xFEFF);
    for (const auto& part :
         {codesOf("[user]\nlanguage=de\n[network]\nproxy_config=NO_PROXY\nproxy=http://pr"), odd, codesOf("xy:1\n")}) {
        codes.insert(codes.end(), part.begin(), part.end());
    }
    return units(codes, width, bigEndian);
}

const std::string kReplacement = "\xEF\xBF\xBD";

class SettingsMarkedFileTest : public ::testing::TestWithParam<MarkedCase> {
protected:
    void expectEveryValue(const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(getLanguage(), "de");
        EXPECT_EQ(describe(getProxyConfig()), "NO_PROXY");
        EXPECT_EQ(getProxy(), GetParam().proxy);
    }
};

TEST_P(SettingsMarkedFileTest, KeepsEveryDecodableValueAndWritesUtf8ThatReadsBack) {
    writeSettings(GetParam().file);
    expectEveryValue("first start");

    setUpdateReminderDate(wxDateTime(1, wxDateTime::Mar, 2026));
    const std::string written = readFile(settingsFile());
    // Strict UTF-8 without a mark is the only text that the reading gives back byte for byte.
    EXPECT_EQ(encodeSettingsText(decodeSettingsText(written)), written);
    for (const std::string& line :
         std::vector<std::string>{"language=de\n", "proxy_config=NO_PROXY\n", "reminder_date=2026-03-01\n",
                                  "proxy=" + GetParam().proxy + "\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line << " missing in:\n" << written;
    }

    reloadSettings();
    expectEveryValue("next start");
    EXPECT_EQ(describe(getUpdateReminderDate()), "2026-03-01 00:00:00");
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SettingsMarkedFileTest,
    ::testing::Values(
        MarkedCase{"Utf16LeLoneHighSurrogate", markedSettings(2, false, {0xD800}), "http://pr" + kReplacement + "xy:1"},
        MarkedCase{"Utf16BeLoneLowSurrogate", markedSettings(2, true, {0xDC00}), "http://pr" + kReplacement + "xy:1"},
        MarkedCase{"Utf16LePair", markedSettings(2, false, {0xD83D, 0xDE00}), "http://pr\xF0\x9F\x98\x80xy:1"},
        MarkedCase{"Utf16LeCutLastUnit", markedSettings(2, false, {}) + "\x41", "http://prxy:1"},
        MarkedCase{"Utf32LeAboveUnicode", markedSettings(4, false, {0x110000}), "http://pr" + kReplacement + "xy:1"},
        MarkedCase{"Utf32BeAboveUnicode", markedSettings(4, true, {0xFFFFFFFF}), "http://pr" + kReplacement + "xy:1"},
        MarkedCase{"Utf32LeSurrogate", markedSettings(4, false, {0xD800}), "http://pr" + kReplacement + "xy:1"},
        MarkedCase{"Utf32BeNonAscii", markedSettings(4, true, {0xF6}), "http://pr\xC3\xB6xy:1"},
        MarkedCase{"TwoUtf8Marks", markedSettings(1, false, {}, 0).insert(0, "\xEF\xBB\xBF\xEF\xBB\xBF"),
                   "http://prxy:1"},
        MarkedCase{"TwoUtf16Marks", markedSettings(2, false, {0xE9}, 2), "http://pr\xC3\xA9xy:1"}),
    [](const ::testing::TestParamInfo<MarkedCase>& info) { return std::string(info.param.name); });

std::mutex debugOutputMutex;
std::string debugOutput;

void captureDebugOutput(std::string_view text) {
    std::lock_guard lock(debugOutputMutex);
    debugOutput += text;
}

// What reaches the toolkit's log target, which shows errors and warnings in message boxes.
class ToolkitLogRecorder : public wxLog {
public:
    std::vector<std::string> messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
        messages.push_back(message.utf8_string());
    }
};

// The debugger output of the test (every log message) and the toolkit's log, from its start.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        debugOutput.clear();
        tavo::platform::setDebugOutputHook(captureDebugOutput);
        previousTarget_ = wxLog::SetActiveTarget(&toolkitLog);
    }
    void TearDown() override {
        wxLog::SetActiveTarget(previousTarget_);
        tavo::platform::setDebugOutputHook(nullptr);
    }
    static std::string output() {
        std::lock_guard lock(debugOutputMutex);
        return debugOutput;
    }

    ToolkitLogRecorder toolkitLog;

private:
    wxLog* previousTarget_ = nullptr;
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A file of exactly `bytes` that sets the proxy mode in its first lines.
std::string settingsOfSize(size_t bytes) {
    const std::string head = "[network]\nproxy_config=NO_PROXY\n[padding]\nfiller=";
    return head + std::string(bytes - head.size() - 1, 'f') + "\n";
}

struct SizeCase {
    const char* name;
    size_t bytes;
    bool read;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class SettingsSizeTest : public SettingsFileTest, public ::testing::WithParamInterface<SizeCase> {};

// A huge file took minutes and gigabytes to read: past 1 MiB it is moved aside, kept, and the program
// starts on the defaults; the next write makes a fresh file.
TEST_P(SettingsSizeTest, FileOverOneMebibyteIsSetAsideUnread) {
    const std::string content = settingsOfSize(GetParam().bytes);
    writeSettings(content);
    const fs::path aside = settingsFile().string() + ".too-large";

    EXPECT_EQ(describe(getProxyConfig()), GetParam().read ? "NO_PROXY" : "SYSTEM_PROXY");
    EXPECT_EQ(fs::exists(aside), !GetParam().read);
    EXPECT_EQ(occurrences(output(), "[Vantu] Settings file "), GetParam().read ? 0u : 1u) << output();
    if (!GetParam().read) {
        EXPECT_EQ(readFile(aside), content);
        EXPECT_NE(output().find("[Vantu] Settings file " + settingsFile().string() + " is larger than 1048576 bytes (" +
                                std::to_string(content.size()) + "): not read, moved to " + aside.string() +
                                "; using the default settings\n"),
                  std::string::npos)
            << output();
        setProxyConfig(ProxyConfig::MANUAL_PROXY);
        EXPECT_EQ(readFile(settingsFile()), "[network]\nproxy_config=MANUAL_PROXY\n");
        EXPECT_EQ(readFile(aside), content);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsSizeTest,
                         ::testing::Values(SizeCase{"OneMebibyte", 1 << 20, true},
                                           SizeCase{"OneByteMore", (1 << 20) + 1, false}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A file set aside earlier is never replaced: the new one stays where it is, unread and unwritten.
TEST_F(SettingsFileTest, EarlierSetAsideFileIsKept) {
    const std::string content = settingsOfSize((1 << 20) + 1);
    writeSettings(content);
    const fs::path aside = settingsFile().string() + ".too-large";
    std::ofstream(aside) << "earlier";

    EXPECT_EQ(describe(getProxyConfig()), "SYSTEM_PROXY");
    setProxyConfig(ProxyConfig::MANUAL_PROXY);
    EXPECT_EQ(describe(getProxyConfig()), "MANUAL_PROXY");
    EXPECT_EQ(readFile(aside), "earlier");
    EXPECT_EQ(readFile(settingsFile()), content);
    EXPECT_EQ(occurrences(output(), "could not be moved to " + aside.string()), 1u) << output();
}

// Paths that no settings file can be written at: the settings live in memory, one ERROR line at the
// start says so, and no change brings up the toolkit's errors. A FIFO would also block start-up.
struct UnwritableCase {
    const char* name;
    void (*make)(const fs::path& file);
    fs::file_type left;  // what stays at the path
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class SettingsUnwritableTest : public SettingsFileTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(SettingsUnwritableTest, KeepsTheSettingsInMemoryAndSaysSoOnce) {
    const fs::path file = settingsFile();
    GetParam().make(file);
    std::vector<std::string> modes;
    const bool ended = tavo::test::endsWithin(
        std::chrono::seconds(20),
        [&] {
            setProxyConfig(ProxyConfig::NO_PROXY);
            modes.push_back(describe(getProxyConfig()));
            setProxyConfig(ProxyConfig::MANUAL_PROXY);
            modes.push_back(describe(getProxyConfig()));
        },
        [&] { close(open(file.c_str(), O_WRONLY | O_NONBLOCK)); });
    EXPECT_TRUE(ended) << "the store waited on the file";
    EXPECT_EQ(modes, (std::vector<std::string>{"NO_PROXY", "MANUAL_PROXY"}));
    EXPECT_EQ(fs::symlink_status(file).type(), GetParam().left);
    EXPECT_EQ(toolkitLog.messages, std::vector<std::string>{});
    const std::string log = tavo::test::logText();
    EXPECT_EQ(occurrences(log, "] [ERROR] Settings file " + file.string() + " "), 1u) << log;
    EXPECT_EQ(occurrences(log, "the settings are kept in memory only\n"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SettingsUnwritableTest,
    ::testing::Values(UnwritableCase{"Fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
                                     fs::file_type::fifo},
                      UnwritableCase{"Folder", [](const fs::path& file) { fs::create_directory(file); },
                                     fs::file_type::directory},
                      UnwritableCase{"LinkLoop",
                                     [](const fs::path& file) {
                                         fs::create_symlink(file.string() + ".other", file);
                                         fs::create_symlink(file, file.string() + ".other");
                                     },
                                     fs::file_type::symlink},
                      UnwritableCase{"LinkIntoAFile",
                                     [](const fs::path& file) {
                                         std::ofstream(file.parent_path() / "plain") << "x";
                                         fs::create_symlink(file.parent_path() / "plain/settings.ini", file);
                                     },
                                     fs::file_type::symlink}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

// A damaged file is read as far as it can be; what the toolkit finds wrong goes to the log, not to boxes.
TEST_F(SettingsFileTest, DamagedFileIsReadWithItsFaultsLoggedNotShown) {
    ASSERT_TRUE(writeRegistryString("log_level", "WARNING"));
    using namespace std::string_literals;
    writeSettings(
        "[user]\n=one\n=two\nlanguage=de\nno equals sign\n\x01\x7F\xFF\xFE\0binary\n"
        "[network]\nproxy_config=NO_PROXY\n"s);
    EXPECT_EQ(getLanguage(), "de");
    EXPECT_EQ(describe(getProxyConfig()), "NO_PROXY");
    setProxy("http://proxy:1");

    EXPECT_EQ(toolkitLog.messages, std::vector<std::string>{});
    const std::string log = tavo::test::logText();
    const std::string prefix = "] [WARNING] Settings file " + settingsFile().string() + ": ";
    EXPECT_EQ(occurrences(log, prefix + "entry '' appears more than once in group '/user'\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, prefix + "file '" + settingsFile().string() + "', line 5: '=' expected.\n"), 1u) << log;
    // Nothing that was read is lost when the file is written again.
    const std::string written = readFile(settingsFile());
    EXPECT_NE(written.find("no equals sign\n"), std::string::npos) << written;
    EXPECT_NE(written.find("=two\n"), std::string::npos) << written;
}

// Damaged proxy lines (a lost line break, a line cut before its host, stray quotes): the toolkit's
// complaint quotes the line, and its password reaches neither standard output, the debugger output nor
// the log.
struct DamagedProxyCase {
    const char* name;
    std::string file;
    std::string complaint;  // after "Settings file <path>: "; <path> stands for the file's path
};

void PrintTo(const DamagedProxyCase& c, std::ostream* out) { *out << c.name; }

class SettingsDamagedProxyTest : public SettingsFileTest, public ::testing::WithParamInterface<DamagedProxyCase> {};

TEST_P(SettingsDamagedProxyTest, ComplaintMasksThePassword) {
    ASSERT_TRUE(writeRegistryString("log_level", "WARNING"));
    writeSettings(GetParam().file);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(describe(getProxyConfig()), "NO_PROXY");
    const std::string printed = ::testing::internal::GetCapturedStdout();

    const std::string path = settingsFile().string();
    std::string complaint = "Settings file " + path + ": " + GetParam().complaint + "\n";
    if (const size_t at = complaint.find("<path>"); at != std::string::npos) {
        complaint.replace(at, 6, path);
    }
    const std::string log = tavo::test::logText();
    EXPECT_EQ(occurrences(printed, "[Vantu] " + complaint), 1u) << printed;
    EXPECT_EQ(occurrences(output(), "[Vantu] " + complaint), 1u) << output();
    EXPECT_EQ(occurrences(log, "] [WARNING] " + complaint), 1u) << log;
    for (const std::string& seen : {printed, output(), log}) {
        EXPECT_EQ(seen.find("cr3t"), std::string::npos) << seen;
    }
}

const std::string kProxyMode = "\nproxy_config=NO_PROXY\n";

// A file whose group line took the proxy line with it (a lost line break), and the toolkit's complaint.
std::string onGroupLine(const std::string& line) { return "[network] " + line + kProxyMode; }
std::string ignoredAfterGroup(const std::string& shown) {
    return "file '<path>', line 1: '" + shown + "' ignored after group header.";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsDamagedProxyTest,
    ::testing::Values(
        DamagedProxyCase{"WholeAddress", onGroupLine("proxy=http://ann:s3cr3t@proxy.example:3128"),
                         ignoredAfterGroup("proxy=http://ann:***@proxy.example:3128")},
        DamagedProxyCase{"CutBeforeTheHost", onGroupLine("proxy=http://user:s3cr3t"),
                         ignoredAfterGroup("proxy=http://user:***")},
        DamagedProxyCase{"CutAfterAnOpeningQuote", onGroupLine("proxy=\"http://user:s3cr3t"),
                         ignoredAfterGroup("proxy=\"http://user:***")},
        DamagedProxyCase{"CutInQuotes", onGroupLine("proxy=\"http://user:s3cr3t\""),
                         ignoredAfterGroup("proxy=\"http://user:***")},
        DamagedProxyCase{"BlankAfterTheColon", onGroupLine("proxy=http://user: s3cr3t@host"),
                         ignoredAfterGroup("proxy=http://user:***@host")},
        DamagedProxyCase{"BlankAfterTheColonCut", onGroupLine("proxy=http://user: s3 cr3t"),
                         ignoredAfterGroup("proxy=http://user:***")},
        DamagedProxyCase{"NoSchemeBlankAfterTheColon", onGroupLine("proxy=user: s3cr3t@host:3128"),
                         ignoredAfterGroup("proxy=user:***@host:3128")},
        // Complaints about the value itself quote it without the file.
        DamagedProxyCase{"StrayQuote", "[network]\nproxy=\"http://user:s3\"cr3t@host\"" + kProxyMode,
                         "unexpected \" at position 15 in '\"http://user:***@host\"'."},
        DamagedProxyCase{"TrailingBackslash", "[network]\nproxy=http://user:s3cr3t\\" + kProxyMode,
                         "trailing backslash ignored in 'http://user:***'"}),
    [](const ::testing::TestParamInfo<DamagedProxyCase>& info) { return std::string(info.param.name); });

// A file kept elsewhere through a link (a synced folder) stays linked; the new content lands, whole and
// owner-only, in the file the link points at, which a write creates when it is missing, in a folder
// created for the user only when that is missing too.
enum class LinkTarget { Existing, Missing, InMissingFolder };

class SettingsLinkTest : public SettingsFileTest, public ::testing::WithParamInterface<LinkTarget> {};

TEST_P(SettingsLinkTest, WritesThroughTheLink) {
    const LinkTarget kind = GetParam();
    const fs::path elsewhere = tavo::test::testHome() / "synced";
    const fs::path folder = kind == LinkTarget::InMissingFolder ? elsewhere / "new/settings" : elsewhere;
    fs::create_directories(elsewhere);
    const fs::path target = folder / "tavo.ini";
    if (kind == LinkTarget::Existing) {
        std::ofstream(target) << "[user]\nauthentication_method=eid\n";
        fs::permissions(target, fs::perms(0644), fs::perm_options::replace);
    }
    fs::create_symlink(target, settingsFile());

    EXPECT_EQ(describe(getAuthenticationMethod()), kind == LinkTarget::Existing ? "Eid" : "Ask");
    setProxyConfig(ProxyConfig::NO_PROXY);

    EXPECT_TRUE(fs::is_symlink(settingsFile()));
    EXPECT_EQ(fs::read_symlink(settingsFile()), target);
    const std::string written = readFile(target);
    EXPECT_NE(written.find("proxy_config=NO_PROXY\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("authentication_method=eid\n") != std::string::npos, kind == LinkTarget::Existing)
        << written;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    if (kind == LinkTarget::InMissingFolder) {
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(stat(folder.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(toolkitLog.messages, std::vector<std::string>{});

    reloadSettings();
    EXPECT_EQ(describe(getProxyConfig()), "NO_PROXY");
}

std::string linkCaseName(const ::testing::TestParamInfo<LinkTarget>& info) {
    const char* const names[] = {"ExistingTarget", "DanglingLink", "LinkIntoAMissingFolder"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Targets, SettingsLinkTest,
                         ::testing::Values(LinkTarget::Existing, LinkTarget::Missing, LinkTarget::InMissingFolder),
                         linkCaseName);

TEST(SettingsWriteTest, BackendHostIsReadOncePerProcess) {
    writeSettings("[backend_environment]\nurl=first.example\n");
    EXPECT_EQ(readBackendUrl(), "first.example");
    {
        std::lock_guard lock(settingsMutex);
        settingsStore().Write("/backend_environment/url", "second.example");
        settingsStore().Flush();
    }
    EXPECT_EQ(readBackendUrl(), "first.example");
}

// Each reader sets its own group; without the mutex a thread would read another's group and get defaults.
TEST(SettingsConcurrencyTest, ThreadsOnDifferentGroupsSeeTheirOwnValues) {
    writeSettings(
        "[user]\nauthentication_method=eid\n[privacy]\nenabled=1\n[network]\nproxy_config=NO_PROXY\n"
        "proxy=http://proxy:1\n[signing_tools]\nhide_ui_for_certificate_retrieval=1\n");
    const std::vector<std::pair<Reader, std::string>> expected = {{Reader::Authentication, "Eid"},
                                                                  {Reader::Privacy, "true"},
                                                                  {Reader::ProxyMode, "NO_PROXY"},
                                                                  {Reader::Proxy, "http://proxy:1"},
                                                                  {Reader::HideUi, "true"}};
    std::vector<int> mismatches(expected.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < expected.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2000; ++round) {
                if (read(expected[i].first) != expected[i].second) {
                    ++mismatches[i];
                }
            }
        });
    }
    std::thread writer([] {
        for (int round = 0; round < 200; ++round) {
            setUpdateReminderDate(wxDateTime(1 + round % 28, wxDateTime::Mar, 2026));
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    writer.join();
    EXPECT_EQ(mismatches, std::vector<int>(expected.size(), 0));
    EXPECT_EQ(describe(getUpdateReminderDate()), "2026-03-04 00:00:00");
}

}  // namespace
