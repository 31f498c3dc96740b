/*
 * Checks the update site for a newer version of the program and asks the user about it, all on the
 * main thread. checkForUpdate skips the site until the stored reminder date, builds the prompt
 * through createUpdatePrompt, stores a new reminder when the box is ticked, and opens the download
 * page only for an https link. It throws UserCancelledException when the caller must stop.
 * checkForUpdateInFlow lets that exception through but logs any other failure of the check. The
 * wait for the site comes from an atomic limit that a test can lower.
 */
#include "app/update_prompt.h"

#include <wx/datetime.h>
#include <wx/richmsgdlg.h>
#include <wx/translation.h>

#include <atomic>
#include <cctype>
#include <string>
#include <string_view>

#include "backend/update_check.h"
#include "core/FileLogger.h"
#include "core/Settings.h"
#include "core/TavoException.h"
#include "core/Version.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/system/OsVersion.h"
#include "ui/common/AccessibleName.h"
#include "ui/common/MyErrMsgDialog.h"

namespace {

// The reminder interval; the box's label spells out 30 days in its own text, so the two change
// together.
constexpr int kReminderDays = 30;

// Read at every check, so a new bound from setUpdateCheckLimit applies from the next check on.
std::atomic<std::chrono::milliseconds> updateCheckLimit{kUpdateCheckLimit};

// The two status values of the site's answer that lead to a prompt; any other value returns
// without asking.
constexpr int kSuggested = 1;
constexpr int kRequired = 2;

// The manifest is outside input: only a web address over TLS goes to the desktop's handler.
bool isSecureWebAddress(const std::string& link) {
    constexpr std::string_view scheme = "https://";
    if (link.size() <= scheme.size()) {
        return false;
    }
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(link[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

void openDownloadPage(const std::string& link) {
    if (!isSecureWebAddress(link)) {
        FileLogger::log("Update download link is not an https address, not opened: " + link, LogLevel::ERROR);
        // The box has no parent, as no window of the request reaches this function.
        MyErrMsgDialog box(nullptr, Code::INTERNAL_ERROR,
                           wxGetTranslation("The download link of the update is not a secure web address, so it "
                                            "was not opened.",
                                            "internat"),
                           0, 0);
        box.ShowModal();
        return;
    }
    if (!tavo::platform::openWithDesktop(link)) {
        FileLogger::log("Could not start the web browser for the download page", LogLevel::ERROR);
    }
}

}  // namespace

wxString tooOldMessage() {
    return wxGetTranslation(
        "The version of the application you are using is too old and it is no longer supported. Do you want to "
        "download and install the latest version?",
        "internat");
}

std::unique_ptr<wxRichMessageDialog> createUpdatePrompt(int status) {
    // A required update changes the question and turns the second button from Skip into Cancel;
    // any status other than 2 gets the suggested wording.
    const bool required = status == kRequired;
    const wxString message =
        required ? tooOldMessage()
                 : wxGetTranslation(
                       "There is a newer application version available. Do you want to download and install it?",
                       "internat");
    auto prompt = std::make_unique<wxRichMessageDialog>(nullptr, message, wxString(kAppName) + " " + kAppVersion,
                                                        wxYES_NO | wxCENTRE);
    prompt->SetYesNoLabels(
        "&" + wxGetTranslation("Yes", "internat"),
        "&" + (required ? wxGetTranslation("Cancel", "internat") : wxGetTranslation("Skip", "internat")));
    prompt->ShowCheckBox(wxGetTranslation("Remind me in 30 days", "internat"), false);
    // Escape and the close box end the prompt as No, the same as the second button.
    prompt->SetEscapeId(wxID_NO);
    // The toolkit builds the box as it shows it; the question is what a screen reader reads with it.
    wxRichMessageDialog* box = prompt.get();
    prompt->Bind(wxEVT_SHOW, [box, message](wxShowEvent& event) {
        if (event.IsShown()) {
            ExposeWindow(box, tavo::platform::WindowRole::Alert, box->GetTitle(), message);
        }
        event.Skip();
    });
    return prompt;
}

void setUpdateCheckLimit(std::chrono::milliseconds limit) { updateCheckLimit.store(limit); }

void checkForUpdate() {
    const wxDateTime reminder = getUpdateReminderDate();
    // An invalid date means no reminder is stored. On the reminder day itself the site is asked
    // again, since only the days before it are skipped.
    if (reminder.IsValid() && wxDateTime::Today() < reminder) {
        return;
    }
    const UpdateStatus status = get_update_status(kAppVersion, tavo::platform::osVersion(), updateCheckLimit.load());
    if (status.status != kSuggested && status.status != kRequired) {
        return;
    }
    const std::unique_ptr<wxRichMessageDialog> prompt = createUpdatePrompt(status.status);
    const bool download = prompt->ShowModal() == wxID_YES;
    // The reminder counts whatever button ended the prompt.
    if (prompt->IsCheckBoxChecked()) {
        setUpdateReminderDate(wxDateTime::Today() + wxDateSpan::Days(kReminderDays));
    }
    if (download) {
        openDownloadPage(status.link);
    }
    // A required update never lets the caller go on.
    if (download || status.status == kRequired) {
        throw UserCancelledException();
    }
}

void checkForUpdateInFlow() {
    try {
        checkForUpdate();
    } catch (const UserCancelledException&) {
        // Caught first, so the user's answer passes through unlogged while every other failure of
        // the check ends in the log below.
        throw;
    } catch (const std::exception& e) {
        FileLogger::log(std::string("Update check failed: ") + e.what(), LogLevel::ERROR);
    }
}
