#include "card/VirtualReaderClient.h"

#include <google/protobuf/any.pb.h>
#include <wx/translation.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/TavoException.h"
#include "platform/io/MessageSocket.h"
#include "vcard.pb.h"

namespace {

using tavo::platform::MessageSocket;
using namespace std::chrono_literals;

constexpr std::size_t kReplyBufferBytes = 65536;
constexpr int kAttempts = 3;

// The one connection to the reader, kept open between exchanges and dropped after any failure.
struct ReaderPipe {
    std::mutex mutex;  // held over each request and reply pair, retries included
    std::optional<MessageSocket> socket;
    std::atomic<std::chrono::milliseconds> replyTimeout{10s};
};

ReaderPipe& readerPipe() {
    static ReaderPipe pipe;
    return pipe;
}

InternalErrorException failure(const char* text) { return InternalErrorException(wxGetTranslation(text, "internat")); }

// Unpacks either reply type (the reader may answer an insert with an eject reply and vice versa).
template <typename Reply>
int32_t statusCodeOf(const google::protobuf::Any& any) {
    Reply reply;
    if (!any.UnpackTo(&reply)) {
        throw failure("De-serializing failed");
    }
    return reply.status().code();
}

void readVirtualReaderReply(MessageSocket& socket, std::chrono::milliseconds timeout) {
    std::string bytes;
    try {
        bytes = socket.receive(kReplyBufferBytes, timeout);
    } catch (const std::system_error&) {
        // Time-out, a closed peer or a broken socket. An empty message is no failure here: it parses
        // as an empty Any, a value of neither reply type.
        throw failure("Reading from the virtual reader failed");
    }
    google::protobuf::Any any;
    if (!any.ParseFromString(bytes)) {
        throw failure("Parsing failed");
    }
    int32_t code = 0;
    if (any.Is<tavo::varevo::InsertVirtualCardReply>()) {
        code = statusCodeOf<tavo::varevo::InsertVirtualCardReply>(any);
    } else if (any.Is<tavo::varevo::EjectVirtualCardReply>()) {
        code = statusCodeOf<tavo::varevo::EjectVirtualCardReply>(any);
    } else {
        throw failure("De-serializing failed; unexpeced type");
    }
    if (code == tavo::varevo::OK) {
        return;
    }
    if (code == tavo::varevo::NO_SLOTS_AVAILABLE) {
        throw NoAvailableSlotsException();
    }
    throw failure("The virtual reader returned error");
}

void sendVirtualReaderRequest(const google::protobuf::Message& request) {
    ReaderPipe& pipe = readerPipe();
    std::lock_guard lock(pipe.mutex);
    google::protobuf::Any any;
    any.PackFrom(request);
    std::string bytes;
    if (!any.SerializeToString(&bytes)) {
        throw failure("Serializing failed");
    }
    const std::chrono::milliseconds timeout = pipe.replyTimeout.load();
    for (int attempt = 1;; ++attempt) {
        // One attempt, connect to reply, takes at most the reply time-out.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const auto left = [&] {
            return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                            std::chrono::milliseconds(0));
        };
        try {
            if (!pipe.socket) {
                try {
                    pipe.socket = MessageSocket::connect(tavo::platform::virtualReaderSocketPath());
                } catch (const std::system_error&) {
                    // No reader, a busy one (its queue of connections is full) or one of another
                    // user: the write below reports it.
                }
            }
            if (!pipe.socket) {
                throw failure("Writing to the virtual reader failed");
            }
            try {
                pipe.socket->send(bytes, left());
            } catch (const std::system_error&) {
                throw failure("Writing to the virtual reader failed");
            }
            readVirtualReaderReply(*pipe.socket, left());
            return;
        } catch (...) {
            // A fresh connection for the next attempt: a late reply on this one must not be taken
            // for the answer to the next request.
            pipe.socket.reset();
            if (attempt == kAttempts) {
                throw;
            }
        }
    }
}

}  // namespace

void insertVirtualCard(const std::string& der, const std::string& subCaDer, const std::string& rootCaDer, bool isDiw) {
    tavo::varevo::InsertVirtualCardRequest request;
    request.set_card_cert(der);
    request.set_sub_ca_cert(subCaDer);
    request.set_root_ca_cert(rootCaDer);
    request.set_is_diw(isDiw);
    sendVirtualReaderRequest(request);
}

void ejectVirtualCard(const std::string& der) {
    tavo::varevo::EjectVirtualCardRequest request;
    request.set_card_cert(der);
    sendVirtualReaderRequest(request);
}

void setVirtualReaderReplyTimeout(std::chrono::milliseconds timeout) { readerPipe().replyTimeout.store(timeout); }

void closeVirtualReaderConnection() {
    ReaderPipe& pipe = readerPipe();
    std::lock_guard lock(pipe.mutex);
    pipe.socket.reset();
}
