#include "standins/signing-service/SigningService.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include "tests/support/CertFactory.h"

namespace tavo::standin {
namespace {

// Compares ASCII text without regard to case, as HTTP header names require.
bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Only spaces and tabs are stripped, so "  a b\t" becomes "a b" and text that is all blanks
// becomes empty.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits the header at each ';' and trims both sides of every name=value pair, so "a=1; b = 2"
// gives a→"1" and b→"2". Pieces without '=' are skipped, and a repeated name keeps its last value.
// The `<=` lets the piece after the final ';' be read as well.
void addCookies(const std::string& header, std::map<std::string, std::string>& cookies) {
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) {
            end = header.size();
        }
        const std::string pair = trim(header.substr(start, end - start));
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            cookies[trim(pair.substr(0, equals))] = trim(pair.substr(equals + 1));
        }
        start = end + 1;
    }
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.body = request.body;
    // Every Cookie header merges into the same map, so cookies sent on several Cookie lines all
    // appear.
    for (const auto& [name, value] : request.headers) {
        recorded.headers.emplace_back(name, value);
        if (sameName(name, "Cookie")) {
            addCookies(value, recorded.cookies);
        }
    }
    return recorded;
}

void send(const ScriptedReply& reply, httplib::Response& response) {
    response.status = reply.status;
    bool hasContentType = false;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
        hasContentType = hasContentType || sameName(name, "Content-Type");
    }
    // JSON is the default type only when the reply has a body and none of its headers, in any
    // case, names Content-Type. A reply with an empty body gets no Content-Type at all.
    if (!hasContentType && !reply.body.empty()) {
        response.set_header("Content-Type", "application/json");
    }
    response.body = reply.body;
}

}  // namespace

// Scans the headers in the order they were sent and returns the first whose name matches.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& entry : headers) {
        if (sameName(entry.first, name)) {
            return true;
        }
    }
    return false;
}

SigningService::SigningService(Options options) {
    // A throw-away CA made at start: only clients pointed at caFile() trust this server.
    ca_ = std::make_unique<test::TestCert>(test::CertBuilder()
                                               .commonName("Tavo stand-in service CA")
                                               .without(NID_serialNumber)
                                               .certificateAuthority()
                                               .validFor(std::chrono::days(7))
                                               .build());
    serverCert_ = std::make_unique<test::TestCert>(test::CertBuilder()
                                                       .commonName("Tavo stand-in service")
                                                       .without(NID_serialNumber)
                                                       .subjectAltNames(options.serverNames)
                                                       .validFor(std::chrono::days(7))
                                                       .issuedBy(*ca_)
                                                       .build());
    std::filesystem::create_directories(options.directory);
    caFile_ = options.directory / "signing-service-ca.pem";
    // The CA file is rewritten on every start, so it always matches this run's CA.
    std::ofstream(caFile_) << ca_->pem();

    server_ = std::make_unique<httplib::SSLServer>(serverCert_->x509(), serverCert_->key().get());
    if (!server_->is_valid()) {
        throw std::runtime_error("signing service: the TLS server could not be set up");
    }
    // Keep connections open as a real service does, so a client's connection reuse is exercised.
    server_->set_keep_alive_max_count(100000);
    // Replies go out in several writes; without this each exchange waits for a delayed ACK.
    server_->set_tcp_nodelay(true);
    // One handler serves GET and POST on every path (".*"), so answer picks the reply by the exact
    // path rather than httplib. Other methods are not registered here.
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        send(answer(record(request)), response);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);

    // With port 0, bind_to_any_port returns the port the system chose. Otherwise bind_to_port's
    // success maps to the requested port and its failure to -1. For example, port 8443 gives 8443
    // or -1, and -1 leads to the throw below.
    port_ = options.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port_ <= 0) {
        throw std::runtime_error("signing service: cannot listen on 127.0.0.1");
    }
    // The flag is set when listen_after_bind returns. This lets the wait below tell a loop that
    // has already ended from one that has not yet started.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        // A client that left before its (delayed) reply must not end the process that holds the
        // service: its threads, made from this one, get EPIPE instead of SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask is inherited by threads created from this one, which includes the server's
        // worker threads.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        server_->listen_after_bind();
        *ended = true;
    });
    // stop() only reaches a server whose accept loop runs.
    while (!server_->is_running() && !*ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (*ended) {
        // Joined before throwing, because a joinable std::thread member destroyed during the
        // failed construction would call std::terminate.
        thread_.join();
        throw std::runtime_error("signing service: the accept loop did not start");
    }
}

SigningService::~SigningService() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under mutex_, so a waitDelay that is between testing its predicate and
        // starting its wait cannot miss the notify.
        stopping_ = true;
    }
    stopped_.notify_all();
    // Waiting delays are woken first, so their handler threads finish promptly once the server
    // stops.
    server_->stop();
    thread_.join();
}

std::string SigningService::host() const { return "127.0.0.1:" + std::to_string(port_); }

void SigningService::queueReply(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queued_[path].push_back(std::move(reply));
}

void SigningService::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

std::vector<RecordedRequest> SigningService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SigningService::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void SigningService::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

ScriptedReply SigningService::answer(const RecordedRequest& request) {
    // This 404 with an empty body is what stays when nothing is queued or routed for the path.
    ScriptedReply reply{404, {}, {}, {}};
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto queued = queued_.find(request.path);
        // A queued reply always wins over a route. An empty deque left by earlier use falls
        // through to the route.
        if (queued != queued_.end() && !queued->second.empty()) {
            reply = std::move(queued->second.front());
            queued->second.pop_front();
        } else if (auto routed = routes_.find(request.path); routed != routes_.end()) {
            handler = routed->second;
        }
    }
    // Outside the lock: a handler may script or inspect the service itself.
    if (handler) {
        // The handler was copied out under the lock, so a concurrent route() cannot change it
        // mid-call. Because it runs outside the non-recursive mutex_, a handler may call
        // queueReply or route without deadlocking.
        reply = handler(request);
    }
    // The delay applies alike to queued and routed replies.
    waitDelay(reply.delay);
    return reply;
}

void SigningService::waitDelay(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
        return;
    }
    std::unique_lock lock(mutex_);
    // The predicate ends the wait early once stopping_ is set, including when it was already set
    // before the wait began.
    stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace tavo::standin
