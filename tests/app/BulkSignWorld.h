#pragma once

#include <gtest/gtest.h>
#include <wx/event.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "platform/files/DirectoryCertStore.h"
#include "signing/signing_certificate.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/DialogUser.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/SoftCardReaders.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/SignPINDialog.h"

namespace tavo::test {

inline constexpr char kPin[] = "739516";
inline constexpr char kHolder[] = "90010112345";
inline constexpr char kOtherHolder[] = "91020254321";

// A batch of distinct hashes of that length.
inline std::vector<SignHashData> batch(size_t count, size_t length) {
    std::vector<SignHashData> documents;
    for (size_t i = 0; i < count; ++i) {
        std::string hash = hashOfSize(length);
        hash[0] = static_cast<char>(i);
        hash[1] = static_cast<char>(i >> 8);
        documents.push_back({hash, "document " + std::to_string(i) + ".pdf"});
    }
    return documents;
}

// The requester of a signing tool's bulk-sign request, as the program's shell expects one: its own
// reply target (whose thread events reach the application object) and its own result holder.
class BulkSignRequester {
public:
    using Outcome = std::variant<std::vector<std::string>, Code>;

    // Sends the request and runs the event loop until its result is there and the request's return to
    // idle has been handled; a request still running after the time-out fails the test.
    Outcome request(const BulkSignData& data, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        auto promise = std::make_shared<SignaturesRequestResult>();
        sendAppEvent(BulkSignEvent{&replyTarget_, promise, data});
        EXPECT_TRUE(runEventsUntil(
            [&] {
                std::lock_guard lock(promise->mutex);
                return promise->ready;
            },
            timeout))
            << "the request never ended";
        flushEvents();
        std::lock_guard lock(promise->mutex);
        return promise->result;
    }

private:
    wxEvtHandler replyTarget_;
};

// The world of a bulk-sign request, with the program started in process and the test as the signing
// tool's requester: the stand-in service with active accounts for two card holders and the wallet
// holder, the stand-in virtual reader, and either the real card manager with the vpcd readers (held
// machine-wide) or no cards at all.
class BulkSignWorld : public InProcessAppTest {
protected:
    void SetUp() override {
        InProcessAppTest::SetUp();
        setVirtualReaderReplyTimeout(std::chrono::seconds(10));
        reader_ = std::make_unique<tavo::standin::VirtualReaderService>();
        if (usesCards()) {
            readers_ = std::make_unique<SoftCardReaders>();
        } else {
            noCards_ = std::make_unique<FakeCardMgr>();
        }
        for (const char* holder : {kHolder, kOtherHolder}) {
            world().setAccountActive(holder, true);
        }
        world().setAccountActive(world().walletHolder().id, true);
        app_ = std::make_unique<InProcessApp>();
        ASSERT_TRUE(app_->started());
        // The world's wallet app confirms a PollingDialog by itself.
        user_.on("SignPINDialog", typePinAndEnter(SignPINDialog::ID_PIN, kPin))
            .on("LoginPINDialog", typePinAndEnter(LoginPINDialog::ID_PIN, kPin));
    }

    void TearDown() override {
        app_.reset();
        noCards_.reset();
        readers_.reset();
        reader_.reset();
        InProcessAppTest::TearDown();
    }

    // The real card manager with the vpcd readers (held machine-wide while the test runs), or none.
    virtual bool usesCards() const { return true; }

    MyApp& app() { return app_->app(); }

    // Puts the holder's card into the reader; the manager's certificate of it.
    std::shared_ptr<const TavoCertificate> insertCard(const TestCert& card, size_t reader = 0) {
        tavo::standin::CardProfile profile;
        profile.pin = kPin;
        return readers_->insertEid(reader, card, profile);
    }

    // What an earlier certificate request of this run leaves: the card's session and signing
    // certificate cached, the certificate installed.
    std::shared_ptr<const TavoCertificate> signedInEarlier(const TestCert& card,
                                                           const std::shared_ptr<const TavoCertificate>& cardCert) {
        const auto session = signInWithCard(card);
        CertCache::instance().storeSession(cardCert, session);
        return retrieveSigningCertificate(session, cardCert, true);
    }

    std::shared_ptr<const TavoCertificate> walletSignedInEarlier() {
        return retrieveSigningCertificate(signInWithWallet(), nullptr, true);
    }

    // The request of a signing tool's requester; the return to idle has been handled when it returns.
    BulkSignRequester::Outcome request(const std::string& certificate, const std::vector<SignHashData>& documents) {
        return requester_.request(BulkSignData{certificate, documents});
    }

    int requestsTo(const std::string& path) {
        const auto all = service().requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    bool inStore(const TavoCertificate& certificate) const { return store_.containsMatching(certificate.der); }

    // Types the PIN into the PIN dialogs of a request; records the dialogs met, in order.
    DialogUser& user() { return user_; }

    const TestCert card_ = makeCard(KeyType::P256, kHolder);
    platform::DirectoryCertStore store_{platform::DirectoryCertStore::currentUserFolder()};

private:
    BulkSignRequester requester_;
    DialogUser user_;
    std::unique_ptr<tavo::standin::VirtualReaderService> reader_;
    std::unique_ptr<SoftCardReaders> readers_;
    std::unique_ptr<FakeCardMgr> noCards_;
    std::unique_ptr<InProcessApp> app_;

protected:
    SoftCardReaders& readers() { return *readers_; }
};

}  // namespace tavo::test
