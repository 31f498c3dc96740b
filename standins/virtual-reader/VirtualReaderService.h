#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/DirectoryCertStore.h"
#include "platform/io/MessageSocket.h"

namespace tavo::standin {

// How the service answers one request.
struct VirtualReaderReply {
    enum class Kind {
        Answer,       // the reply type of the request, with `status`
        SwappedType,  // the reply type of the other request, with `status`
        ForeignType,  // a message of a type the client does not take (a SignHashReply)
        Garbage,      // bytes that are no protobuf message
        Empty,        // an empty message
        Oversized,    // a well-formed reply longer than the client's 65536-byte buffer
        Silent,       // no reply; the connection stays open
        Close,        // the connection is closed instead of answered
    };
    Kind kind = Kind::Answer;
    int32_t status = 0;
    std::chrono::milliseconds delay{0};  // before the reply (or the close)

    static VirtualReaderReply withStatus(int32_t status) { return {Kind::Answer, status}; }
    static VirtualReaderReply of(Kind kind) { return {kind}; }
};

// One request as the service received it.
struct VirtualReaderRequest {
    std::string type;  // full message name, empty when the bytes were no Any
    std::string cardCert;
    std::string subCaCert;
    std::string rootCaCert;
    bool isDiw = false;
    int connection = 0;       // 1 for the first connection served, 2 for the next, ...
    bool overlapped = false;  // another request arrived before this one was answered
};

// The virtual card reader service: serves the reader's socket, every connection at the same time on
// a thread of its own and many requests per connection, answers inserts and ejects and publishes the
// inserted certificate into the directory store. An eject withdraws the certificate from the store,
// whoever put it there (a reader that ran before, for instance); an empty eject withdraws all that
// this reader published. Tests script the next replies and the publication and read back every
// request. Stops and joins its threads when destroyed.
class VirtualReaderService {
public:
    struct Options {
        std::filesystem::path socketPath = platform::virtualReaderSocketPath();
        std::filesystem::path storeFolder = platform::DirectoryCertStore::currentUserFolder();
    };

    VirtualReaderService() : VirtualReaderService(Options{}) {}
    explicit VirtualReaderService(Options options);
    ~VirtualReaderService();
    VirtualReaderService(const VirtualReaderService&) = delete;
    VirtualReaderService& operator=(const VirtualReaderService&) = delete;

    // Replies for the next requests, in order, before the default one applies again.
    void scriptReplies(std::initializer_list<VirtualReaderReply> replies);
    // The reply when nothing is scripted (at first: status 0 at once).
    void setDefaultReply(VirtualReaderReply reply);

    // When an inserted certificate appears in the store (at first: at once, before the reply).
    void publishAtOnce();
    void publishAfter(std::chrono::milliseconds delay);
    void neverPublish();

    std::vector<VirtualReaderRequest> requests() const;
    // Waits until `count` requests have arrived; false when `timeout` passed first. For replies the client
    // gave up on, whose requests the service may not have read yet.
    bool awaitRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    int connections() const;

    // Stops serving; further clients are refused. Called by the destructor.
    void stop();

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string der;
    };

    // One client's connection, served by its own thread, which closes it when it is done.
    struct Connection {
        explicit Connection(platform::MessageSocket client) : socket(std::move(client)) {}
        std::optional<platform::MessageSocket> socket;
        std::thread thread;
    };

    void serve();
    void joinFinishedConnections();
    void serveConnection(platform::MessageSocket& socket, int connection);
    void answer(platform::MessageSocket& socket, VirtualReaderRequest& request, const VirtualReaderReply& reply);
    VirtualReaderReply nextReply();
    int32_t carryOut(const VirtualReaderRequest& request);
    void withdraw(const std::string& der);
    void forget(const std::string& der);
    void runPublisher();

    platform::DirectoryCertStore store_;
    std::optional<platform::MessageSocketListener> listener_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<VirtualReaderReply> script_;
    VirtualReaderReply defaultReply_;
    std::optional<std::chrono::milliseconds> publishDelay_{std::chrono::milliseconds(0)};
    std::vector<Pending> pending_;
    std::vector<std::string> published_;
    std::vector<VirtualReaderRequest> requests_;
    int connections_ = 0;
    std::list<Connection> served_;  // stable addresses: each thread serves its own element

    std::thread server_;
    std::thread publisher_;
};

}  // namespace tavo::standin
