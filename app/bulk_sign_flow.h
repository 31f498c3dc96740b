#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>

#include "core/AuthSession.h"

class TavoCertificate;

// What a wallet signature needs: the wallet session and the key size of its signing certificate.
struct WalletSigningContext {
    std::shared_ptr<AuthSession> session;
    int32_t keySizeBytes = -1;  // -1: not an elliptic-curve key
};

// The cached session of a wallet-issued signing certificate (its own cache key) and the key size of
// the cached certificate, when the session stays valid 15 more minutes and the certificate has not
// expired; otherwise InternalErrorException with missingWalletSessionMessage().
WalletSigningContext getWalletSigningContext(const std::shared_ptr<const TavoCertificate>& certificate);

// The translated text of a wallet signature without a usable wallet session.
wxString missingWalletSessionMessage();
