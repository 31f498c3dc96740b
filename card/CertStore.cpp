/*
 * Wraps a directory-backed certificate store in the current user's folder. withStore opens a fresh
 * store for each helper call and turns a CertStoreError into a logged InternalErrorException whose
 * translated text depends on the failed step. The bulk delete parses each entry and removes only
 * short-lived ones. Installation re-inserts the card when the store already holds the certificate.
 * Otherwise it watches the folder, ejects and inserts the card, then rechecks the store at each
 * folder change until a steady-clock deadline.
 */
#include "card/CertStore.h"

#include <limits>
#include <memory>

#include <wx/intl.h>

#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"
#include "platform/files/DirectoryCertStore.h"
#include "platform/files/FolderWatch.h"

namespace {

using tavo::platform::CertStoreError;
using tavo::platform::DirectoryCertStore;

// Open, Write and any step the switch does not list all fall through to the generic open-store
// text.
wxString failureText(CertStoreError::Step step) {
    switch (step) {
        case CertStoreError::Step::Decode:
            return _("Couldn't create certificate context");
        case CertStoreError::Step::Delete:
            return _("Couldn't delete certificate");
        case CertStoreError::Step::Open:
        case CertStoreError::Step::Write:
            break;
    }
    return _("Couldn't open the certificate store");
}

// Opens the store for one helper call; its failures become the program's errors, logged once here.
template <class Action>
auto withStore(Action&& action) {
    try {
        // Nothing is cached between calls; each helper reopens the folder.
        DirectoryCertStore store(DirectoryCertStore::currentUserFolder());
        return action(store);
    } catch (const CertStoreError& error) {
        FileLogger::log(std::string("Certificate store: ") + error.what(), LogLevel::ERROR);
        // Only CertStoreError is caught here; other exceptions pass through unlogged.
        throw InternalErrorException(failureText(error.step()));
    }
}

}  // namespace

bool isCertificateInStore(std::string_view der) {
    return withStore([&](DirectoryCertStore& store) { return store.containsMatching(der); });
}

void deleteCertificateFromStore(std::string_view der) {
    withStore([&](DirectoryCertStore& store) { store.removeMatching(der); });
}

void deleteAllCertificatesFromStore() {
    withStore([](DirectoryCertStore& store) {
        for (const DirectoryCertStore::Entry& entry : store.entries()) {
            std::shared_ptr<const TavoCertificate> cert;
            try {
                cert = TavoCertificate::create(entry.der, std::numeric_limits<uint32_t>::max(), {}, {});
            } catch (const InternalErrorException&) {
                continue;  // not one of the service's (most lack a subject serialNumber)
            }
            if (!cert->shortLived) {
                continue;
            }
            try {
                // This very entry: another one of the same issuer and serial may be the user's own.
                store.removeEntry(entry);
            } catch (const CertStoreError& error) {
                // A Decode, Open or Write failure aborts the whole sweep, and withStore rethrows
                // it as InternalErrorException.
                if (error.step() != CertStoreError::Step::Delete) {
                    throw;
                }
                // The others are still withdrawn.
                FileLogger::log(std::string("Certificate store: ") + error.what(), LogLevel::WARNING);
            }
        }
    });
}

void installSigningCertificate(const std::string& der, const std::string& subCaDer, const std::string& rootCaDer,
                               bool isDiw, const StoreWait& wait) {
    FileLogger::log("Installing signing certificate in Windows certificate store...", LogLevel::DEBUG);
    // A store failure here throws before the virtual reader is touched.
    if (isCertificateInStore(der)) {
        insertVirtualCard(der, subCaDer, rootCaDer, isDiw);
        FileLogger::log("Certificate already in the store; vcard inserted", LogLevel::DEBUG);
        return;
    }
    // Watched from before the insert, so a certificate published at once is not missed.
    tavo::platform::FolderWatch changes =
        withStore([](DirectoryCertStore& store) { return tavo::platform::FolderWatch(store.folder().string()); });
    // The watch is already set up, so folder changes caused by this eject also wake the wait
    // below. The loop simply rechecks presence after each change.
    ejectVirtualCard(der);
    insertVirtualCard(der, subCaDer, rootCaDer, isDiw);
    FileLogger::log("Virtual card inserted successfully", LogLevel::DEBUG);
    FileLogger::log("Waiting for certificate to become available in Windows store...", LogLevel::DEBUG);
    // The steady clock keeps the deadline immune to wall-clock changes.
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;

    for (int attempt = 1;; ++attempt) {
        if (isCertificateInStore(der)) {
            FileLogger::log("Certificate propagated successfully after " + std::to_string(attempt) + " attempts",
                            LogLevel::DEBUG);
            return;
        }
        // Rounding up turns a remaining 0.4 ms into 1 ms rather than 0, so a last wait still
        // happens instead of an early time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The presence check runs before this test, so a certificate that appears right at the
        // deadline is still found. A find on the first check logs "after 1 attempts".
        if (left.count() <= 0 || !changes.waitForChange(left)) {
            FileLogger::log("Certificate propagation timeout after " + std::to_string(attempt) + " attempts",
                            LogLevel::ERROR);
            throw InternalErrorException(_("Timeout; the certificate was not propagated"));
        }
    }
}
