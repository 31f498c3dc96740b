#pragma once

#include <memory>

#include "card/CertStore.h"

class AuthSession;
class TavoCertificate;

// The one place that fetches the signed-in user's signing certificate: its DER and chain from the
// service, decoded. With `store` it is also cached with the session (under the card's authentication
// certificate, or for a wallet sign-in, card empty, under itself) and installed through the virtual
// card reader, waiting for the store as `wait` says. It is cached before the installation, so a failed
// installation leaves it cached for a later one.
std::shared_ptr<const TavoCertificate> retrieveSigningCertificate(std::shared_ptr<AuthSession> session,
                                                                  std::shared_ptr<const TavoCertificate> card,
                                                                  bool store, const StoreWait& wait = {});
