#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/DirectoryCertStore.h"
#include "standins/card-module/CardProfile.h"
#include "standins/signing-service/ServiceWorld.h"
#include "standins/signing-service/SigningService.h"
#include "standins/soft-card/SoftCard.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/support/CertFactory.h"
#include "tests/support/EidCa.h"
#include "tests/support/SoftCardReaders.h"
#include "tests/support/TestHome.h"

namespace tavo::test {

// The outside world of an end-to-end test, on fresh folders of the test's home: the stand-in signing
// service playing its world, the stand-in virtual reader publishing into the user's certificate store,
// and an eID card (issued by the world's eID CA) for the first vpcd reader of the running pcscd, read
// through the stand-in card module. The program's settings file points at the service, and the
// environment (inherited by a program the test starts) at the service's CA, its update manifest, the
// card module and its card profiles.
//
// Build it before anything reads the settings (they load again for each test). It holds the
// machine-wide vpcd lock while it lives; the card starts outside the reader.
class TestWorld {
public:
    static constexpr const char* kReader = kVpcdReaders[0];
    static constexpr char kHolderId[] = "90010112345";

    // settingsLines: further lines of the settings file ("[group]", "key=value").
    explicit TestWorld(const std::vector<std::string>& settingsLines = {})
        : service_(standin::SigningService::Options{testHome() / "service"}),
          world_(service_),
          reader_(),
          card_(CertBuilder()
                    .key(KeyType::P256)
                    .commonName("Ann Smith (Authentication)")
                    .givenName("Ann")
                    .surname("Smith")
                    .serialNumber(kHolderId)
                    .issuedBy(eidCa())
                    .build()) {
        setenv("SSL_CERT_FILE", service_.caFile().c_str(), 1);
        setenv("TAVO_UPDATE_HOST", service_.host().c_str(), 1);
        std::ofstream settings(std::string(std::getenv("XDG_CONFIG_HOME")) + "/dovavuzuvuz_settings.ini");
        settings << "[backend_environment]\nurl=" << service_.host() << "\n";
        for (const std::string& line : settingsLines) {
            settings << line << "\n";
        }
        const std::filesystem::path profiles = testHome() / "cards";
        standin::CardProfile profile;
        profile.reader = kReader;
        profile.certificateDer = card_.der();
        profile.privateKeyPem = card_.key().privatePem();
        standin::writeCardProfile(profiles / "card", profile);
        setenv("TAVO_CARD_PROFILES", profiles.c_str(), 1);
        setenv("TAVO_PKCS11_MODULE", TAVO_STANDIN_CARD_MODULE, 1);
        waitForReader(false);
    }

    ~TestWorld() {
        removeCard();
        unsetenv("SSL_CERT_FILE");
        unsetenv("TAVO_UPDATE_HOST");
    }

    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    standin::SigningService& service() { return service_; }
    standin::ServiceWorld& serviceWorld() { return world_; }
    standin::VirtualReaderService& virtualReader() { return reader_; }

    // The card's authentication certificate and key.
    const TestCert& card() const { return card_; }

    // Puts the card into the reader, or takes it out, and waits until pcscd has seen it.
    void insertCard() {
        if (!inserted_) {
            inserted_ = std::make_unique<standin::SoftCard>(kVpcdPorts[0], standin::eidAtr());
            waitForReader(true);
        }
    }
    void removeCard() {
        if (inserted_) {
            inserted_.reset();
            waitForReader(false);
        }
    }

    // The wallet app confirms a sign-in after that many polls of every poll session opened from now on.
    void confirmWalletAfter(int polls) {
        standin::ServiceWorld::WalletProgress progress;
        progress.scanPendingPolls = polls > 0 ? 1 : 0;
        progress.authenticationPendingPolls = polls > 1 ? polls - 1 : 0;
        world_.setWalletProgress(progress);
    }

    // The next request at path gets this status (and body) instead of the world's answer.
    void failService(const std::string& path, int status = 500, const std::string& body = {}) {
        service_.queueReply(path, standin::ScriptedReply{status, {}, body});
    }

    // DER of every certificate in the user's certificate store.
    static std::vector<std::string> storeCertificates() {
        return platform::DirectoryCertStore(platform::DirectoryCertStore::currentUserFolder()).listCertificates();
    }

private:
    static void waitForReader(bool present) {
        EXPECT_TRUE(eventually([present] { return cardIn(kReader) == present; }))
            << kReader << (present ? " never saw the card" : " still holds a card (is pcscd running?)");
    }

    VpcdLock lock_;
    standin::SigningService service_;
    standin::ServiceWorld world_;
    standin::VirtualReaderService reader_;
    TestCert card_;
    std::unique_ptr<standin::SoftCard> inserted_;
};

}  // namespace tavo::test
