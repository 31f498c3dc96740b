#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "core/AuthSession.h"

// Sign-in to the remote signing service: the means it offers, the data of one means (a challenge for
// the eID card or a wallet poll session), the authentication, the wallet polls and the session record.

struct AuthMeans {
    std::string sessionId;  // the service's identifier of this sign-in
    bool walletEnabled = false;
    bool eidEnabled = false;
};

enum class WalletPollState : int { SCAN_PENDING = 0, AUTHENTICATION_PENDING = 1, AUTHENTICATED = 2, EXPIRED = 3 };

struct WalletPollResult {
    WalletPollState state = WalletPollState::SCAN_PENDING;
    std::string qrCode;    // the QR-code picture's bytes; empty when the reply holds none
    int authTimeLeft = 0;  // seconds left for the user to act
    int retryAfter = 0;    // milliseconds to wait before the next poll
};

AuthMeans get_auth_means();

// With `eid`, the challenge bytes to sign with the card's authentication key; otherwise the wallet
// poll session identifier.
std::string get_mean_data(std::string_view sessionId, bool eid);

// Authenticates with the card's DER authentication certificate and its signature of the challenge;
// returns the session expiry (seconds since the epoch, UTC).
int64_t authenticate_eid(std::string_view sessionId, std::string_view authenticationCertificate,
                         std::string_view signature);

// Authenticates with a wallet poll session that reported AUTHENTICATED; returns the new session.
std::shared_ptr<AuthSession> authenticate_wallet(std::string_view sessionId, std::string_view pollSessionId);

WalletPollResult poll_wallet(std::string_view pollSessionId);

// "expirationTime" of an authentication reply: "YYYY-MM-DDThh:mm:ss", optional fraction, then a UTC
// offset written "Z", "+hh", "+hhmm" or "+hh:mm" (or with "-"); anything after the offset is
// ignored. Throws ServerException("Could not parse the session's expiration", 0, detailCode).
int64_t parse_session_expiration(const boost::json::object& reply, int detailCode);

std::shared_ptr<AuthSession> make_auth_session(std::string_view id, int64_t expiry);
