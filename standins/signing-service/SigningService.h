#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace tavo::test {
class TestCert;
}

namespace tavo::standin {

// One scripted answer of the stand-in service.
struct ScriptedReply {
    int status = 200;
    // Sent in order; a header may repeat (several "Set-Cookie" lines, for example).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Waited before the answer is sent (cut short when the service stops).
    std::chrono::milliseconds delay{0};
};

// One request as the service received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::map<std::string, std::string> cookies;                // from the Cookie header(s)
    std::string body;                                          // raw bytes

    // The first header of that name (case-insensitive), or the empty text.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// The remote signing service played over HTTPS on 127.0.0.1 (a port the system chooses), with a TLS
// certificate from its own test CA made at start. Clients trust it by pointing SSL_CERT_FILE at
// caFile().
//
// Answers, for a request at a path (GET or POST):
//   1. the oldest reply queued for that path with queueReply (used once, then dropped);
//   2. otherwise the handler installed for that path with route (called for every request);
//   3. otherwise 404 with an empty body.
// Every request is recorded before it is answered. All members may be called from any thread while
// the service runs.
class SigningService {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    struct Options {
        // Where the CA file is written (created when missing).
        std::filesystem::path directory;
        // Subject alternative names of the server certificate, in OpenSSL's configuration form.
        std::string serverNames = "IP:127.0.0.1,DNS:localhost";
        // 0: the system chooses.
        int port = 0;
    };

    explicit SigningService(Options options);
    ~SigningService();
    SigningService(const SigningService&) = delete;
    SigningService& operator=(const SigningService&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>": the bare host the program's transport expects.
    std::string host() const;
    const std::filesystem::path& caFile() const { return caFile_; }

    void queueReply(const std::string& path, ScriptedReply reply);
    void route(const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

private:
    ScriptedReply answer(const RecordedRequest& request);
    void waitDelay(std::chrono::milliseconds delay);

    std::unique_ptr<test::TestCert> ca_;
    std::unique_ptr<test::TestCert> serverCert_;
    std::filesystem::path caFile_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, std::deque<ScriptedReply>> queued_;
    std::map<std::string, Handler> routes_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace tavo::standin
