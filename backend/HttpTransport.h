#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

// The program's one HTTPS client: one libcurl handle for the whole process (its connections, TLS
// sessions and in-memory cookies live as long as it does), and every exchange of every thread held
// under httpMutex from start to end, so service calls never overlap.

struct HttpResponse {
    std::string body;  // the received bytes, unchanged
    long status = 0;   // the HTTP response code; 0 when no response was received
};

// Held by http_init, http_cleanup and every http_request for its whole exchange.
extern std::timed_mutex httpMutex;

// The longest one exchange may take unless its caller asks for less.
inline constexpr std::chrono::milliseconds kHttpTransferTimeout{std::chrono::seconds(60)};

// 200..299: the statuses that count as success, here and in the service calls.
constexpr bool is_http_success(long status) { return status >= 200 && status <= 299; }

// Creates the shared handle and starts its cookie engine; logs and returns false on failure.
bool http_init();

// Releases the shared handle; later requests throw InternalErrorException "Network library not
// initialized". Ends the refusal of http_stop_all.
void http_cleanup();

// While it lives, the exchanges this thread makes belong to the owner of `stop`: once the owner
// requests it, the exchange in flight, or the call still waiting for another thread's exchange, ends
// within about 100 ms, and later ones at once, with UserCancelledException, as the user's
// cancellation. Scopes nest; the innermost one holds.
class HttpStopScope {
public:
    explicit HttpStopScope(std::stop_token stop);
    ~HttpStopScope();
    HttpStopScope(const HttpStopScope&) = delete;
    HttpStopScope& operator=(const HttpStopScope&) = delete;

private:
    std::stop_token previous_;
};

// The program's exit: the exchange in flight on any thread ends as a stop of its owner would end
// it, and every later one too, until http_cleanup. Safe on any thread.
void http_stop_all();

// One exchange with https://<host><path> (host: a bare host name, optionally with ":port"). A
// non-empty body is POSTed, an empty one makes it a GET. Returns whatever the HTTP status; throws
// ConnectivityException, TimeoutException or InternalErrorException when no reply arrives,
// ServerException when the reply is larger than any of the service's (64 MiB), and
// UserCancelledException when its owner stopped it (HttpStopScope, http_stop_all). Once it has the
// transport, the exchange (proxy discovery included) takes at most `timeout`.
// The CA bundle is the system's, or the file named by SSL_CERT_FILE when that is set.
HttpResponse http_request(std::string_view host, std::string_view path, std::list<std::string> headers,
                          std::string body, std::chrono::milliseconds timeout = kHttpTransferTimeout);

// libcurl's write function: appends the bytes to the std::string given as user data.
std::size_t http_write_callback(char* data, std::size_t size, std::size_t count, void* response);
