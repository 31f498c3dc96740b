/*
 * Carries out the JSON exchange with the remote signing service and turns its failures into user
 * text. get_quiro_json_response posts a body to the host that readBackendUrl gives, checks the
 * reply and hands back its object. A failing status is turned into text by
 * resolve_backend_http_error_message, which prefers the service's localized text, falls back to
 * default_http_error_message, and appends the support identifiers that join_support_ids collects.
 * get_client_data draws its random identifier on the first call and keeps it for the rest of the
 * process.
 */
#include "backend/backend.h"

#include <algorithm>
#include <string_view>

#include <wx/translation.h>
#include <boost/random/random_device.hpp>

#include "backend/HttpTransport.h"
#include "backend/json_fields.h"
#include "core/Settings.h"
#include "core/TavoException.h"

namespace {

// The service's error body: an object per language code with its "text".
wxString localizedText(const boost::json::object& reply) {
    // The reply keys its texts by language code. A missing entry, an entry that is not an object,
    // or one without a string "text" all yield an empty text, which makes the caller use the
    // status's default text.
    const boost::json::value* entry = reply.if_contains(getLanguage());
    if (entry == nullptr || !entry->is_object()) {
        return {};
    }
    const std::string_view text = shown_text(extract_json<false, std::string_view>(entry->get_object(), "text", {}));
    return wxString::FromUTF8(text.data(), text.size());
}

// Room for kMaxShownTextChars characters of any UTF-8 text.
constexpr std::size_t kShownTextBytes = 4 * kMaxShownTextChars;

std::string drawClientData() {
    constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    // 2^32 / 62 rounded down: values of the last, incomplete bucket are drawn again so that every
    // character is equally likely.
    constexpr uint32_t kBucket = 69273666;
    boost::random::random_device random;
    std::string data;
    while (data.size() < 16) {
        // Example: a draw of 100000000 gives index 1, which is "b". Draws from 4294967292 up give
        // 62, which is past the alphabet, so the test below skips them.
        const uint32_t index = static_cast<uint32_t>(random()) / kBucket;
        if (index < kAlphabet.size()) {
            data += kAlphabet[index];
        }
    }
    return data;
}

}  // namespace

std::string get_backend_host() { return readBackendUrl(); }

boost::json::object get_quiro_json_response(const std::string& path, const std::string& body, int detailCode) {
    const HttpResponse response = http_request(get_backend_host(), path, {"Content-Type: application/json"}, body);
    // The empty body is checked before the status, so an error status with no body reports "Empty
    // server response" with status 0 rather than the HTTP status.
    if (response.body.empty()) {
        throw ServerException(_("Empty server response"), 0, detailCode);
    }
    if (!is_http_success(response.status)) {
        throw ServerException(resolve_backend_http_error_message(static_cast<unsigned>(response.status), response.body),
                              static_cast<int32_t>(response.status), detailCode);
    }
    std::optional<boost::json::value> reply = parse_reply_json(response.body);
    if (!reply) {
        throw ServerException(_("Couldn't parse the server response"), 0, detailCode);
    }
    if (!reply->is_object()) {
        throw ServerException(_("Couldn't find json object"), 0, detailCode);
    }
    // Moves the object out of the parsed value instead of copying its members.
    return std::move(reply->get_object());
}

wxString resolve_backend_http_error_message(unsigned status, const std::string& body) {
    const std::optional<boost::json::value> reply = parse_reply_json(body);
    if (!reply || !reply->is_object()) {
        // A body that is not a JSON object gets only the default text, without support
        // identifiers, since there is no object to read them from.
        return default_http_error_message(status);
    }
    const wxString text = localizedText(reply->get_object());
    return append_support_ids(text.empty() ? default_http_error_message(status) : text, reply->get_object());
}

wxString default_http_error_message(unsigned status) {
    switch (status) {
        case 400:
            return _("Invalid request. Please check your data and try again.");
        case 401:
            return _("Authentication required. Please verify your credentials.");
        case 403:
            return _("Access denied. Insufficient permissions.");
        case 404:
            return _("Service endpoint not found. Please contact support.");
        case 500:
            return _("Server error occurred. Please try again later.");
        case 502:
            return _("Gateway error. Please try again later.");
        case 503:
            return _("Service temporarily unavailable. Please try again later.");
        case 504:
            return _("Request timeout. Please try again.");
        default:
            return _("Unexpected server error. Please retry later.");
    }
}

std::string join_support_ids(const boost::json::object& reply) {
    const boost::json::value* ids = reply.if_contains("supportIds");
    if (ids == nullptr) {
        return {};
    }
    // A single string is cut by shown_text alone. A value that is neither a string nor an array
    // yields no identifiers.
    if (const boost::json::string* single = ids->if_string()) {
        return std::string(shown_text(std::string_view(single->data(), single->size())));
    }
    std::string joined;
    bool first = true;
    if (const boost::json::array* list = ids->if_array()) {
        for (const boost::json::value& id : *list) {
            const boost::json::string* text = id.if_string();
            // Array elements that are not strings are skipped without ending the loop or adding a
            // separator.
            if (text == nullptr) {
                continue;
            }
            // Each character takes at most 4 bytes, so once the joined text reaches
            // kShownTextBytes, shown_text would cut anything added later; the loop stops, and each
            // identifier is also capped at that many bytes. Example: ["A1", 7, "B2"] gives "A1,
            // B2".
            if (joined.size() >= kShownTextBytes) {
                break;
            }
            joined.append(first ? "" : ", ").append(text->data(), std::min(text->size(), kShownTextBytes));
            first = false;
        }
    }
    return std::string(shown_text(joined));
}

wxString append_support_ids(const wxString& message, const boost::json::object& reply) {
    const std::string ids = join_support_ids(reply);
    return ids.empty() ? message : message + " - " + wxString::FromUTF8(ids);
}

const std::string& get_client_data() {
    // A function-local static is initialized once, even with concurrent first calls, so every
    // request of the process sends the same clientData.
    static const std::string data = drawClientData();
    return data;
}
