#include "backend/HttpTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include <wx/translation.h>

#include "backend/ReplyCollector.h"
#include "core/FileLogger.h"
#include "core/LogLimit.h"
#include "core/ProxyPassword.h"
#include "core/Settings.h"
#include "core/TavoException.h"
#include "platform/io/SystemProxy.h"

std::timed_mutex httpMutex;

namespace {

// The shared handle; touched only under httpMutex.
CURL* sharedHandle = nullptr;
// Drives the shared handle's transfers in short waits, so a stop request is seen between them
// (curl_easy_perform waits up to a second). Holds the connection cache. Only under httpMutex.
CURLM* transferDriver = nullptr;
// Holds the in-memory cookies of the shared handle for the life of the process.
CURLSH* cookieShare = nullptr;

constexpr std::string_view kQuietPath = "/rovirododuviz/wallet/poll";
// The longest wait of a transfer between two looks at its owner's stop request.
constexpr int kStopCheckMs = 100;
constexpr long kCaCacheSeconds = 7 * 24 * 3600;
// No reply of the service comes near this; a bigger one would only exhaust memory.
constexpr std::size_t kMaxReplyBytes = 64u << 20;

// Where the write function collects the reply of the transfer on `handle`.
struct ReplySink {
    CURL* handle;
    ReplyCollector collected{kMaxReplyBytes};
    bool started = false;
};

std::size_t collectReply(char* data, std::size_t size, std::size_t count, void* sink) {
    auto* target = static_cast<ReplySink*>(sink);
    if (!target->started) {
        target->started = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(target->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) {
            announced = -1;
        }
        if (!target->collected.announce(announced)) {
            return 0;  // libcurl ends the transfer with a write error
        }
    }
    return target->collected.append(data, size * count) ? size * count : 0;
}

// Set by http_stop_all, cleared by http_cleanup.
std::atomic<bool> allStopped{false};
// The stop request of the owner of this thread's exchanges (HttpStopScope).
thread_local std::stop_token ownerStop;

bool stopRequested() { return allStopped.load() || ownerStop.stop_requested(); }

// libcurl's progress function, called after every wait of the transfer: a non-zero answer ends it
// with CURLE_ABORTED_BY_CALLBACK.
int checkStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stopRequested() ? 1 : 0; }

// The shared handle attached to the driver for one transfer.
class DrivenTransfer {
public:
    explicit DrivenTransfer(CURL* handle) : handle_(handle) {
        attached_ = curl_multi_add_handle(transferDriver, handle_) == CURLM_OK;
    }
    ~DrivenTransfer() {
        if (attached_) {
            curl_multi_remove_handle(transferDriver, handle_);
        }
    }
    DrivenTransfer(const DrivenTransfer&) = delete;
    DrivenTransfer& operator=(const DrivenTransfer&) = delete;

    // What curl_easy_perform would answer.
    CURLcode perform() {
        if (!attached_) {
            return CURLE_FAILED_INIT;
        }
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(transferDriver, &running) != CURLM_OK ||
                (running > 0 && curl_multi_poll(transferDriver, nullptr, 0, kStopCheckMs, nullptr) != CURLM_OK)) {
                return CURLE_FAILED_INIT;
            }
        }
        CURLcode result = CURLE_FAILED_INIT;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(transferDriver, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle_) {
                result = message->data.result;
            }
        }
        return result;
    }

private:
    CURL* handle_;
    bool attached_ = false;
};

long remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max<long>(1, static_cast<long>(left.count()));
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

void logDebug(const std::string& message) { FileLogger::log(message, LogLevel::DEBUG); }
void logError(const std::string& message) { FileLogger::log(message, LogLevel::ERROR); }

// The DEBUG block of an exchange (and the redaction it needs) is built only when it can be written.
bool debugLogging() { return FileLogger::instance().getLogLevel() >= LogLevel::DEBUG; }

Slist headerList(const std::list<std::string>& headers) {
    Slist list;
    for (const std::string& header : headers) {
        curl_slist* longer = curl_slist_append(list.get(), header.c_str());
        if (longer == nullptr) {
            throw std::bad_alloc();
        }
        (void)list.release();
        list.reset(longer);
    }
    return list;
}

// Empty means a direct connection: the proxy option is always set, so libcurl never falls back on the
// proxy environment variables behind the user's choice.
std::string proxyFor(ProxyConfig mode, const std::string& url) {
    switch (mode) {
        case ProxyConfig::NO_PROXY:
            return {};
        case ProxyConfig::MANUAL_PROXY:
            return getProxy();
        case ProxyConfig::SYSTEM_PROXY:
        default:
            if (std::string whyNot; !tavo::platform::systemProxyAvailable(whyNot)) {
                logError("System proxy unknown (the proxy library cannot be loaded: " + whyNot +
                         "); connecting directly");
                return {};
            }
            return tavo::platform::get_system_proxy_for_url(url);
    }
}

wxString quoted(const std::string& proxy) { return "'" + wxString::FromUTF8(maskProxyPassword(proxy)) + "'"; }

// The cookies live in a share attached to the handle, which curl_easy_reset keeps. The engine is
// started at once ("RELOAD") and the file name list then cleared: this libcurl drops a pending list at
// the first reset (leaking it) and the engine with it; clearing keeps the shared cookies.
bool startCookieEngine(CURL* handle) {
    cookieShare = curl_share_init();
    return cookieShare != nullptr &&
           curl_share_setopt(cookieShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
           curl_easy_setopt(handle, CURLOPT_SHARE, cookieShare) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_COOKIELIST, "RELOAD") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr) == CURLE_OK;
}

// Stopped by its owner: a cancellation, not a failure of the service.
[[noreturn]] void throwStopped(bool quiet) {
    if (!quiet) {
        FileLogger::log("HTTP exchange stopped by its caller", LogLevel::WARNING);
    }
    throw UserCancelledException();
}

// The transport, once the exchange ahead has ended; a stop of this call's owner ends the wait too.
std::unique_lock<std::timed_mutex> waitForTransport(bool quiet) {
    std::unique_lock lock(httpMutex, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(kStopCheckMs))) {
        if (stopRequested()) {
            throwStopped(quiet);
        }
    }
    return lock;
}

// The wallet poll (quiet) writes nothing of its transfer; the proxy's own error code is still logged.
[[noreturn]] void throwTransferFailure(CURL* handle, CURLcode result, const std::string& proxy, bool quiet) {
    if (!quiet) {
        logError("HTTP transfer failed: " + std::string(curl_easy_strerror(result)) + " (libcurl code " +
                 std::to_string(static_cast<int>(result)) + ")");
    }
    switch (result) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw ConnectivityException(_("Invalid proxy server ") + quoted(proxy));
        case CURLE_OPERATION_TIMEDOUT:
            throw TimeoutException(_("The server call timed out. Please try again later."));
        case CURLE_PROXY: {
            long proxyError = 0;
            if (curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &proxyError) == CURLE_OK && proxyError != 0) {
                logError("Proxy server error " + std::to_string(proxyError) + " returned):");
            }
            throw ConnectivityException(_("Proxy server error returned by ") + quoted(proxy));
        }
        default:
            throw ConnectivityException(_("Connectivity error. Please retry later."));
    }
}

}  // namespace

bool http_init() {
    std::lock_guard lock(httpMutex);
    if (sharedHandle != nullptr) {
        return true;
    }
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        logError("curl_global_init() failed");
        return false;
    }
    sharedHandle = curl_easy_init();
    if (sharedHandle == nullptr) {
        logError("curl_easy_init() failed");
        return false;
    }
    transferDriver = curl_multi_init();
    if (transferDriver == nullptr) {
        logError("curl_multi_init() failed");
        return false;
    }
    // An empty file name starts the cookie engine without reading a file: cookies live in memory.
    if (!startCookieEngine(sharedHandle)) {
        logError("Cookie engine start error");
        return false;
    }
    return true;
}

void http_cleanup() {
    std::lock_guard lock(httpMutex);
    if (transferDriver != nullptr) {
        curl_multi_cleanup(transferDriver);
        transferDriver = nullptr;
    }
    if (sharedHandle != nullptr) {
        curl_easy_cleanup(sharedHandle);
        sharedHandle = nullptr;
    }
    if (cookieShare != nullptr) {
        curl_share_cleanup(cookieShare);
        cookieShare = nullptr;
    }
    curl_global_cleanup();
    allStopped.store(false);
}

HttpStopScope::HttpStopScope(std::stop_token stop) : previous_(std::exchange(ownerStop, std::move(stop))) {}

HttpStopScope::~HttpStopScope() { ownerStop = std::move(previous_); }

void http_stop_all() { allStopped.store(true); }

std::size_t http_write_callback(char* data, std::size_t size, std::size_t count, void* response) {
    static_cast<std::string*>(response)->append(data, size * count);
    return size * count;
}

HttpResponse http_request(std::string_view host, std::string_view path, std::list<std::string> headers,
                          std::string body, std::chrono::milliseconds timeout) {
    const bool quiet = path == kQuietPath;
    const std::unique_lock lock = waitForTransport(quiet);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool logged = !quiet && debugLogging();
    if (logged) {
        logDebug("=== HTTP Request ===");
        logDebug("Headers:");
        for (const std::string& header : headers) {
            logDebug("  " + header);
        }
    }
    if (sharedHandle == nullptr || transferDriver == nullptr) {
        throw InternalErrorException(_("Network library not initialized"));
    }
    if (stopRequested()) {
        throwStopped(quiet);
    }
    CURL* handle = sharedHandle;
    // Clears every option of the previous request; cookies, connections and TLS sessions stay.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_SHARE, cookieShare);
    if (logged && !body.empty()) {
        logDebug("Body length: " + std::to_string(body.size()) + " bytes");
        logDebug(redactedBodyLogMessage("Body: ", body));
    }

    const std::string url = "https://" + std::string(host) + std::string(path);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const ProxyConfig proxyMode = getProxyConfig();
    const std::string proxy = proxyFor(proxyMode, url);
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    // A manual proxy is the user's explicit choice: no_proxy of the environment does not bypass it.
    if (proxyMode == ProxyConfig::MANUAL_PROXY) {
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    }
    curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, kCaCacheSeconds);
    // The OpenSSL convention, which libcurl's own default CA bundle would otherwise hide.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
    }
    Slist headerLines = headerList(headers);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerLines.get());
    if (!body.empty()) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    }
    ReplySink reply{handle};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, remainingMs(deadline));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkStop);

    const CURLcode result = DrivenTransfer(handle).perform();
    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    headerLines.reset();
    if (reply.collected.refused()) {
        // The service did answer: retrying would only fetch the same reply again.
        logError("HTTP reply refused: larger than " + std::to_string(kMaxReplyBytes) + " bytes");
        throw ServerException(_("Server error occurred. Please try again later."),
                              static_cast<int32_t>(response.status), 0);
    }
    response.body = std::move(reply.collected.body());

    if (logged) {
        logDebug("=== HTTP Response ===");
        logDebug("Status: " + std::to_string(response.status));
        logDebug("Response body length: " + std::to_string(response.body.size()) + " bytes");
        if (!response.body.empty()) {
            logDebug(redactedBodyLogMessage("Response body: ", response.body));
        }
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        throwStopped(quiet);
    }
    if (result != CURLE_OK) {
        throwTransferFailure(handle, result, proxy, quiet);
    }
    if (!is_http_success(response.status)) {
        logError("=== HTTP ERROR DETAILS ===");
        logError("HTTP Status: " + std::to_string(response.status));
        logError("Response body (" + std::to_string(response.body.size()) + " bytes):");
        logError(redactedBodyLogMessage({}, response.body));
    } else if (debugLogging()) {
        logDebug("HTTP request successful");
    }
    return response;
}
