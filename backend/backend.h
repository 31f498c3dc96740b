#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>
#include <boost/json.hpp>

// What every call of the remote signing service shares: the host, the one checked JSON exchange, the
// user text of a failed call, and the client identifier.

// The detail code that every exception of a service call carries: it names the call that failed.
namespace detail_code {
inline constexpr int32_t kInvalidMember = 1;  // a reply member is missing or mistyped, any call
inline constexpr int32_t kGetMeans = 2;
inline constexpr int32_t kGetMeanData = 3;
inline constexpr int32_t kAuthenticateEid = 4;
inline constexpr int32_t kAuthenticateWallet = 5;
inline constexpr int32_t kGetSignatureInfo = 6;
inline constexpr int32_t kGetDataToConsent = 7;
inline constexpr int32_t kConsentAndSignHashes = 8;
inline constexpr int32_t kGetAgreementFile = 9;
inline constexpr int32_t kGetSignedAgreementFile = 10;
inline constexpr int32_t kConfirmUserDataEid = 11;
inline constexpr int32_t kConfirmUserDataWallet = 12;
inline constexpr int32_t kSignAgreement = 13;
inline constexpr int32_t kGetAccountStatus = 14;
inline constexpr int32_t kDeleteAccount = 15;
inline constexpr int32_t kUpdateManifest = 16;
inline constexpr int32_t kWalletPoll = 17;
}  // namespace detail_code

// The service host from the settings, read once (readBackendUrl).
std::string get_backend_host();

// POSTs the JSON body to path on the service and returns the reply object. Throws ServerException
// (with detailCode) for an empty body, an error status, a body that is not one JSON text, or JSON that
// is not an object, checked in that order; the transport's exceptions pass through.
boost::json::object get_quiro_json_response(const std::string& path, const std::string& body, int detailCode);

// The user text of a call that failed with an HTTP error status: the service's text in the interface
// language, else the status's default text, followed by the service's support identifiers.
wxString resolve_backend_http_error_message(unsigned status, const std::string& body);
wxString default_http_error_message(unsigned status);

// "supportIds" of an error reply (a string, or the strings of an array) joined with ", ", cut as
// shown_text cuts.
std::string join_support_ids(const boost::json::object& reply);
// message + " - " + the joined identifiers, or message alone when there are none.
wxString append_support_ids(const wxString& message, const boost::json::object& reply);

// 16 random characters drawn once per process, sent as "clientData".
const std::string& get_client_data();
