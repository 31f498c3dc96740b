/*
 * Sends the state machine's notices to an event handler as toolkit thread events. Each notice has
 * its own identifier, reserved once during static initialisation. Each post function builds a new
 * event, attaches its payload where it has one, and hands the event to wxQueueEvent, which takes
 * ownership of it. The receiver reads the payload back by the same type.
 */
#include "app/thread_events.h"

#include <wx/event.h>
#include <wx/window.h>

#include "app/BulkSignData.h"

// NewControlId gives each of these a distinct identifier from the toolkit's allocator.
const int ID_TRANSITION_TO_IDLE = wxWindow::NewControlId();
const int ID_TRANSITION_FROM_IDLE = wxWindow::NewControlId();
const int ID_REQUEST_REJECTED = wxWindow::NewControlId();
const int ID_OPEN_UI = wxWindow::NewControlId();
const int ID_GET_CERTIFICATE = wxWindow::NewControlId();
const int ID_BULK_SIGN = wxWindow::NewControlId();

namespace {

void queue(wxEvtHandler* target, int id) {
    if (target != nullptr) {
        wxQueueEvent(target, new wxThreadEvent(wxEVT_THREAD, id));
    }
}

template <typename Payload>
void queue(wxEvtHandler* target, int id, const Payload& payload) {
    if (target != nullptr) {
        auto* event = new wxThreadEvent(wxEVT_THREAD, id);
        event->SetPayload(payload);
        wxQueueEvent(target, event);
    }
}

}  // namespace

void postTransitionToIdle(wxEvtHandler* target) { queue(target, ID_TRANSITION_TO_IDLE); }

void postTransitionFromIdle(wxEvtHandler* target, uint64_t hwnd) {
    queue(target, ID_TRANSITION_FROM_IDLE, TransitionFromIdlePayload{hwnd});
}

void postRequestRejected(wxEvtHandler* target) { queue(target, ID_REQUEST_REJECTED); }

void postOpenUi(wxEvtHandler* target) { queue(target, ID_OPEN_UI); }

void postGetCertificate(wxEvtHandler* target, bool fromSigningTool) {
    queue(target, ID_GET_CERTIFICATE, GetCertificatePayload{fromSigningTool});
}

void postBulkSign(wxEvtHandler* target, const BulkSignData& data) { queue(target, ID_BULK_SIGN, data); }
