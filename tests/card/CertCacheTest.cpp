#include "card/CertCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "card/ServicePolicy.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "platform/files/DirectoryCertStore.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/support/CertFactory.h"

namespace {

using tavo::platform::DirectoryCertStore;
using tavo::standin::VirtualReaderReply;
using tavo::standin::VirtualReaderService;
using tavo::test::CertBuilder;

constexpr int64_t kNow = 1893456000;  // the cache's clock in these tests
constexpr int64_t kDay = 86400;

CertificatePtr decode(const std::string& der) {
    return TavoCertificate::create(der, std::numeric_limits<uint32_t>::max(), {}, {});
}

// A card's authentication certificate of the holder `serialNumber`.
CertificatePtr cardCertificate(const std::string& serialNumber) {
    return decode(CertBuilder().serialNumber(serialNumber).build().der());
}

// A short-lived signing certificate of the service: kind 1 for a card sign-in, 2 for the wallet.
CertificatePtr signingCertificate(const std::string& serialNumber, int32_t kind = 1, int64_t notAfter = kNow + kDay) {
    return decode(CertBuilder()
                      .serialNumber(serialNumber)
                      .validity(notAfter - 2 * kDay, notAfter)
                      .policies({servicePolicyOid(kind)})
                      .build()
                      .der());
}

// A file where the store's folder should be: every store call fails.
void breakStore(const DirectoryCertStore& store) {
    std::filesystem::remove_all(store.folder());
    std::ofstream(store.folder()) << "not a folder";
}

std::shared_ptr<AuthSession> session(const std::string& id, int64_t expiry = kNow + kDay) {
    return std::make_shared<AuthSession>(id, expiry);
}

// The cache with its own clock, the stand-in virtual reader and the directory store it publishes to.
class CertCacheTest : public ::testing::Test {
protected:
    // Installs the certificate as the flows do: through the virtual reader, which puts it in the store.
    CertificatePtr published(CertificatePtr cert) {
        insertVirtualCard(cert->der, {}, {}, cert->policyKind == 2);
        EXPECT_TRUE(inStore(cert));
        return cert;
    }

    bool inStore(const CertificatePtr& cert) const { return store.containsMatching(cert->der); }

    // Whether the reader was asked to eject exactly this certificate (an empty DER for "all").
    bool ejected(const std::string& der) const {
        const auto requests = reader.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
            return request.type == "tavo.varevo.EjectVirtualCardRequest" && request.cardCert == der;
        });
    }

    bool withdrawn(const CertificatePtr& cert) const { return !inStore(cert) && ejected(cert->der); }

    struct CardEntry {
        CertificatePtr card;
        CertificatePtr signing;
    };

    // A card sign-in as the flows cache it: the holder's card, its published signing certificate and,
    // when given, the session.
    CardEntry cacheCard(const std::string& serialNumber, int64_t notAfter = kNow + kDay,
                        std::shared_ptr<AuthSession> cardSession = nullptr) {
        CardEntry entry{cardCertificate(serialNumber), published(signingCertificate(serialNumber, 1, notAfter))};
        cache.storeSigningCertificate(entry.card, entry.signing);
        if (cardSession) {
            cache.storeSession(entry.card, std::move(cardSession));
        }
        return entry;
    }

    int64_t now = kNow;
    VirtualReaderService reader;
    DirectoryCertStore store{DirectoryCertStore::currentUserFolder()};
    CertCacheImpl cache{[this] { return now; }};
};

TEST_F(CertCacheTest, LookupsFindTheNewestEntryByCertificateIdentity) {
    const auto card = cardCertificate("71020300011");
    const auto olderWallet = published(signingCertificate("71020300022", 2));
    const auto newerWallet = published(signingCertificate("71020300022", 2, kNow + 2 * kDay));
    const auto cardSigning = published(signingCertificate("71020300011", 1, kNow + 3 * kDay));

    cache.storeSigningCertificate(olderWallet, olderWallet);
    cache.storeSigningCertificate(newerWallet, newerWallet);
    cache.storeSigningCertificate(card, cardSigning);
    cache.storeSession(card, session("card-session"));
    cache.storeSession(newerWallet, session("wallet-session"));

    // A separately decoded copy is the same key.
    const auto cardAgain = decode(card->der);
    EXPECT_EQ(cache.signingCertificate(cardAgain), cardSigning);
    EXPECT_EQ(cache.session(cardAgain)->id, "card-session");
    EXPECT_EQ(cache.walletSigningCertificate(), newerWallet);
    EXPECT_EQ(cache.authCertificateFor(decode(cardSigning->der)), card);
    EXPECT_EQ(cache.certificateBySessionId("wallet-session"), newerWallet);
    EXPECT_EQ(cache.certificateBySessionId("wallet-sessio"), nullptr);
    EXPECT_EQ(cache.nextExpiry(), kNow + kDay);

    const auto stranger = cardCertificate("71020300033");
    EXPECT_EQ(cache.signingCertificate(stranger), nullptr);
    EXPECT_EQ(cache.session(stranger), nullptr);
    EXPECT_EQ(cache.authCertificateFor(stranger), nullptr);
}

TEST_F(CertCacheTest, EmptyCacheAnswersNothing) {
    EXPECT_EQ(cache.walletSigningCertificate(), nullptr);
    EXPECT_EQ(cache.certificateBySessionId(""), nullptr);
    EXPECT_EQ(cache.nextExpiry(), 0);
}

TEST_F(CertCacheTest, TwelfthKeyEvictsTheOldestAndWithdrawsItsCertificate) {
    std::vector<CertificatePtr> cards;
    std::vector<CertificatePtr> signing;
    for (int i = 0; i < 12; ++i) {
        cards.push_back(cardCertificate("8001010000" + std::to_string(i)));
        signing.push_back(published(signingCertificate("8001010000" + std::to_string(i))));
    }
    cache.storeSession(cards[0], session("kept"));
    for (int i = 0; i < 12; ++i) {
        cache.storeSigningCertificate(cards[i], signing[i]);
    }

    EXPECT_EQ(cache.signingCertificate(cards[0]), nullptr);
    EXPECT_TRUE(withdrawn(signing[0]));
    for (int i = 1; i < 12; ++i) {
        EXPECT_EQ(cache.signingCertificate(cards[i]), signing[i]) << i;
        EXPECT_TRUE(inStore(signing[i])) << i;
    }
    EXPECT_EQ(cache.session(cards[0])->id, "kept");
}

TEST_F(CertCacheTest, TwelfthSessionEvictsTheOldestSessionOnly) {
    std::vector<CertificatePtr> cards;
    for (int i = 0; i < 12; ++i) {
        cards.push_back(cardCertificate("8102020000" + std::to_string(i)));
    }
    const auto signing = published(signingCertificate("81020200000"));
    cache.storeSigningCertificate(cards[0], signing);
    for (int i = 0; i < 12; ++i) {
        cache.storeSession(cards[i], session("s" + std::to_string(i)));
    }

    EXPECT_EQ(cache.session(cards[0]), nullptr);
    EXPECT_EQ(cache.session(cards[11])->id, "s11");
    EXPECT_EQ(cache.signingCertificate(cards[0]), signing);
    EXPECT_TRUE(inStore(signing));
    EXPECT_FALSE(ejected(signing->der));
}

// The replaced session keeps its place at the back, so nine newer keys push it out.
TEST_F(CertCacheTest, StoringASessionAgainReplacesItInPlace) {
    std::vector<CertificatePtr> cards;
    for (int i = 0; i < 12; ++i) {
        cards.push_back(cardCertificate("8203030000" + std::to_string(i)));
    }
    for (int i = 0; i < 3; ++i) {
        cache.storeSession(cards[i], session("first" + std::to_string(i)));
    }
    cache.storeSession(decode(cards[0]->der), session("renewed"));
    EXPECT_EQ(cache.session(cards[0])->id, "renewed");
    EXPECT_EQ(cache.certificateBySessionId("first0"), nullptr);

    for (int i = 3; i < 11; ++i) {
        cache.storeSession(cards[i], session("later" + std::to_string(i)));
    }
    EXPECT_EQ(cache.session(cards[0])->id, "renewed");  // 11 entries: nothing evicted yet
    cache.storeSession(cards[11], session("later11"));
    EXPECT_EQ(cache.session(cards[0]), nullptr);
    EXPECT_EQ(cache.session(cards[1])->id, "first1");
}

TEST_F(CertCacheTest, ReplacingASigningCertificateWithdrawsThePreviousOne) {
    const auto card = cardCertificate("83040400001");
    const auto first = published(signingCertificate("83040400001", 1, kNow + kDay));
    const auto second = published(signingCertificate("83040400001", 1, kNow + 2 * kDay));

    cache.storeSigningCertificate(card, first);
    cache.storeSigningCertificate(card, second);
    EXPECT_TRUE(withdrawn(first));
    EXPECT_TRUE(inStore(second));
    EXPECT_EQ(cache.signingCertificate(card), second);

    // Storing the same certificate again withdraws it too; the caller installs it afresh.
    cache.storeSigningCertificate(card, second);
    EXPECT_TRUE(withdrawn(second));
    EXPECT_EQ(cache.signingCertificate(card), second);
}

TEST_F(CertCacheTest, RemoveCertificateForgetsTheKeyAndWithdrawsItsCertificate) {
    const auto [card, signing] = cacheCard("84050500001", kNow + kDay, session("a"));
    const auto [other, otherSigning] = cacheCard("84050500002", kNow + kDay, session("b"));

    cache.removeCertificate(decode(card->der));

    EXPECT_EQ(cache.signingCertificate(card), nullptr);
    EXPECT_EQ(cache.session(card), nullptr);
    EXPECT_TRUE(withdrawn(signing));
    EXPECT_EQ(cache.signingCertificate(other), otherSigning);
    EXPECT_EQ(cache.session(other)->id, "b");
    EXPECT_TRUE(inStore(otherSigning));
}

// The holder is known by serialNumber: of the signing certificate in the signing list, of the key
// certificate in the session list.
TEST_F(CertCacheTest, RemoveByIdentityForgetsEveryEntryOfTheHolder) {
    const auto card = cardCertificate("85060600001");
    const auto cardSigning = published(signingCertificate("85060600001", 1));
    const auto wallet = published(signingCertificate("85060600001", 2));
    const auto otherCard = cardCertificate("85060600002");
    const auto otherSigning = published(signingCertificate("85060600002", 1));
    cache.storeSigningCertificate(card, cardSigning);
    cache.storeSigningCertificate(wallet, wallet);
    cache.storeSigningCertificate(otherCard, otherSigning);
    cache.storeSession(card, session("card"));
    cache.storeSession(wallet, session("wallet"));
    cache.storeSession(otherCard, session("other"));

    cache.removeByIdentity("");
    EXPECT_EQ(cache.signingCertificate(card), cardSigning);
    EXPECT_EQ(cache.session(wallet)->id, "wallet");
    EXPECT_FALSE(ejected(cardSigning->der));

    cache.removeByIdentity("85060600001");
    EXPECT_EQ(cache.signingCertificate(card), nullptr);
    EXPECT_EQ(cache.walletSigningCertificate(), nullptr);
    EXPECT_EQ(cache.certificateBySessionId("card"), nullptr);
    EXPECT_EQ(cache.certificateBySessionId("wallet"), nullptr);
    EXPECT_TRUE(withdrawn(cardSigning));
    EXPECT_TRUE(withdrawn(wallet));
    EXPECT_EQ(cache.signingCertificate(otherCard), otherSigning);
    EXPECT_EQ(cache.certificateBySessionId("other"), otherCard);
}

// Entries expiring at the current second stay; one second later they go. The key's own validity
// plays no part.
TEST_F(CertCacheTest, PurgeExpiredKeepsWhatExpiresThisSecond) {
    const auto [card, signing] = cacheCard("86070700001", kNow, session("ends-now", kNow));
    const auto [later, laterSigning] = cacheCard("86070700002", kNow + 10, session("ends-later", kNow + 10));

    cache.purgeExpired();
    EXPECT_EQ(cache.signingCertificate(card), signing);
    EXPECT_EQ(cache.session(card)->id, "ends-now");
    EXPECT_FALSE(ejected(signing->der));

    now = kNow + 1;
    cache.purgeExpired();
    EXPECT_EQ(cache.signingCertificate(card), nullptr);
    EXPECT_EQ(cache.session(card), nullptr);
    EXPECT_TRUE(withdrawn(signing));
    EXPECT_EQ(cache.signingCertificate(later), laterSigning);
    EXPECT_EQ(cache.session(later)->id, "ends-later");
    EXPECT_TRUE(inStore(laterSigning));
}

// Nothing else expires with the session: a key that is still valid loses its session alone.
TEST_F(CertCacheTest, PurgeExpiredDropsAnExpiredSessionOfAValidKey) {
    const auto [card, signing] = cacheCard("86070700003", kNow + kDay, session("old", kNow - 1));

    cache.purgeExpired();
    EXPECT_EQ(cache.session(card), nullptr);
    EXPECT_EQ(cache.signingCertificate(card), signing);
}

TEST_F(CertCacheTest, ClearOnEmptyListsStillWithdrawsTheServiceCertificates) {
    const auto leftOver = signingCertificate("87080800001");
    const auto notOurs = decode(CertBuilder().serialNumber("87080800002").build().der());
    store.addCertificate(leftOver->der);
    store.addCertificate(notOurs->der);

    cache.clear();

    EXPECT_FALSE(inStore(leftOver));
    EXPECT_TRUE(inStore(notOurs));
    EXPECT_TRUE(ejected(""));
}

TEST_F(CertCacheTest, ClearEmptiesBothLists) {
    const auto [card, signing] = cacheCard("88090900001", kNow + kDay, session("s"));

    cache.clear();

    EXPECT_EQ(cache.signingCertificate(card), nullptr);
    EXPECT_EQ(cache.session(card), nullptr);
    EXPECT_EQ(cache.nextExpiry(), 0);
    EXPECT_FALSE(inStore(signing));
}

// Every way the cache drops a signing certificate, and the ways its clean-up can fail.
struct Removal {
    const char* name;
    std::function<void(CertCacheImpl&, const CertificatePtr& card, const CertificatePtr& signing)> run;
};

struct Breakage {
    const char* name;
    std::function<void(VirtualReaderService&, DirectoryCertStore&)> apply;
};

struct FailureCase {
    Removal removal;
    Breakage breakage;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.removal.name << " with " << c.breakage.name; }

const Removal kRemovals[] = {
    {"RemoveCertificate", [](CertCacheImpl& cache, const auto& card, const auto&) { cache.removeCertificate(card); }},
    {"RemoveByIdentity",
     [](CertCacheImpl& cache, const auto&, const auto& signing) { cache.removeByIdentity(signing->serialNumber); }},
    {"Replace",
     [](CertCacheImpl& cache, const auto& card, const auto& signing) {
         cache.storeSigningCertificate(card, signingCertificate(signing->serialNumber, 1, kNow + 3 * kDay));
     }},
    {"Evict",
     [](CertCacheImpl& cache, const auto&, const auto&) {
         for (int i = 0; i < 11; ++i) {
             const auto card = cardCertificate("8910101000" + std::to_string(i));
             cache.storeSigningCertificate(card, signingCertificate("8910101000" + std::to_string(i)));
         }
     }},
    {"PurgeExpired", [](CertCacheImpl& cache, const auto&, const auto&) { cache.purgeExpired(); }},
    {"Clear", [](CertCacheImpl& cache, const auto&, const auto&) { cache.clear(); }},
};

const Breakage kBreakages[] = {
    {"ReaderGone", [](VirtualReaderService& reader, DirectoryCertStore&) { reader.stop(); }},
    {"ReaderRefuses", [](VirtualReaderService& reader,
                         DirectoryCertStore&) { reader.setDefaultReply(VirtualReaderReply::withStatus(3)); }},
    {"StoreUnusable", [](VirtualReaderService&, DirectoryCertStore& store) { breakStore(store); }},
};

std::vector<FailureCase> failureCases() {
    std::vector<FailureCase> cases;
    for (const Removal& removal : kRemovals) {
        for (const Breakage& breakage : kBreakages) {
            cases.push_back({removal, breakage});
        }
    }
    return cases;
}

class CertCacheFailureTest : public CertCacheTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CertCacheFailureTest, RemovalSwallowsTheFailureAndStillForgetsTheEntry) {
    const auto [card, signing] = cacheCard("89101010099", kNow);
    GetParam().breakage.apply(reader, store);
    now = kNow + 1;

    EXPECT_NO_THROW(GetParam().removal.run(cache, card, signing));
    EXPECT_EQ(cache.authCertificateFor(signing), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Removals, CertCacheFailureTest, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.removal.name) + "_" + info.param.breakage.name;
                         });

// One part failing does not keep the other from cleaning up.
TEST_F(CertCacheTest, StoreIsCleanedWhenTheReaderRefuses) {
    const auto [card, signing] = cacheCard("89101010098");
    reader.setDefaultReply(VirtualReaderReply::withStatus(3));

    cache.removeCertificate(card);
    EXPECT_FALSE(inStore(signing));
}

TEST_F(CertCacheTest, ReaderIsAskedWhenTheStoreFails) {
    const auto [card, signing] = cacheCard("89101010097");
    breakStore(store);

    cache.removeCertificate(card);
    EXPECT_TRUE(ejected(signing->der));
}

}  // namespace
