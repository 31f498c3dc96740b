#pragma once

#include <chrono>
#include <functional>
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

// Sleeps until `interval` has passed on the steady clock, again after an early wake-up.
void pauseOnSteadyClock(std::chrono::milliseconds interval);

// How the installation waits for the certificate to appear in the store.
struct StoreWait {
    int attempts = 100;
    std::chrono::milliseconds interval{100};
    std::function<void(std::chrono::milliseconds)> pause = pauseOnSteadyClock;
};

// Publishes the signing certificate through the virtual card reader: when the store already holds it,
// only inserts it again; otherwise ejects it, inserts it and checks the store until it appears, failing
// after the last attempt. Reader errors propagate; after a time-out the card stays inserted.
void installSigningCertificate(const std::string& der, const std::string& subCaDer, const std::string& rootCaDer,
                               bool isDiw, const StoreWait& wait = {});
