#include "ui/card/WorkerPinDialog.h"

WorkerPinDialog::WorkerPinDialog(wxWindow* parent, const wxSize& size, tavo::platform::WindowHandle callerWindow)
    : PinTimeoutDialog(parent, size, callerWindow), link(Link::open(this)) {}

WorkerPinDialog::~WorkerPinDialog() { link->close(); }

int WorkerPinDialog::ShowModal() {
    const int result = PinTimeoutDialog::ShowModal();
    link->close();
    return result;
}

void WorkerPinDialog::EndModal(int returnCode) {
    // Before the loop runs the end is ignored, and so the link stays open.
    if (IsModal()) {
        link->close();
    }
    PinTimeoutDialog::EndModal(returnCode);
}
