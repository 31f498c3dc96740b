#pragma once

#include <cstdint>
#include <tuple>

class wxEvtHandler;
struct BulkSignData;

// Identifiers of the thread events (the toolkit's standard thread-event type) that the state machine
// queues to a request's reply target. Reserved from the toolkit's identifier allocator at start.
extern const int ID_TRANSITION_TO_IDLE;
extern const int ID_TRANSITION_FROM_IDLE;
extern const int ID_REQUEST_REJECTED;
extern const int ID_OPEN_UI;
extern const int ID_GET_CERTIFICATE;
extern const int ID_BULK_SIGN;

// Payloads, read back with wxThreadEvent::GetPayload of these types (ID_BULK_SIGN carries BulkSignData).
using TransitionFromIdlePayload = std::tuple<uint64_t>;  // the caller's window handle
using GetCertificatePayload = std::tuple<bool>;          // fromSigningTool

// The caller-window value that asks for the signing tool in the foreground.
inline constexpr uint64_t kForegroundSigningToolWindow = ~uint64_t{0};

// Each queues one thread event to the target; a null target queues nothing. Safe from any thread.
void postTransitionToIdle(wxEvtHandler* target);
void postTransitionFromIdle(wxEvtHandler* target, uint64_t hwnd);
void postRequestRejected(wxEvtHandler* target);
void postOpenUi(wxEvtHandler* target);
void postGetCertificate(wxEvtHandler* target, bool fromSigningTool);
void postBulkSign(wxEvtHandler* target, const BulkSignData& data);
