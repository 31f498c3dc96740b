/*
 * Implements the request state machine: one process-wide AppState variant guarded by one mutex,
 * and a visitor of overloaded (state, event) operators that std::visit picks from. A transition
 * out of idle posts thread events to the reply target and returns the request's state; an outcome
 * event completes the result holder and returns IdleState. Every pair without its own overload
 * falls to the template catch-all, which throws std::logic_error.
 */
#include "app/app_state.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/thread_events.h"
#include "card/CertCache.h"

namespace {

AppState appState = IdleState{};
std::mutex appStateMutex;

// A null holder is skipped: ShowUiState is entered with none, so its completion only changes the
// state.
template <typename Holder, typename Value>
void complete(const std::shared_ptr<Holder>& promise, Value&& value) {
    if (promise) {
        fulfilRequest(*promise, std::forward<Value>(value));
    }
}

// A refused pair is a normal outcome that the sender reports (busy box, swallowed error), so it
// raises no debug assertion.
[[noreturn]] void unsupported() { throw std::logic_error("Unsupported state transition"); }

// A certificate or bulk-sign request that meets the open interface asks it to close.
template <typename Request>
[[noreturn]] void rejectRequest(const Request& request) {
    // The rejection is posted before the throw, so the open interface is asked to close while the
    // state stays OpenUiState.
    postRequestRejected(request.replyTarget);
    unsupported();
}

template <typename RequestState, typename Value>
AppState returnToIdle(RequestState& state, Value&& result) {
    // The reply target is told of the return to idle before the waiter is woken.
    postTransitionToIdle(state.replyTarget);
    complete(state.promise, std::forward<Value>(result));
    return IdleState{};
}

template <typename RequestState>
AppState endWithError(RequestState& state, const ErrorEvent& error) {
    // The error event's code becomes the result; a SERVER_ERROR also empties the certificate
    // cache.
    AppState next = returnToIdle(state, static_cast<Code>(error.code));
    if (error.code == Code::SERVER_ERROR) {
        CertCache::instance().clear();
    }
    return next;
}

struct Transitions {
    AppState operator()(IdleState&, GetCertificateEvent& event) const {
        postTransitionFromIdle(event.replyTarget, event.hwnd);
        postGetCertificate(event.replyTarget, event.fromSigningTool);
        return CertificateRequestState{event.promise, event.replyTarget, event.fromSigningTool};
    }
    AppState operator()(IdleState&, OpenUiEvent& event) const {
        postTransitionFromIdle(event.replyTarget, 0);
        postOpenUi(event.replyTarget);
        return OpenUiState{event.promise, event.replyTarget};
    }
    AppState operator()(IdleState&, BulkSignEvent& event) const {
        // Bulk signing passes kForegroundSigningToolWindow as the window, not a value from the
        // event.
        postTransitionFromIdle(event.replyTarget, kForegroundSigningToolWindow);
        postBulkSign(event.replyTarget, event.data);
        return BulkSignState{event.promise, event.replyTarget};
    }
    AppState operator()(IdleState&, ShowUiEvent& event) const {
        postTransitionFromIdle(event.replyTarget, 0);
        // No holder is stored here, so the later UiHiddenEvent has nothing to fulfil.
        return ShowUiState{event.replyTarget, nullptr};
    }

    AppState operator()(CertificateRequestState& state, CertificateEvent& event) const {
        return returnToIdle(state, event.signingCertificate);
    }
    AppState operator()(CertificateRequestState& state, ErrorEvent& event) const { return endWithError(state, event); }
    AppState operator()(CertificateRequestState& state, CancelledEvent&) const {
        return returnToIdle(state, Code::CANCELLED);
    }

    AppState operator()(OpenUiState& state, UiDoneEvent&) const { return returnToIdle(state, Code::OK); }
    AppState operator()(OpenUiState& state, ErrorEvent& event) const { return endWithError(state, event); }
    AppState operator()(OpenUiState& state, CancelledEvent&) const { return returnToIdle(state, Code::CANCELLED); }
    AppState operator()(OpenUiState&, GetCertificateEvent& event) const { rejectRequest(event); }
    AppState operator()(OpenUiState&, BulkSignEvent& event) const { rejectRequest(event); }

    AppState operator()(BulkSignState& state, SignaturesEvent& event) const {
        return returnToIdle(state, event.signatures);
    }
    AppState operator()(BulkSignState& state, ErrorEvent& event) const { return endWithError(state, event); }
    AppState operator()(BulkSignState& state, CancelledEvent&) const { return returnToIdle(state, Code::CANCELLED); }

    AppState operator()(ShowUiState& state, UiHiddenEvent&) const { return returnToIdle(state, Code::OK); }

    // Less specialised than every listed overload, so it is chosen only for pairs without one, for
    // example a CertificateEvent while idle.
    template <typename State, typename Event>
    AppState operator()(State&, Event&) const {
        unsupported();
    }
};

}  // namespace

AppState dispatchAppEvent(AppState& state, AppEvent& event) { return std::visit(Transitions{}, state, event); }

void sendAppEvent(AppEvent event) {
    std::lock_guard lock(appStateMutex);
    // When the dispatch throws, the assignment never runs and the state stays as it was; the guard
    // still releases the mutex.
    appState = dispatchAppEvent(appState, event);
}
