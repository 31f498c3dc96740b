#pragma once

#include <string>
#include <vector>

#include <wx/log.h>

// Collects what the toolkit logs on this thread while it lives, instead of showing it: a damaged file
// must not bring up message boxes before the program has started. Keeps the errors and warnings, each
// with the password of a proxy address that it quotes masked.
class ToolkitLogCapture : public wxLog {
public:
    ToolkitLogCapture();
    ~ToolkitLogCapture() override;
    ToolkitLogCapture(const ToolkitLogCapture&) = delete;
    ToolkitLogCapture& operator=(const ToolkitLogCapture&) = delete;

    const std::vector<std::string>& messages() const { return messages_; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override;

private:
    // The main thread has the process-wide target, every other thread a target of its own.
    static wxLog* install(wxLog* target);

    wxLog* const previous_;
    std::vector<std::string> messages_;
};
