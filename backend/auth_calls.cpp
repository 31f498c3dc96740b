/*
 * Authentication calls of the remote signing service and the parsing of their replies. Each public
 * call serializes a JSON body for its path and reads the object get_quiro_json_response returns:
 * get_auth_means yields a session id and which means are enabled, get_mean_data the eID hash to
 * sign or the wallet's pollSessionId, poll_wallet the wallet's state with an optional QR picture.
 * The authenticate calls turn the reply's expirationTime, an ISO 8601 time stamp read through
 * TimeText, into seconds since the Unix epoch; authenticate_wallet also wraps it in an
 * AuthSession.
 */
#include "backend/auth_calls.h"

#include <chrono>
#include <optional>

#include <wx/translation.h>

#include "backend/backend.h"
#include "backend/base64.h"
#include "backend/json_fields.h"
#include "core/TavoException.h"

namespace {

constexpr const char* kGetMeansPath = "/rovirododuviz/auth/getMeans";
constexpr const char* kGetMeanDataPath = "/rovirododuviz/auth/getMeanData";
constexpr const char* kAuthenticatePath = "/rovirododuviz/auth/authenticate";
// Matches the transport's quiet path: when http_request gets this path it skips its debug log, its
// transfer-failure line and its stop warning.
constexpr const char* kWalletPollPath = "/rovirododuviz/wallet/poll";

// Reads the fixed-width fields of an ISO 8601 time stamp left to right.
class TimeText {
public:
    explicit TimeText(std::string_view text) : text_(text) {}

    // Reads exactly `count` digits as a number, e.g. "05" gives 5; on a short text or a non-digit
    // the position stays where it was.
    std::optional<int> digits(std::size_t count) {
        if (pos_ + count > text_.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }

    bool skip(char expected) {
        if (pos_ < text_.size() && text_[pos_] == expected) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Peeks without consuming, so the caller can decide whether an optional field follows.
    bool atDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The UTC offset in seconds: "Z", or a sign with hours and optional minutes ("+hh", "+hhmm", "+hh:mm").
std::optional<int> readOffset(TimeText& text) {
    if (text.skip('Z')) {
        return 0;
    }
    int sign = 0;
    if (text.skip('+')) {
        sign = 1;
    } else if (text.skip('-')) {
        sign = -1;
    } else {
        return std::nullopt;
    }
    const std::optional<int> hours = text.digits(2);
    if (!hours) {
        return std::nullopt;
    }
    // Minutes follow a colon or a digit; anything else after the hours is text past the offset.
    const std::optional<int> minutes = text.skip(':') || text.atDigit() ? text.digits(2) : 0;
    // Traced: "+05:30" and "+0530" give 19800, "+05" gives 18000, "-02:00" gives -7200; "+05:" and
    // "+053" fail, as do hours over 23 or minutes over 59.
    if (!minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    return sign * (*hours * 3600 + *minutes * 60);
}

// A field of `count` digits after its separator (none for the first field) into `value`; false when
// either is missing. Plain ints rather than optionals: GCC's -O2 flow analysis cannot follow optionals
// tested in one condition and read later, and warns of values used uninitialized.
bool readField(TimeText& text, char separator, std::size_t count, int& value) {
    if (separator != '\0' && !text.skip(separator)) {
        return false;
    }
    const std::optional<int> digits = text.digits(count);
    if (!digits) {
        return false;
    }
    value = *digits;
    return true;
}

// Seconds since the Unix epoch in UTC of "YYYY-MM-DDThh:mm:ss", an optional fraction and a
// required offset; nullopt on any other shape. Nothing checks that the text ends after the offset.
std::optional<int64_t> parseExpiration(std::string_view value) {
    using namespace std::chrono;
    TimeText text(value);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readField(text, '\0', 4, year) || !readField(text, '-', 2, month) || !readField(text, '-', 2, day) ||
        !readField(text, 'T', 2, hour) || !readField(text, ':', 2, minute) || !readField(text, ':', 2, second) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses month 13 or a day past its month's end, including the leap day of a common
    // year.
    if (!date.ok()) {
        return std::nullopt;
    }
    if (text.skip('.')) {
        // The fraction is dropped: the expiry is kept in whole seconds.
        if (!text.atDigit()) {
            return std::nullopt;
        }
        // Each call consumes one digit; a '0' still gives an engaged optional, so the loop stops
        // only at the first non-digit.
        while (text.digits(1)) {
        }
    }
    const std::optional<int> offset = readOffset(text);
    if (!offset) {
        return std::nullopt;
    }
    const int64_t days = sys_days(date).time_since_epoch().count();
    // The offset is subtracted to reach UTC: 10:00:00 at "+02:00" is 36000 - 7200 = 28800 seconds
    // into the day, 08:00:00 UTC. days is int64_t, so the product cannot overflow.
    return days * 86400 + hour * 3600 + minute * 60 + second - *offset;
}

// Exact, case-sensitive names; any other type gives nullopt, which poll_wallet throws as an
// invalid status.
std::optional<WalletPollState> pollState(const std::string& type) {
    if (type == "SCAN_PENDING") {
        return WalletPollState::SCAN_PENDING;
    }
    if (type == "AUTHENTICATION_PENDING") {
        return WalletPollState::AUTHENTICATION_PENDING;
    }
    if (type == "AUTHENTICATED") {
        return WalletPollState::AUTHENTICATED;
    }
    if (type == "EXPIRED") {
        return WalletPollState::EXPIRED;
    }
    return std::nullopt;
}

// The "means" list of the means query: absent enables both; otherwise only the means it names and
// does not mark disabled, the last entry for a means deciding.
void readMeans(const boost::json::object& reply, AuthMeans& means) {
    const boost::json::value* list = reply.if_contains("means");
    if (list == nullptr) {
        means.walletEnabled = true;
        means.eidEnabled = true;
        return;
    }
    if (!list->is_array()) {
        throw_invalid_member();
    }
    // Names other than wallet and eid are skipped; an empty array sets neither flag, leaving both
    // at AuthMeans's defaults. E.g. [{"mean":"eid"},{"mean":"eid","disabled":true}] leaves
    // eidEnabled false.
    for (const boost::json::value& entry : list->get_array()) {
        if (!entry.is_object()) {
            throw_invalid_member();
        }
        const std::string mean = extract_json<false, std::string>(entry.get_object(), "mean");
        // A missing "disabled" means enabled.
        const bool enabled = !extract_json<false, bool>(entry.get_object(), "disabled", false);
        if (mean == "wallet") {
            means.walletEnabled = enabled;
        } else if (mean == "eid") {
            means.eidEnabled = enabled;
        }
    }
}

}  // namespace

AuthMeans get_auth_means() {
    const boost::json::object body{{"clientData", get_client_data()}};
    const boost::json::object reply =
        get_quiro_json_response(kGetMeansPath, boost::json::serialize(body), detail_code::kGetMeans);
    AuthMeans means;
    // sessionId is required; readMeans then fills only the two flags.
    means.sessionId = extract_json<false, std::string>(reply, "sessionId");
    readMeans(reply, means);
    return means;
}

std::string get_mean_data(std::string_view sessionId, bool eid) {
    // One name picks both the request's "mean" and the reply object read: "eid" yields
    // eid.hashToSign, "wallet" yields wallet.pollSessionId.
    const char* mean = eid ? "eid" : "wallet";
    const boost::json::object body{{"sessionId", sessionId}, {"mean", mean}};
    const boost::json::object reply =
        get_quiro_json_response(kGetMeanDataPath, boost::json::serialize(body), detail_code::kGetMeanData);
    const boost::json::object& data = get_json_object(reply, mean);
    return eid ? extract_json<true, std::string>(data, "hashToSign")
               : extract_json<false, std::string>(data, "pollSessionId");
}

int64_t authenticate_eid(std::string_view sessionId, std::string_view authenticationCertificate,
                         std::string_view signature) {
    const boost::json::object body{{"sessionId", sessionId},
                                   {"eid",
                                    {{"authenticationCertificate", base64_encode(authenticationCertificate)},
                                     {"signature", base64_encode(signature)}}}};
    const boost::json::object reply =
        get_quiro_json_response(kAuthenticatePath, boost::json::serialize(body), detail_code::kAuthenticateEid);
    // Returns only the expiry; unlike authenticate_wallet, no AuthSession is made here.
    return parse_session_expiration(reply, detail_code::kAuthenticateEid);
}

std::shared_ptr<AuthSession> authenticate_wallet(std::string_view sessionId, std::string_view pollSessionId) {
    const boost::json::object body{{"sessionId", sessionId}, {"wallet", {{"pollSessionId", pollSessionId}}}};
    const boost::json::object reply =
        get_quiro_json_response(kAuthenticatePath, boost::json::serialize(body), detail_code::kAuthenticateWallet);
    return make_auth_session(sessionId, parse_session_expiration(reply, detail_code::kAuthenticateWallet));
}

WalletPollResult poll_wallet(std::string_view pollSessionId) {
    const boost::json::object body{{"pollSessionId", pollSessionId}};
    const boost::json::object reply =
        get_quiro_json_response(kWalletPollPath, boost::json::serialize(body), detail_code::kWalletPoll);
    WalletPollResult result;
    const std::optional<WalletPollState> state = pollState(extract_json<false, std::string>(reply, "type"));
    if (!state) {
        // An unknown type ends the poll with a ServerException rather than a state the caller
        // would have to handle.
        throw ServerException(_("Invalid wallet poll status in server response"), 0, detail_code::kWalletPoll);
    }
    result.state = *state;
    // Both counts default to 0 when absent.
    result.authTimeLeft = extract_json<false, int>(reply, "authTimeLeft", 0);
    result.retryAfter = extract_json<false, int>(reply, "retryAfter", 0);
    const boost::json::value* qrCode = reply.if_contains("qrCode");
    // An absent or null qrCode leaves result.qrCode as constructed; a non-string, or text
    // base64_decode rejects, throws.
    if (qrCode != nullptr && !qrCode->is_null()) {
        std::optional<std::string> picture =
            qrCode->is_string() ? base64_decode(std::string_view(qrCode->get_string())) : std::nullopt;
        if (!picture) {
            throw ServerException(_("Invalid qrCode value in wallet poll response"), 0, detail_code::kWalletPoll);
        }
        result.qrCode = std::move(*picture);
    }
    return result;
}

int64_t parse_session_expiration(const boost::json::object& reply, int detailCode) {
    const std::optional<int64_t> expiry = parseExpiration(extract_json<false, std::string>(reply, "expirationTime"));
    if (!expiry) {
        // detailCode is used only for this exception; any failure of parseExpiration, e.g. a
        // missing offset, lands here.
        throw ServerException(_("Could not parse the session's expiration"), 0, detailCode);
    }
    return *expiry;
}

std::shared_ptr<AuthSession> make_auth_session(std::string_view id, int64_t expiry) {
    // id is copied into the session, so the caller's view need not outlive the call.
    return std::shared_ptr<AuthSession>(new AuthSession(std::string(id), expiry));
}
