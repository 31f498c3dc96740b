/*
 * Redirects the toolkit's log on the constructing thread to this object and restores the previous
 * target when destroyed, so captures nest. It belongs on the thread that built it, because install
 * picks the target by the current thread.
 */
#include "core/ToolkitLogCapture.h"

#include <wx/thread.h>

#include "core/ProxyPassword.h"

ToolkitLogCapture::ToolkitLogCapture() : previous_(install(this)) {}

ToolkitLogCapture::~ToolkitLogCapture() { install(previous_); }

void ToolkitLogCapture::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) {
    if (level <= wxLOG_Warning) {
        // A damaged line may hold the proxy address with its password.
        messages_.push_back(maskProxyPasswordIn(message.utf8_string()));
    }
}

wxLog* ToolkitLogCapture::install(wxLog* target) {
    return wxThread::IsMain() ? wxLog::SetActiveTarget(target) : wxLog::SetThreadActiveTarget(target);
}
