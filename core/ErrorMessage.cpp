/*
 * Turns an error kind, an optional service message and its codes into the text shown to the user.
 * textFor picks the wording. For some kinds the given message wins, and a translated default
 * stands in only when it is empty. For others a fixed translated text replaces any message.
 * formatErrorMessage then puts a number in front, built from the detail code and, for server
 * errors outside 2xx, the HTTP status. It always appends the operating system description.
 */
#include "core/ErrorMessage.h"

#include <wx/intl.h>
#include <wx/utils.h>

namespace {

const wxString kInternalErrorText = "Internal error. Please restart the application.";

wxString translated(const wxString& english) { return wxGetTranslation(english, "internat"); }

// A non-empty message is shown as given, without translation.
wxString messageOr(const wxString& message, const wxString& fallback) {
    return message.empty() ? translated(fallback) : message;
}

wxString textFor(Code kind, const wxString& message) {
    switch (kind) {
        case tavo::varevo::CANCELLED:
            return messageOr(message, "The operation was cancelled.");
        case tavo::varevo::INTERNAL_ERROR:
            return messageOr(message, kInternalErrorText);
        case tavo::varevo::CONNECTIVITY_ERROR:
            return messageOr(message, "Connectivity error. Please retry later.");
        case tavo::varevo::SERVER_ERROR:
            return messageOr(message, "Unexpected server error. Please retry later.");
        case tavo::varevo::TIMEOUT:
            return messageOr(message, "The operation timed out. Please try again.");
        case tavo::varevo::NO_SLOTS_AVAILABLE:
            return translated("Too many eID cards inserted; maximum three supported. Please eject some and retry.");
        case tavo::varevo::UNAUTHORISED:
            return translated(
                "You don't have an account. Please create one by selecting 'Retrieve remote sign certificate'.");
        case tavo::varevo::NOT_ALLOWED:
            // Only the given message is used here, with no default, so an empty message stays
            // empty.
            return message;
        case tavo::varevo::EXPIRED_CREDENTIALS:
            return translated("Your credentials have expired. Please try again.");
        case tavo::varevo::CARD_ERROR:
            return translated("Card error. Please remove your card and insert it again.");
        // Any kind not listed above gets the translated internal error text.
        default:
            return translated(kInternalErrorText);
    }
}

}  // namespace

wxString formatErrorMessage(Code kind, const wxString& message, int32_t detailCode, int32_t codeOffset,
                            int32_t httpStatus) {
    wxString number;
    if (detailCode != 0) {
        // Codes 1..99 are shifted by codeOffset and other codes are kept: detail 5 with offset
        // 1000 gives "1005", while detail 150 gives "150". A detail code of 0 adds no number, not
        // even an HTTP status.
        const bool small = detailCode >= 1 && detailCode <= 99;
        number = wxString::Format("%d", small ? detailCode + codeOffset : detailCode);
        // A server error with HTTP 503 then reads "1005-503"; a status from 200 to 299 adds
        // nothing.
        if (kind == tavo::varevo::SERVER_ERROR && (httpStatus < 200 || httpStatus > 299)) {
            number += wxString::Format("-%d", httpStatus);
        }
    }
    wxString text = textFor(kind, message);
    if (!number.empty()) {
        text = number + ": " + text;
    }
    // The blank lines set the platform line apart from the message.
    return text + "\n \n \nPlatform: " + wxGetOsDescription();
}
