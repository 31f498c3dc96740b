#pragma once

#include <cstdint>
#include <string>
#include <utility>

// A session with the remote signing service: its identifier and its expiry in seconds since the epoch
// (UTC). Immutable once made, so threads share it freely through std::shared_ptr<AuthSession>;
// created by make_auth_session.
class AuthSession {
public:
    AuthSession(std::string sessionId, int64_t expiryTime) : id(std::move(sessionId)), expiry(expiryTime) {}
    virtual ~AuthSession() = default;

    const std::string id;
    const int64_t expiry;
};
