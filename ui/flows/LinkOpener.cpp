/*
 * Opens a web address with the desktop opener and logs a warning when that fails.
 */
#include "ui/flows/LinkOpener.h"

#include "core/FileLogger.h"
#include "platform/desktop/DesktopOpener.h"

void OpenLink(const wxString& url) {
    if (!tavo::platform::openWithDesktop(url.utf8_string())) {
        FileLogger::log("Could not open the link " + url.utf8_string(), LogLevel::WARNING);
    }
}
