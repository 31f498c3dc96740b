#include "standins/virtual-reader/VirtualReaderService.h"

#include <google/protobuf/any.pb.h>

#include <algorithm>
#include <system_error>

#include "code.pb.h"
#include "sign.pb.h"
#include "vcard.pb.h"

namespace tavo::standin {
namespace {

using platform::MessageSocket;
using Kind = VirtualReaderReply::Kind;

// Requests are read with a 1 MiB (1048576-byte) limit. 70000 bytes of message text make an
// Oversized reply exceed the 65536-byte client buffer the header names.
constexpr std::size_t kMaxRequestBytes = 1 << 20;
constexpr std::size_t kOversizedBytes = 70000;
// Each reply send is given one second.
constexpr std::chrono::milliseconds kSendTimeout{1000};

// Full message names, compared with the type part of a received Any's type URL to tell inserts
// from ejects.
const std::string kInsertRequest = tavo::varevo::InsertVirtualCardRequest::descriptor()->full_name();
const std::string kEjectRequest = tavo::varevo::EjectVirtualCardRequest::descriptor()->full_name();

// Bytes that are no Any give a request with every field empty. The type is the text after the last
// slash of the type URL, so type.googleapis.com/tavo.varevo.EjectVirtualCardRequest becomes
// tavo.varevo.EjectVirtualCardRequest. A type that is neither request keeps only its type, with
// empty certificates.
VirtualReaderRequest parseRequest(const std::string& bytes) {
    VirtualReaderRequest request;
    google::protobuf::Any any;
    if (!any.ParseFromString(bytes)) {
        return request;
    }
    const auto slash = any.type_url().rfind('/');
    request.type = slash == std::string::npos ? any.type_url() : any.type_url().substr(slash + 1);
    tavo::varevo::InsertVirtualCardRequest insert;
    tavo::varevo::EjectVirtualCardRequest eject;
    // UnpackTo succeeds only when the Any holds that type, so at most one branch fills fields.
    if (any.UnpackTo(&insert)) {
        request.cardCert = insert.card_cert();
        request.subCaCert = insert.sub_ca_cert();
        request.rootCaCert = insert.root_ca_cert();
        request.isDiw = insert.is_diw();
    } else if (any.UnpackTo(&eject)) {
        request.cardCert = eject.card_cert();
    }
    return request;
}

template <typename Reply>
std::string packedReply(int32_t status, const std::string& message = {}) {
    Reply reply;
    reply.mutable_status()->set_code(status);
    reply.mutable_status()->set_message(message);
    google::protobuf::Any any;
    any.PackFrom(reply);
    return any.SerializeAsString();
}

// The reply of the request's own type, or of the other one when `swapped`.
std::string statusReply(const VirtualReaderRequest& request, int32_t status, bool swapped) {
    // An eject that is not swapped, or an insert that is swapped, gives an EjectVirtualCardReply;
    // the other two cases give an InsertVirtualCardReply. A request of unknown or empty type
    // counts as an insert here.
    const bool eject = request.type == kEjectRequest;
    return eject != swapped ? packedReply<tavo::varevo::EjectVirtualCardReply>(status)
                            : packedReply<tavo::varevo::InsertVirtualCardReply>(status);
}

}  // namespace

// The listener is created before either thread starts, since serve uses it at once.
VirtualReaderService::VirtualReaderService(Options options) : store_(options.storeFolder) {
    listener_.emplace(options.socketPath);
    server_ = std::thread([this] { serve(); });
    publisher_ = std::thread([this] { runPublisher(); });
}

VirtualReaderService::~VirtualReaderService() { stop(); }

// Shutting every open socket under the lock makes each connection thread's blocking receive fail
// so the thread can end. The notify wakes the publisher and any awaitRequests. The listener is
// interrupted for serve, which waits in accept. A second call finds served_ empty, the threads not
// joinable and listener_ reset, so it does nothing more.
void VirtualReaderService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Connection& connection : served_) {
            if (connection.socket) {
                connection.socket->shutdown();
            }
        }
    }
    changed_.notify_all();
    if (listener_) {
        listener_->interrupt();
    }
    if (server_.joinable()) {
        server_.join();
    }
    // No connection is added once the server has ended.
    for (Connection& connection : served_) {
        if (connection.thread.joinable()) {
            connection.thread.join();
        }
    }
    served_.clear();
    if (publisher_.joinable()) {
        publisher_.join();
    }
    listener_.reset();
}

void VirtualReaderService::scriptReplies(std::initializer_list<VirtualReaderReply> replies) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), replies);
}

void VirtualReaderService::setDefaultReply(VirtualReaderReply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = reply;
}

void VirtualReaderService::publishAtOnce() {
    std::lock_guard lock(mutex_);
    publishDelay_ = std::chrono::milliseconds(0);
}

void VirtualReaderService::publishAfter(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    publishDelay_ = delay;
}

void VirtualReaderService::neverPublish() {
    std::lock_guard lock(mutex_);
    publishDelay_.reset();
}

std::vector<VirtualReaderRequest> VirtualReaderService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool VirtualReaderService::awaitRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

int VirtualReaderService::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void VirtualReaderService::serve() {
    // Finished threads are reaped on each new connection, before the lock is taken, because
    // joinFinishedConnections takes mutex_ itself.
    while (std::optional<MessageSocket> socket = listener_->accept()) {
        joinFinishedConnections();
        std::lock_guard lock(mutex_);
        // Checked under the same lock that stop uses to shut sockets. A client accepted after stop
        // began is therefore dropped rather than given a thread that nothing would ever wake.
        if (stopping_) {
            return;
        }
        // Numbers start at 1 and never repeat. The thread is stored while the lock is held, and
        // the thread needs the lock to clear its socket. So by the time joinFinishedConnections
        // sees an empty socket, the thread member is set.
        Connection& connection = served_.emplace_back(std::move(*socket));
        const int number = ++connections_;
        // The lambda keeps a reference to the list element, which stays valid because std::list
        // never moves its elements, even when they are spliced.
        connection.thread = std::thread([this, &connection, number] {
            serveConnection(*connection.socket, number);
            std::lock_guard lock(mutex_);
            connection.socket.reset();  // the client sees the close at once
        });
    }
}

// So that a long-running reader does not keep a thread for every client it ever had.
void VirtualReaderService::joinFinishedConnections() {
    // Elements whose socket was cleared are moved out under the lock and joined outside it. Their
    // threads have only the unlock left, so the joins are short.
    std::list<Connection> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = served_.begin(); it != served_.end();) {
            auto next = std::next(it);
            if (!it->socket) {
                finished.splice(finished.end(), served_, it);
            }
            it = next;
        }
    }
    for (Connection& connection : finished) {
        connection.thread.join();
    }
}

void VirtualReaderService::serveConnection(MessageSocket& socket, int connection) {
    // Requests that arrived while an earlier one was being answered.
    std::deque<std::string> early;
    for (;;) {
        std::string bytes;
        // Requests queued during an earlier reply's delay are served first, in arrival order,
        // before the socket is read again with no timeout.
        if (!early.empty()) {
            bytes = std::move(early.front());
            early.pop_front();
        } else {
            try {
                bytes = socket.receive(kMaxRequestBytes, std::nullopt);
            } catch (const std::system_error&) {
                return;  // the client left, or stop()
            }
        }
        VirtualReaderRequest request = parseRequest(bytes);
        request.connection = connection;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            // The index stays valid because requests_ only grows; it lets the wait below mark this
            // very request.
            index = requests_.size();
            requests_.push_back(request);
        }
        // Wakes awaitRequests callers that count requests.
        changed_.notify_all();
        const VirtualReaderReply reply = nextReply();

        // Wait out the delay while watching for a request that should not have been sent yet.
        const auto due = std::chrono::steady_clock::now() + reply.delay;
        bool clientGone = false;
        // A do-while, so even a zero delay makes one receive with zero timeout and catches a
        // request already waiting. For example, with a 500 ms delay and a second request arriving
        // after 200 ms, that request is queued in early, this one is marked overlapped, and the
        // loop keeps receiving for the remaining 300 ms. A timeout is no error; any other failure
        // means the client is gone.
        do {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            try {
                early.push_back(socket.receive(kMaxRequestBytes, std::max(left, std::chrono::milliseconds(0))));
                std::lock_guard lock(mutex_);
                requests_[index].overlapped = true;
            } catch (const std::system_error& error) {
                clientGone = error.code() != std::errc::timed_out;
            }
        } while (!clientGone && std::chrono::steady_clock::now() < due);

        // Returning ends the thread, whose lambda then clears the socket. A Silent reply leaves
        // the connection open for the next request.
        if (clientGone || reply.kind == Kind::Close) {
            return;
        }
        if (reply.kind != Kind::Silent) {
            answer(socket, request, reply);
        }
    }
}

void VirtualReaderService::answer(MessageSocket& socket, VirtualReaderRequest& request,
                                  const VirtualReaderReply& reply) {
    std::string bytes;
    switch (reply.kind) {
        case Kind::Answer:
        case Kind::SwappedType: {
            // Only an OK status carries out the insert or eject, and carryOut may turn it into
            // INTERNAL_ERROR. A scripted error status is sent without touching the store.
            int32_t status = reply.status;
            if (status == tavo::varevo::OK) {
                std::lock_guard lock(mutex_);
                status = carryOut(request);
            }
            bytes = statusReply(request, status, reply.kind == Kind::SwappedType);
            break;
        }
        // This and the following kinds never change the store or the published list.
        case Kind::ForeignType:
            bytes = packedReply<tavo::varevo::SignHashReply>(tavo::varevo::OK);
            break;
        case Kind::Garbage:
            bytes = std::string(12, '\xff');
            break;
        case Kind::Empty:
            break;
        case Kind::Oversized:
            bytes =
                packedReply<tavo::varevo::InsertVirtualCardReply>(tavo::varevo::OK, std::string(kOversizedBytes, 'x'));
            break;
        case Kind::Silent:
        case Kind::Close:
            return;
    }
    try {
        socket.send(bytes, kSendTimeout);
    } catch (const std::system_error&) {
        // The client left; it reconnects if it wants more.
    }
}

// Each call consumes one scripted reply. Once the script is empty the default applies, which
// starts as Answer with status 0 and no delay.
VirtualReaderReply VirtualReaderService::nextReply() {
    std::lock_guard lock(mutex_);
    if (script_.empty()) {
        return defaultReply_;
    }
    VirtualReaderReply reply = script_.front();
    script_.pop_front();
    return reply;
}

// Under mutex_: publishes or withdraws; the status of the reply.
int32_t VirtualReaderService::carryOut(const VirtualReaderRequest& request) {
    // An insert or eject whose certificate the store rejects, and a request of any other type,
    // both get INTERNAL_ERROR.
    const std::string& der = request.cardCert;
    try {
        if (request.type == kInsertRequest) {
            store_.containsMatching(der);  // throws when `der` is no certificate
            // Forgetting first keeps at most one entry per certificate in published_ and pending_,
            // and a repeated insert restarts its publish delay.
            forget(der);
            // A zero delay publishes before the reply is sent, and a positive one queues the
            // certificate for runPublisher. With no delay set nothing is published, yet the reply
            // is still OK.
            if (publishDelay_ && publishDelay_->count() == 0) {
                store_.addCertificate(der);
                published_.push_back(der);
            } else if (publishDelay_) {
                pending_.push_back(Pending{std::chrono::steady_clock::now() + *publishDelay_, der});
                changed_.notify_all();
            }
            return tavo::varevo::OK;
        }
        if (request.type == kEjectRequest) {
            // An empty certificate ejects everything this service published and drops what is
            // still pending; store entries put there by others remain.
            if (der.empty()) {
                for (const std::string& withdrawn : published_) {
                    withdraw(withdrawn);
                }
                published_.clear();
                pending_.clear();
            } else {
                // By what the store holds: after a restart nothing is remembered. Not in it is no error.
                withdraw(der);
                forget(der);
            }
            return tavo::varevo::OK;
        }
    } catch (const platform::CertStoreError&) {
    }
    return tavo::varevo::INTERNAL_ERROR;
}

// Under mutex_: removes the store's entries holding exactly `der`; another certificate of the same
// issuer and serial is not ours to withdraw.
void VirtualReaderService::withdraw(const std::string& der) {
    for (const platform::DirectoryCertStore::Entry& entry : store_.entries()) {
        if (entry.der == der) {
            store_.removeEntry(entry);
        }
    }
}

// Under mutex_: drops `der` from the published and pending lists (not from the store).
void VirtualReaderService::forget(const std::string& der) {
    std::erase(published_, der);
    std::erase_if(pending_, [&](const Pending& pending) { return pending.der == der; });
}

void VirtualReaderService::runPublisher() {
    // The lock is held throughout except inside the waits, so a publication never interleaves with
    // carryOut.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Any notify, including the one from stop, leads back to the stopping_ check.
        if (pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // The entry due earliest is published first. When a wait_until is woken early, for
        // instance by a new earlier entry, the loop picks again. Entries still pending when stop
        // is called are never published.
        const auto next = std::min_element(pending_.begin(), pending_.end(),
                                           [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (std::chrono::steady_clock::now() < next->due) {
            changed_.wait_until(lock, next->due);
            continue;
        }
        // Copied before the erase, which invalidates next.
        const std::string der = next->der;
        pending_.erase(next);
        try {
            store_.addCertificate(der);
            published_.push_back(der);
        } catch (const platform::CertStoreError&) {
            // Checked when it was inserted; a store that went away only loses the publication.
        }
    }
}

}  // namespace tavo::standin
