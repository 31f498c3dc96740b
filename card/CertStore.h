#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The current user's certificate store, where the virtual card reader publishes the signing
// certificate. Certificates are DER; two are the same entry when issuer name and serial are equal.
// Store failures throw InternalErrorException.

// True when the store holds a certificate that is the same entry as `der`.
bool isCertificateInStore(std::string_view der);

// Deletes the first entry that is the same as `der`; none is no error.
void deleteCertificateFromStore(std::string_view der);

// Deletes every short-lived certificate of the remote signing service; all others stay.
void deleteAllCertificatesFromStore();

// How long the installation waits for the certificate to appear in the store: the time that 100 checks
// 100 ms apart would take.
struct StoreWait {
    std::chrono::milliseconds limit{10000};
};

// Publishes the signing certificate through the virtual card reader: when the store already holds it,
// only inserts it again; otherwise ejects it, inserts it and checks the store at once and then at each
// change of the store, failing when the wait's limit has passed. Reader errors propagate; after a
// time-out the card stays inserted.
void installSigningCertificate(const std::string& der, const std::string& subCaDer, const std::string& rootCaDer,
                               bool isDiw, const StoreWait& wait = {});
