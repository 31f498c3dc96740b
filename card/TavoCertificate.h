#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <wx/string.h>

// An X.509 certificate decoded once into the values the program needs. Made only by `create`, held as a
// pointer to const and never changed afterwards, so threads share it without a lock.
class TavoCertificate {
public:
    // Decodes `der` (one DER certificate; bytes after it are kept but not read). Throws
    // InternalErrorException when the certificate lacks what the program needs.
    static std::shared_ptr<const TavoCertificate> create(std::string_view der, uint32_t maxSignatures,
                                                         std::string_view subCaDer, std::string_view rootCaDer);

    virtual ~TavoCertificate() = default;
    TavoCertificate(const TavoCertificate&) = delete;
    TavoCertificate& operator=(const TavoCertificate&) = delete;

    // The certificate identity: same end of validity, holder serialNumber and DER bytes.
    bool equals(std::shared_ptr<const TavoCertificate> other) const;

    // notAfter in local time as "YYYY-MM-DD hh:mm:ss"; "N/A" when it is the epoch or cannot be written.
    std::string notAfterString() const;

    int64_t notBefore = 0;  // seconds since the epoch (UTC)
    int64_t notAfter = 0;
    wxString subjectName;      // common name without "(Authentication)", trimmed
    wxString displayName;      // "given surname" when the subject has both, else subjectName
    std::string serialNumber;  // the subject's serialNumber attribute: the holder's identity
    wxString issuerName;
    std::string der;
    std::string subCaDer;
    std::string rootCaDer;
    int32_t keySizeBytes = -1;  // elliptic-curve keys only
    uint32_t maxSignatures = std::numeric_limits<uint32_t>::max();
    bool shortLived = false;  // carries one of the remote signing service's policies
    int32_t policyKind = 0;   // 0 none, 1 first family, 2 wallet-issued

private:
    TavoCertificate() = default;
};
