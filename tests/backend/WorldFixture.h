#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "backend/auth_calls.h"
#include "core/AuthSession.h"
#include "core/TavoException.h"
#include "standins/signing-service/ServiceWorld.h"
#include "standins/signing-service/Signatures.h"
#include "tests/backend/ServiceFixture.h"
#include "tests/support/CertFactory.h"
#include "tests/support/EidCa.h"

namespace tavo::test {

// Runs `call` and returns the ServerException it throws, if any.
template <typename Call>
std::optional<ServerException> serverError(Call call) {
    try {
        call();
    } catch (const ServerException& e) {
        return e;
    }
    return std::nullopt;
}

// The stand-in service playing its whole world, with the program's transport pointed at it.
class WorldFixture : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        world_ = std::make_unique<standin::ServiceWorld>(service());
    }

    void TearDown() override {
        world_.reset();
        ServiceFixture::TearDown();
    }

    standin::ServiceWorld& world() { return *world_; }
    // The service plays a world of its own from now on, as a service started again would.
    void replaceWorld(standin::ServiceWorld::Options options) {
        world_.reset();
        world_ = std::make_unique<standin::ServiceWorld>(service(), std::move(options));
    }

    // An eID card's authentication certificate with its key, issued by the world's national eID CA.
    static TestCert makeCard(KeyType type = KeyType::P256, const std::string& holderId = "90010112345") {
        return cardCertificate(type, holderId).issuedBy(eidCa()).build();
    }

    // The same certificate before it is issued (by the eID CA or by another one).
    static CertBuilder cardCertificate(KeyType type = KeyType::P256, const std::string& holderId = "90010112345") {
        return CertBuilder()
            .key(type)
            .commonName("Ann Smith (Authentication)")
            .givenName("Ann")
            .surname("Smith")
            .serialNumber(holderId);
    }

    // The whole card sign-in: the challenge signed with the card's key.
    std::shared_ptr<AuthSession> signInWithCard(const TestCert& card) {
        const AuthMeans means = get_auth_means();
        const std::string challenge = get_mean_data(means.sessionId, true);
        const int64_t expiry =
            authenticate_eid(means.sessionId, card.der(), standin::signHash(card.key().get(), challenge));
        return make_auth_session(means.sessionId, expiry);
    }

    // Polls until the wallet app has confirmed (the world confirms after a few polls).
    static void pollUntilAuthenticated(const std::string& pollSessionId) {
        for (int poll = 0; poll < 20; ++poll) {
            if (poll_wallet(pollSessionId).state == WalletPollState::AUTHENTICATED) {
                return;
            }
        }
        FAIL() << "the wallet poll session never reached AUTHENTICATED";
    }

    std::shared_ptr<AuthSession> signInWithWallet() {
        const AuthMeans means = get_auth_means();
        const std::string pollSessionId = get_mean_data(means.sessionId, false);
        pollUntilAuthenticated(pollSessionId);
        return authenticate_wallet(means.sessionId, pollSessionId);
    }

private:
    std::unique_ptr<standin::ServiceWorld> world_;
};

}  // namespace tavo::test
