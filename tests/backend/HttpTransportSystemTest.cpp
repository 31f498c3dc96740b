#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/HttpTransport.h"
#include "backend/base64.h"
#include "core/FileLogger.h"
#include "core/LogLimit.h"
#include "core/TavoException.h"
#include "standins/signing-service/ConnectProxy.h"
#include "tests/backend/ServiceFixture.h"

namespace {

namespace fs = std::filesystem;
using tavo::standin::ConnectProxy;
using tavo::standin::ScriptedReply;
using tavo::standin::SigningService;
using tavo::test::ServiceFixture;

const std::list<std::string> kJson = {"Content-Type: application/json"};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

template <typename Exception>
Exception thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e;
    }
    throw std::runtime_error("the expected exception was not thrown");
}

using HttpTransport = ServiceFixture;

TEST_F(HttpTransport, SendsBackTheCookiesTheServiceSet) {
    service().queueReply(
        "/rovirododuviz/auth/authenticate",
        {200, {{"Set-Cookie", "SESSION=s1; Path=/; Secure; HttpOnly"}, {"Set-Cookie", "LB=n2; Path=/"}}, "{}"});
    http_request(service().host(), "/rovirododuviz/auth/authenticate", kJson, "{}");
    http_request(service().host(), "/rovirododuviz/rsign/getAccountStatus", kJson, "{}");
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].cookies.empty());
    EXPECT_EQ(requests[1].cookies, (std::map<std::string, std::string>{{"SESSION", "s1"}, {"LB", "n2"}}));
}

TEST_F(HttpTransport, KeepsTheNewestValueOfACookie) {
    service().queueReply("/a", {200, {{"Set-Cookie", "SESSION=s1; Path=/"}}, "{}"});
    service().queueReply("/b", {200, {{"Set-Cookie", "SESSION=s2; Path=/"}}, "{}"});
    for (const char* path : {"/a", "/b", "/c"}) {
        http_request(service().host(), path, {}, "");
    }
    EXPECT_EQ(service().requests().at(2).cookies, (std::map<std::string, std::string>{{"SESSION", "s2"}}));
}

// The mutex spans whole exchanges: requests of several threads reach the service one at a time.
TEST_F(HttpTransport, ExchangesOfSeveralThreadsNeverOverlap) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    service().route("/slow", [&](const tavo::standin::RecordedRequest&) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inside;
        return ScriptedReply{200, {}, "{}"};
    });
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] { http_request(service().host(), "/slow", kJson, "{}"); });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(service().requestCount(), 4u);
    EXPECT_EQ(most.load(), 1);
}

TEST_F(HttpTransport, PostsANonEmptyBodyAndGetsWithoutOne) {
    service().queueReply("/p", {200, {}, "reply-1"});
    service().queueReply("/p", {200, {}, "reply-2"});
    const HttpResponse posted = http_request(service().host(), "/p", {"X-First: 1", "X-Second: 2"}, R"({"a":"b"})");
    const HttpResponse got = http_request(service().host(), "/p", {}, "");
    EXPECT_EQ(posted.body, "reply-1");
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(got.body, "reply-2");
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"a":"b"})");
    EXPECT_EQ(requests[0].header("X-First"), "1");
    EXPECT_EQ(requests[0].header("X-Second"), "2");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_FALSE(requests[1].hasHeader("Content-Length"));
    EXPECT_FALSE(requests[1].hasHeader("X-First"));
}

struct StatusCase {
    int status;
    bool success;
};
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.status; }

class HttpTransportStatus : public ServiceFixture, public ::testing::WithParamInterface<StatusCase> {};

// Only 200..299 is success; the reply comes back whatever the status, and redirects are not followed.
TEST_P(HttpTransportStatus, ReturnsTheReplyAndLogsErrorsOutside2xx) {
    const StatusCase& c = GetParam();
    service().queueReply("/s", {c.status, {{"Location", "https://" + service().host() + "/elsewhere"}}, "body-x"});
    const HttpResponse response = http_request(service().host(), "/s", kJson, "{}");
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, "body-x");
    EXPECT_EQ(service().requestCount(), 1u);
    EXPECT_EQ(log_.contains("HTTP request successful"), c.success);
    EXPECT_EQ(log_.contains("=== HTTP ERROR DETAILS ===\n"), !c.success);
    if (!c.success) {
        EXPECT_TRUE(log_.contains("HTTP Status: " + std::to_string(c.status) + "\n"));
        EXPECT_TRUE(log_.contains("Response body (6 bytes):\n[Vantu] body-x\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpTransportStatus,
                         ::testing::Values(StatusCase{200, true}, StatusCase{299, true}, StatusCase{300, false},
                                           StatusCase{301, false}, StatusCase{404, false}, StatusCase{500, false}));

TEST_F(HttpTransport, LogsTheExchangeWithPersonalDataRedacted) {
    service().queueReply("/l", {200, {}, R"({"lastName":"Peeters","id":7})"});
    http_request(service().host(), "/l", kJson, R"({"firstName":"Ann","n":1})");
    const std::string log = log_.text();
    EXPECT_NE(log.find("=== HTTP Request ===\n[Vantu] Headers:\n[Vantu]   Content-Type: application/json\n"),
              std::string::npos);
    EXPECT_NE(log.find("Body length: 25 bytes\n[Vantu] Body: {\"firstName\":\"redacted\",\"n\":1}\n"),
              std::string::npos);
    EXPECT_NE(log.find("=== HTTP Response ===\n[Vantu] Status: 200\n[Vantu] Response body length: 29 bytes\n"
                       "[Vantu] Response body: {\"lastName\":\"redacted\",\"id\":7}\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Ann"), std::string::npos);
    EXPECT_EQ(log.find("Peeters"), std::string::npos);
}

TEST_F(HttpTransport, WalletPollLogsOnlyItsOutcome) {
    service().queueReply("/rovirododuviz/wallet/poll", {200, {}, R"({"state":"secret-ok"})"});
    service().queueReply("/rovirododuviz/wallet/poll", {500, {}, R"({"state":"secret-fail"})"});
    http_request(service().host(), "/rovirododuviz/wallet/poll", kJson, R"({"poll":"secret-request"})");
    EXPECT_TRUE(log_.contains("HTTP request successful"));
    http_request(service().host(), "/rovirododuviz/wallet/poll", kJson, R"({"poll":"secret-request"})");
    const std::string log = log_.text();
    EXPECT_EQ(log.find("=== HTTP Request ==="), std::string::npos);
    EXPECT_EQ(log.find("=== HTTP Response ==="), std::string::npos);
    EXPECT_EQ(log.find("secret-request"), std::string::npos);
    EXPECT_EQ(log.find("secret-ok"), std::string::npos);
    // An error status is logged even for the poll.
    EXPECT_NE(log.find("HTTP Status: 500\n[Vantu] Response body (23 bytes):\n[Vantu] {\"state\":\"secret-fail\"}\n"),
              std::string::npos);
}

TEST_F(HttpTransport, WritesNoDebugLinesAtErrorLevel) {
    FileLogger::instance().applyLogLevel(LogLevel::ERROR);
    service().queueReply("/q", {200, {}, "{}"});
    http_request(service().host(), "/q", kJson, R"({"a":1})");
    EXPECT_FALSE(log_.contains("==="));
    EXPECT_FALSE(log_.contains("HTTP request successful"));
}

TEST_F(HttpTransport, RefusedConnectionGivesTheConnectivityText) {
    const std::string host = "127.0.0.1:" + std::to_string(closedPort());
    const auto e = thrownBy<ConnectivityException>([&] { http_request(host, "/x", kJson, "{}"); });
    EXPECT_EQ(e.message(), "Connectivity error. Please retry later.");
    EXPECT_TRUE(log_.contains("=== HTTP Response ===\n[Vantu] Status: 0\n"));
    // The handle stays usable.
    service().queueReply("/after", {200, {}, "ok"});
    EXPECT_EQ(http_request(service().host(), "/after", {}, "").body, "ok");
}

TEST_F(HttpTransport, WalletPollWritesNothingOfAFailedTransfer) {
    const std::string host = "127.0.0.1:" + std::to_string(closedPort());
    EXPECT_THROW(http_request(host, "/rovirododuviz/wallet/poll", kJson, "{}"), ConnectivityException);
    EXPECT_EQ(log_.text(), "");
}

// The largest reply the transport takes.
constexpr std::size_t kReplyLimit = 64u << 20;

// The service answered, too much to take: a server error, refused as soon as the reply announces its
// length (nothing of it is received, so no transfer time-out can come first). The collector's own test
// covers replies that announce no length.
TEST_F(HttpTransport, RefusesAReplyOverTheLimitWithOneLine) {
    service().queueReply("/big", {200, {}, std::string(kReplyLimit + 1, 'x')});
    const auto e = thrownBy<ServerException>([&] { http_request(service().host(), "/big", kJson, "{}"); });
    EXPECT_EQ(e.message(), "Server error occurred. Please try again later.");
    EXPECT_EQ(e.code(), Code::SERVER_ERROR);
    EXPECT_EQ(e.httpStatus(), 200);
    const std::string log = log_.text();
    const std::string line = "HTTP reply refused: larger than 67108864 bytes\n";
    ASSERT_NE(log.find(line), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    EXPECT_EQ(log.find("xxxx"), std::string::npos);
    // The handle stays usable.
    service().queueReply("/next", {200, {}, "next"});
    EXPECT_EQ(http_request(service().host(), "/next", {}, "").body, "next");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string omission(std::size_t bytes) { return "... (" + std::to_string(bytes) + " more bytes)"; }

// A large reply must not take over the day's log (a line past the rotation size pushed every earlier
// line of the day out): a body is logged only up to the message limit, redacted before the cut.
TEST_F(HttpTransport, LargeBodiesAreLoggedCutAndTheDaysLogKeepsItsLines) {
    FileLogger& logger = FileLogger::instance();
    ASSERT_TRUE(logger.initialize());
    logger.applyLogLevel(LogLevel::DEBUG);
    FileLogger::log("an earlier line of the day", LogLevel::ERROR);
    const std::string before = R"({"en":{"text":"too much"},"lastName":)";
    const std::string after = R"(,"data":")" + std::string(2'000'000, 'x') + R"("})";
    const std::string reply = before + '"' + std::string(2'000'000, 'Z') + '"' + after;
    service().queueReply("/large", {500, {}, reply});
    const std::string request = R"({"data":")" + std::string(100'000, 'q') + R"("})";

    const HttpResponse response = http_request(service().host(), "/large", kJson, request);
    EXPECT_EQ(response.body, reply);
    FileLogger::log("the next line", LogLevel::ERROR);

    const std::string redacted = before + R"("redacted")" + after;
    const std::string log = log_.text();
    const std::size_t errorKept = kMaxLogMessageBytes - 40;
    EXPECT_NE(log.find("Response body (" + std::to_string(reply.size()) + " bytes):\n[Vantu] " +
                       redacted.substr(0, errorKept) + omission(redacted.size() - errorKept) + "\n"),
              std::string::npos);
    const std::size_t debugKept = kMaxLogMessageBytes - std::string("Response body: ").size() - 40;
    EXPECT_NE(log.find("[Vantu] Response body: " + redacted.substr(0, debugKept) +
                       omission(redacted.size() - debugKept) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("[Vantu] Body: " + request.substr(0, kMaxLogMessageBytes - 6 - 40)), std::string::npos);
    EXPECT_EQ(log.find("ZZ"), std::string::npos);
    for (const std::string& line : linesOf(log)) {
        EXPECT_LE(line.size(), std::string("[Vantu] ").size() + kMaxLogMessageBytes) << line.substr(0, 100);
    }

    std::string days;
    for (const auto& file : std::filesystem::directory_iterator(fs::path(logger.getLogFilePath()).parent_path())) {
        std::ifstream in(file.path(), std::ios::binary);
        days.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(days.find("an earlier line of the day"), std::string::npos);
    EXPECT_NE(days.find("the next line"), std::string::npos);
}

// A service's text with line breaks and a NUL in it (a refusal reason) stays on its log line: every
// line of the day's file is one of the program's, with its time stamp and level.
TEST_F(HttpTransport, ServiceTextWithControlCharactersStaysOnItsLogLine) {
    FileLogger& logger = FileLogger::instance();
    ASSERT_TRUE(logger.initialize());
    using namespace std::string_literals;
    const std::string reply = "{\"reason\":\"refused\n[2026-01-01 00:00:00.000] [ERROR] forged\r\0end\"}"s;
    service().queueReply("/refuse", {403, {}, reply});
    EXPECT_EQ(http_request(service().host(), "/refuse", kJson, "{}").body, reply);

    const std::string shown = R"({"reason":"refused\n[2026-01-01 00:00:00.000] [ERROR] forged\r\0end"})";
    EXPECT_TRUE(log_.contains("Response body (" + std::to_string(reply.size()) + " bytes):\n[Vantu] " + shown + "\n"))
        << log_.text();
    std::ifstream in(logger.getLogFilePath(), std::ios::binary);
    const std::string day{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(day.find('\0'), std::string::npos);
    EXPECT_NE(day.find("] [ERROR] " + shown + "\n"), std::string::npos) << day;
    const std::regex programLine(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(ERROR|WARNING|DEBUG)\] .*)");
    for (const std::string& line : linesOf(day)) {
        EXPECT_TRUE(std::regex_match(line, programLine)) << line;
    }
}

TEST_F(HttpTransport, FailsAfterShutDown) {
    http_cleanup();
    const auto e = thrownBy<InternalErrorException>([&] { http_request(service().host(), "/x", kJson, "{}"); });
    EXPECT_EQ(e.message(), "Network library not initialized");
    EXPECT_TRUE(log_.contains("=== HTTP Request ===\n[Vantu] Headers:\n[Vantu]   Content-Type: application/json\n"));
    EXPECT_EQ(service().requestCount(), 0u);
}

// Peer and host name verification stay on.
class UntrustedService : public ServiceFixture {};

TEST_F(UntrustedService, FailsWithAnotherCa) {
    SigningService other({tavo::test::testHome() / "other"});
    setenv("SSL_CERT_FILE", other.caFile().c_str(), 1);
    EXPECT_THROW(http_request(service().host(), "/x", {}, ""), ConnectivityException);
    unsetenv("SSL_CERT_FILE");  // the system's trust store does not know the test CA either
    EXPECT_THROW(http_request(service().host(), "/x", {}, ""), ConnectivityException);
    EXPECT_EQ(service().requestCount(), 0u);
}

class WrongHostName : public ServiceFixture {
    std::string serviceNames() const override { return "DNS:service.example"; }
};

TEST_F(WrongHostName, FailsVerification) {
    EXPECT_THROW(http_request(service().host(), "/x", {}, ""), ConnectivityException);
    EXPECT_EQ(service().requestCount(), 0u);
}

// Proxy modes, each with its settings file.
class ProxyMode : public ServiceFixture {
protected:
    std::vector<std::string> settings() const override {
        return {"[network]", "proxy_config=" + mode_, "proxy=" + proxy_};
    }
    void use(std::string mode, std::string proxy = "") {
        mode_ = std::move(mode);
        proxy_ = std::move(proxy);
        ServiceFixture::SetUp();
    }
    void SetUp() override {}  // each test calls use() first

    HttpResponse call() {
        service().queueReply("/via", {200, {}, "through"});
        return http_request(service().host(), "/via", kJson, "{}");
    }

    ConnectProxy proxy;
    std::string mode_;
    std::string proxy_;
};

TEST_F(ProxyMode, ManualProxyIsUsedWithItsCredentials) {
    use("MANUAL_PROXY", "http://ann:s3cret@127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(call().body, "through");
    ASSERT_EQ(proxy.connects().size(), 1u);
    EXPECT_EQ(proxy.connects()[0].target, service().host());
    EXPECT_EQ(proxy.connects()[0].authorization, "Basic " + base64_encode(std::string("ann:s3cret")));
}

TEST_F(ProxyMode, UnresolvableManualProxyIsNamedWithoutItsPassword) {
    use("MANUAL_PROXY", "http://ann:s3cret@proxy.invalid:3128");
    const auto e = thrownBy<ConnectivityException>([&] { call(); });
    EXPECT_EQ(e.message(), "Invalid proxy server 'http://ann:***@proxy.invalid:3128'");
    EXPECT_FALSE(log_.contains("s3cret"));
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(ProxyMode, SystemProxyComesFromTheEnvironmentThroughLibproxy) {
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    use("SYSTEM_PROXY");
    EXPECT_EQ(call().body, "through");
    EXPECT_EQ(proxy.connects().size(), 1u);
}

TEST_F(ProxyMode, SystemModeWithoutAProxyIsDirect) {
    use("SYSTEM_PROXY");
    EXPECT_EQ(call().body, "through");
    EXPECT_TRUE(proxy.connects().empty());
}

// libcurl would otherwise take the proxy of the environment behind the user's choice.
TEST_F(ProxyMode, NoProxyIgnoresTheEnvironment) {
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(closedPort())).c_str(), 1);
    use("NO_PROXY");
    EXPECT_EQ(call().body, "through");
}

// The user's manual proxy holds even for hosts that the environment's no_proxy names.
TEST_F(ProxyMode, ManualProxyIsNotBypassedByTheEnvironment) {
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    use("MANUAL_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(call().body, "through");
    EXPECT_EQ(proxy.connects().size(), 1u);
}

TEST_F(ProxyMode, EmptyManualProxyIsDirect) {
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(closedPort())).c_str(), 1);
    use("MANUAL_PROXY", "");
    EXPECT_EQ(call().body, "through");
}

}  // namespace
