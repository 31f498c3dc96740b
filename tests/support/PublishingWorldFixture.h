#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "platform/files/DirectoryCertStore.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/backend/WorldFixture.h"

namespace tavo::test {

// The stand-in service's world with the stand-in virtual reader publishing into the user's certificate
// store: the card holder's and the wallet holder's accounts are active, and the card's authentication
// certificate is at hand. The certificate cache is emptied after each test.
class PublishingWorldFixture : public WorldFixture {
protected:
    using CertPtr = std::shared_ptr<const TavoCertificate>;
    static inline const std::string kHolder = "90010112345";  // makeCard()'s

    void SetUp() override {
        WorldFixture::SetUp();
        setVirtualReaderReplyTimeout(std::chrono::seconds(10));
        reader_ = std::make_unique<standin::VirtualReaderService>();
        world().setAccountActive(kHolder, true);
        world().setAccountActive(world().walletHolder().id, true);
        cardCert_ = TavoCertificate::create(card_.der(), 0, {}, {});
    }

    void TearDown() override {
        CertCache::instance().clear();
        reader_.reset();
        WorldFixture::TearDown();
    }

    bool inStore(const CertPtr& cert) const { return store_.containsMatching(cert->der); }

    const TestCert card_ = makeCard();
    CertPtr cardCert_;
    std::unique_ptr<standin::VirtualReaderService> reader_;
    platform::DirectoryCertStore store_{platform::DirectoryCertStore::currentUserFolder()};
};

}  // namespace tavo::test
