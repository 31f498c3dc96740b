#pragma once

#include <wx/richmsgdlg.h>
#include <wx/string.h>

#include <chrono>
#include <memory>

// Asks the update site whether this version of the program is still current and, when a newer one
// exists, asks the user to download it (or to be reminded in 30 days). Until a stored reminder date
// the site is not asked.
//
// Returns when the caller may go on. Throws UserCancelledException when the user chose to download,
// and whenever an update is required. Failures of the check itself propagate (ConnectivityException,
// ServerException, ...): start-up and the daily check log them. The update site is waited for
// kUpdateCheckLimit at most (the user's answer is not bounded).
void checkForUpdate();

// The longest an update check waits for the update site: every check runs on the main thread, and a
// silent site must hold neither start-up, nor a request, nor the menu for the transfer's own time-out.
inline constexpr std::chrono::seconds kUpdateCheckLimit{10};

// Test hook: the bound of every later check (kUpdateCheckLimit until set).
void setUpdateCheckLimit(std::chrono::milliseconds limit);

// checkForUpdate at the start of a request: a failed check (site unreachable, a server error of the
// update site) is logged and the request goes on, so it never reaches the state machine as the
// service's error. Only the user's answer ends the request, as UserCancelledException.
void checkForUpdateInFlow();

// The translated question shown when an update is required.
wxString tooOldMessage();

// The prompt, not yet shown, for a suggested (1) or a required (2) update: Yes, and Skip or Cancel
// (5104), with the unticked reminder box; the close box and Escape decline. Screen readers read the
// question as the box opens.
std::unique_ptr<wxRichMessageDialog> createUpdatePrompt(int status);
