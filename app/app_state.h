#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/BulkSignData.h"
#include "app/RequestResult.h"

class TavoCertificate;
class wxEvtHandler;

// The application serves one request at a time. A request leaves IdleState; its flow's outcome
// returns to it. Reply targets are unowned and must outlive the request; result holders are shared.

struct IdleState {};

struct CertificateRequestState {
    std::shared_ptr<CertificateRequestResult> promise;
    wxEvtHandler* replyTarget = nullptr;
    bool fromSigningTool = false;
};

struct OpenUiState {
    std::shared_ptr<CodeRequestResult> promise;
    wxEvtHandler* replyTarget = nullptr;
};

struct BulkSignState {
    std::shared_ptr<SignaturesRequestResult> promise;
    wxEvtHandler* replyTarget = nullptr;
};

struct ShowUiState {
    wxEvtHandler* replyTarget = nullptr;
    std::shared_ptr<CodeRequestResult> promise;
};

using AppState = std::variant<IdleState, CertificateRequestState, OpenUiState, BulkSignState, ShowUiState>;

struct GetCertificateEvent {
    wxEvtHandler* replyTarget = nullptr;
    std::shared_ptr<CertificateRequestResult> promise;
    uint64_t hwnd = 0;  // the caller's window, 0 for none
    bool fromSigningTool = false;
};

struct CertificateEvent {
    std::shared_ptr<const TavoCertificate> signingCertificate;
};

struct OpenUiEvent {
    wxEvtHandler* replyTarget = nullptr;
    std::shared_ptr<CodeRequestResult> promise;
};

struct UiDoneEvent {};

struct BulkSignEvent {
    wxEvtHandler* replyTarget = nullptr;
    std::shared_ptr<SignaturesRequestResult> promise;
    BulkSignData data;
};

struct SignaturesEvent {
    std::vector<std::string> signatures;  // one per document, in document order
};

struct ErrorEvent {
    int32_t code = 0;  // a Code value
};

struct CancelledEvent {};

struct ShowUiEvent {
    wxEvtHandler* replyTarget = nullptr;
};

struct UiHiddenEvent {};

using AppEvent = std::variant<GetCertificateEvent, CertificateEvent, OpenUiEvent, UiDoneEvent, BulkSignEvent,
                              SignaturesEvent, ErrorEvent, CancelledEvent, ShowUiEvent, UiHiddenEvent>;

// Dispatches the event against the process-wide state under its mutex and stores the next state.
// A pair outside the transition table throws std::logic_error("Unsupported state transition") and
// leaves the state as it was. Must not be called from inside a transition.
void sendAppEvent(AppEvent event);

// The transition of one (state, event) pair: queues its thread events, completes the result holder,
// and returns the next state. Throws as sendAppEvent does for an unsupported pair.
AppState dispatchAppEvent(AppState& state, AppEvent& event);
