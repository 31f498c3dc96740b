// Sequential small POSTs to the stand-in service through http_request, against a bare libcurl loop
// that reuses one handle: same server, same run, same TLS. The difference is the transport's own work
// per request (lock, reset, settings, proxy choice, logging at ERROR).
//   transport_bench [benchmark options] [requests per case, default 1000]
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "backend/HttpTransport.h"
#include "core/FileLogger.h"
#include "core/Settings.h"
#include "standins/signing-service/SigningService.h"

namespace {

const std::string kBody = R"({"clientData":"abcdefghijklmnop","sessionId":"0123456789"})";

tavo::standin::SigningService* service = nullptr;

void BM_PlainCurl(benchmark::State& state) {
    CURL* handle = curl_easy_init();
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    const std::string url = "https://" + service->host() + "/bench";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CAINFO, std::getenv("SSL_CERT_FILE"));
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, kBody.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, http_write_callback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        reply.clear();
        if (curl_easy_perform(handle) != CURLE_OK) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
}

void transportLoop(benchmark::State& state, ProxyConfig mode) {
    setProxyConfig(mode);
    for (auto _ : state) {
        HttpResponse response = http_request(service->host(), "/bench", {"Content-Type: application/json"}, kBody);
        benchmark::DoNotOptimize(response);
    }
}

void BM_HttpRequestNoProxy(benchmark::State& state) { transportLoop(state, ProxyConfig::NO_PROXY); }
// System mode asks libproxy on every request, as the program does.
void BM_HttpRequestSystemProxy(benchmark::State& state) { transportLoop(state, ProxyConfig::SYSTEM_PROXY); }

// Each case the same number of requests; the bare loop first and last, so a drift of the machine shows.
void registerCases(benchmark::IterationCount requests) {
    const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {{"BM_PlainCurl", BM_PlainCurl},
                                                                         {"BM_HttpRequestNoProxy", BM_HttpRequestNoProxy},
                                                                         {"BM_HttpRequestSystemProxy", BM_HttpRequestSystemProxy},
                                                                         {"BM_PlainCurl", BM_PlainCurl}};
    for (const auto& [name, function] : cases) {
        benchmark::RegisterBenchmark(name, function)->Iterations(requests)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A private home: the settings file and the log stay out of the user's.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "tavo-transport-bench";
    std::filesystem::create_directories(home / "config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    for (const char* variable : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
        unsetenv(variable);
    }
    wxInitializer toolkit;
    benchmark::Initialize(&argc, argv);
    registerCases(argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000);

    tavo::standin::SigningService stand_in({home / "service"});
    stand_in.route("/bench", [](const tavo::standin::RecordedRequest&) {
        return tavo::standin::ScriptedReply{200, {}, R"({"ok":true})"};
    });
    service = &stand_in;
    setenv("SSL_CERT_FILE", stand_in.caFile().c_str(), 1);
    FileLogger::instance().applyLogLevel(LogLevel::ERROR);
    if (!http_init()) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    http_cleanup();
    benchmark::Shutdown();
    return 0;
}
