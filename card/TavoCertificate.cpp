/*
 * Builds a TavoCertificate from DER bytes with OpenSSL. It reads the validity as UTC seconds, the
 * subject's common name, given name, surname and serialNumber, the issuer's common name and the
 * size of an elliptic-curve key. For validities under seven days it also reads the service policy
 * kind. A missing required part throws InternalErrorException with a translated message. Name
 * attributes become UTF-8 text capped at 255 bytes, except serialNumber, which keeps its raw
 * bytes.
 */
#include "card/TavoCertificate.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

#include <wx/datetime.h>
#include <wx/intl.h>

#include "card/ServicePolicy.h"
#include "core/TavoException.h"

namespace {

// A name attribute contributes at most this many bytes.
constexpr size_t kAttributeBytes = 255;
// Validities from this length on are never the service's short-lived certificates.
constexpr int64_t kShortLivedLimitSeconds = 7 * 24 * 60 * 60;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using PoliciesPtr = std::unique_ptr<CERTIFICATEPOLICIES, decltype(&CERTIFICATEPOLICIES_free)>;

[[noreturn]] void fail(const wxString& text) { throw InternalErrorException(text); }

// Seconds since the epoch of an ASN.1 time, read as UTC.
std::optional<int64_t> toSeconds(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // The calendar date is turned into days with chrono, so no local time zone is applied. For
    // example, tm_year 70, tm_mon 0 and tm_mday 1 give day 0.
    const sys_days day = year{parts.tm_year + 1900} / (parts.tm_mon + 1) / parts.tm_mday;
    // For example, 00:00:10 on day 0 yields 10 seconds.
    return int64_t{day.time_since_epoch().count()} * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

// The first attribute of the kind, or null when it is missing or empty.
const ASN1_STRING* attribute(const X509_NAME* name, int nid) {
    // A start index of -1 searches from the first entry, so only the first attribute of the kind
    // is used.
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) {
        return nullptr;
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    // An empty attribute counts as missing, so required fields with no content fail parsing.
    return data != nullptr && ASN1_STRING_length(data) >= 1 ? data : nullptr;
}

std::string_view bytesOf(const ASN1_STRING* data) {
    return std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                            static_cast<size_t>(ASN1_STRING_length(data)));
}

// With no NUL, find returns npos and substr keeps the whole text.
std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The attribute as text: converted to UTF-8 from its ASN.1 string type (a type without a conversion is
// taken as UTF-8 bytes), cut at a character boundary. Bytes that are not UTF-8 give an empty name.
wxString nameText(const ASN1_STRING* data) {
    unsigned char* utf8 = nullptr;
    // A negative length means no conversion was possible. The raw bytes are then used instead.
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owner(utf8,
                                                                         [](unsigned char* p) { OPENSSL_free(p); });
    std::string_view text =
        upToNul(length >= 0 ? std::string_view(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length))
                            : bytesOf(data));
    if (text.size() > kAttributeBytes) {
        size_t cut = kAttributeBytes;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls at the start of a
        // character. If byte 255 continues a two-byte character that starts at 254, the cut is 254
        // and 254 bytes are kept.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text = text.substr(0, cut);
    }
    return wxString::FromUTF8(text.data(), text.size());
}

// The attribute's bytes unconverted, up to the first NUL and at most kAttributeBytes.
std::string rawText(const ASN1_STRING* data) {
    const std::string_view text = upToNul(bytesOf(data));
    // No conversion is done, so the holder's serialNumber is compared byte for byte.
    return std::string(text.substr(0, std::min(text.size(), kAttributeBytes)));
}

// The kind of the first of the certificate's policies that is one of the service's; 0 when none is.
int32_t servicePolicyKind(const X509* cert) {
    // A certificate without the policies extension, or with one that does not decode, yields null
    // here and kind 0.
    PoliciesPtr policies(
        static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(cert, NID_certificate_policies, nullptr, nullptr)),
        CERTIFICATEPOLICIES_free);
    if (!policies) {
        return 0;
    }
    const auto known = servicePolicies();
    for (int i = 0; i < sk_POLICYINFO_num(policies.get()); ++i) {
        const POLICYINFO* info = sk_POLICYINFO_value(policies.get(), i);
        char text[1024];
        // Flag 1 forces the dotted numeric form, never a short name, so the text can be compared
        // with the service's dotted identifiers.
        const int length =
            info != nullptr && info->policyid != nullptr ? OBJ_obj2txt(text, sizeof text, info->policyid, 1) : -1;
        // A length that reaches the buffer size means the text was cut, and such a policy is
        // skipped rather than compared.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
            continue;
        }
        for (const ServicePolicy& policy : known) {
            if (policy.oid == std::string_view(text, static_cast<size_t>(length))) {
                return policy.kind;
            }
        }
    }
    return 0;
}

}  // namespace

std::shared_ptr<const TavoCertificate> TavoCertificate::create(std::string_view der, uint32_t maxSignatures,
                                                               std::string_view subCaDer, std::string_view rootCaDer) {
    if (der.empty()) {
        fail(_("Cannot parse empty certificate"));
    }
    std::shared_ptr<TavoCertificate> result(new TavoCertificate());

    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    if (!cert) {
        fail(_("Error parsing the X509 certificate"));
    }
    const std::optional<int64_t> notBefore = toSeconds(X509_get0_notBefore(cert.get()));
    const std::optional<int64_t> notAfter = toSeconds(X509_get0_notAfter(cert.get()));
    if (!notBefore || !notAfter) {
        fail(_("Error parsing the X509 certificate"));
    }
    result->notBefore = *notBefore;
    result->notAfter = *notAfter;

    const X509_NAME* subject = X509_get_subject_name(cert.get());
    const ASN1_STRING* commonName = attribute(subject, NID_commonName);
    if (commonName == nullptr) {
        fail(_("Error parsing the X509 certificate's subject CN"));
    }
    result->subjectName = nameText(commonName);
    // For example, "Name (Authentication)" becomes "Name" once the marker is removed and both ends
    // are trimmed.
    result->subjectName.Replace("(Authentication)", wxEmptyString);
    result->subjectName.Trim(true).Trim(false);

    const ASN1_STRING* givenName = attribute(subject, NID_givenName);
    const ASN1_STRING* surname = attribute(subject, NID_surname);
    // Both given name and surname are needed; with either one missing, the common name is used.
    result->displayName = givenName != nullptr && surname != nullptr ? nameText(givenName) + " " + nameText(surname)
                                                                     : result->subjectName;

    const ASN1_STRING* serialNumber = attribute(subject, NID_serialNumber);
    if (serialNumber == nullptr) {
        fail(_("Error parsing the X509 certificate's subject serialNumber"));
    }
    result->serialNumber = rawText(serialNumber);

    const ASN1_STRING* issuerName = attribute(X509_get_issuer_name(cert.get()), NID_commonName);
    if (issuerName == nullptr) {
        fail(_("Error parsing the X509 certificate's issuer CN"));
    }
    result->issuerName = nameText(issuerName);

    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (key == nullptr) {
        fail(_("Error extracting the X509 certificate's public key"));
    }
    // Only elliptic-curve keys set the size. A P-256 key gives 256 / 8 = 32, and other keys keep
    // -1.
    if (EVP_PKEY_get_id(key) == EVP_PKEY_EC) {
        result->keySizeBytes = EVP_PKEY_get_bits(key) / 8;
    }

    // A validity of 604800 seconds or more is never checked, so policyKind stays 0. shortLived is
    // set only when a service policy is found.
    if (result->notAfter - result->notBefore < kShortLivedLimitSeconds) {
        result->policyKind = servicePolicyKind(cert.get());
        result->shortLived = result->policyKind != 0;
    }

    // Keeps the whole input, including any bytes after the certificate.
    result->der = der;
    result->subCaDer = subCaDer;
    result->rootCaDer = rootCaDer;
    result->maxSignatures = maxSignatures;
    return result;
}

bool TavoCertificate::equals(std::shared_ptr<const TavoCertificate> other) const {
    // Comparing the DER too keeps two certificates with the same serialNumber and end date apart.
    return other != nullptr && notAfter == other->notAfter && serialNumber == other->serialNumber && der == other->der;
}

std::string TavoCertificate::notAfterString() const {
    if (notAfter == 0) {
        return "N/A";
    }
    // A wxDateTime built from a time_t shows local time, so the text depends on the machine's time
    // zone.
    const wxDateTime local(static_cast<time_t>(notAfter));
    if (!local.IsValid()) {
        return "N/A";
    }
    const wxString text = local.Format("%Y-%m-%d %H:%M:%S");
    return text.empty() ? "N/A" : text.ToStdString();
}
