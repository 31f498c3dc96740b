#include "card/CertStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card/ServicePolicy.h"
#include "core/TavoException.h"
#include "platform/files/DirectoryCertStore.h"
#include "platform/system/DebugOutput.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/CertFactory.h"

namespace {

using namespace std::chrono_literals;
using tavo::platform::DirectoryCertStore;
using tavo::standin::VirtualReaderReply;
using tavo::standin::VirtualReaderRequest;
using tavo::standin::VirtualReaderService;
using tavo::test::CertBuilder;
using tavo::test::CertChain;
using tavo::test::eventually;
using tavo::test::makeChain;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kInsert = "tavo.varevo.InsertVirtualCardRequest";
const std::string kEject = "tavo.varevo.EjectVirtualCardRequest";

DirectoryCertStore userStore() { return DirectoryCertStore(DirectoryCertStore::currentUserFolder()); }

// A short-lived certificate of the service, as the signing service issues it.
CertBuilder serviceCert(int kind = 1) {
    return CertBuilder().validFor(std::chrono::hours(24)).policies({servicePolicyOid(kind)});
}

template <class Exception>
void expectFailure(const std::function<void()>& call, const char* text) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), text);
        EXPECT_EQ(e.detailCode(), 0);
    }
}

TEST(CertStoreTest, FindsTheSameEntryByIssuerAndSerial) {
    const CertChain chain = makeChain(serviceCert().certSerial(7));
    EXPECT_FALSE(isCertificateInStore(chain.leaf.der()));
    userStore().addCertificate(chain.leaf.der());
    EXPECT_TRUE(isCertificateInStore(chain.leaf.der()));

    // Another certificate from the same issuer with the same serial is the same entry; another serial is not.
    const auto sameEntry = CertBuilder().commonName("Renewed").certSerial(7).issuedBy(chain.subCa).build();
    const auto otherSerial = CertBuilder().certSerial(8).issuedBy(chain.subCa).build();
    EXPECT_TRUE(isCertificateInStore(sameEntry.der()));
    EXPECT_FALSE(isCertificateInStore(otherSerial.der()));
}

TEST(CertStoreTest, DeletesOnlyTheMatchingEntry) {
    const CertChain chain = makeChain(serviceCert());
    const auto other = serviceCert().issuedBy(chain.subCa).build();
    auto store = userStore();
    store.addCertificate(chain.leaf.der());
    store.addCertificate(other.der());

    EXPECT_NO_THROW(deleteCertificateFromStore(CertBuilder().build().der()));  // not in the store
    EXPECT_EQ(store.listCertificates().size(), 2u);
    deleteCertificateFromStore(chain.leaf.der());
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{other.der()});
}

TEST(CertStoreTest, MalformedCertificateCannotBeLookedUpOrDeleted) {
    for (const char* der : {"not a certificate", ""}) {
        expectFailure<InternalErrorException>([&] { isCertificateInStore(der); },
                                              "Couldn't create certificate context");
        expectFailure<InternalErrorException>([&] { deleteCertificateFromStore(der); },
                                              "Couldn't create certificate context");
    }
}

TEST(CertStoreTest, StoreThatCannotBeOpenedFailsEveryHelper) {
    const auto folder = DirectoryCertStore::currentUserFolder();
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file where the store's folder belongs";
    const std::string der = CertBuilder().build().der();
    const char* text = "Couldn't open the certificate store";
    expectFailure<InternalErrorException>([&] { isCertificateInStore(der); }, text);
    expectFailure<InternalErrorException>([&] { deleteCertificateFromStore(der); }, text);
    expectFailure<InternalErrorException>([] { deleteAllCertificatesFromStore(); }, text);
    expectFailure<InternalErrorException>([&] { installSigningCertificate(der, "", "", false); }, text);
}

TEST(CertStoreTest, DeleteAllRemovesOnlyTheServicesShortLivedCertificates) {
    const CertChain chain = makeChain(serviceCert(1));
    const auto kind2 = serviceCert(2).issuedBy(chain.subCa).build();
    const auto justUnderSevenDays =
        serviceCert().validFor(std::chrono::days(7) - std::chrono::seconds(1)).issuedBy(chain.subCa).build();
    const std::vector<std::string> kept = {
        serviceCert().validFor(std::chrono::days(7)).issuedBy(chain.subCa).build().der(),
        serviceCert().validFor(std::chrono::days(30)).issuedBy(chain.subCa).build().der(),
        serviceCert().without(NID_serialNumber).issuedBy(chain.subCa).build().der(),
        CertBuilder().validFor(std::chrono::hours(1)).issuedBy(chain.subCa).build().der(),
        CertBuilder().policies({"1.3.6.1.4.1.99999.1"}).issuedBy(chain.subCa).build().der(),
        chain.subCa.der(),
        chain.root.der(),
    };
    auto store = userStore();
    for (const std::string& der : kept) {
        store.addCertificate(der);
    }
    store.addCertificate(chain.leaf.der());
    store.addCertificate(kind2.der());
    store.addCertificate(justUnderSevenDays.der());
    std::ofstream(store.folder() / "0000-undecodable.der") << "garbage";

    deleteAllCertificatesFromStore();

    auto left = store.listCertificates();
    auto expected = kept;
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(std::filesystem::exists(store.folder() / "0000-undecodable.der"));
}

// The store may hold two certificates of one issuer and serial (written by another program): the
// user's own stays, whichever of the two is listed first.
TEST(CertStoreTest, DeleteAllRemovesTheShortLivedOneOfTwoWithTheSameIssuerAndSerial) {
    const CertChain chain = makeChain(serviceCert().certSerial(42));
    const std::string own = serviceCert().validFor(std::chrono::days(30)).certSerial(42).issuedBy(chain.subCa).build().der();
    const std::string shortLived = chain.leaf.der();
    for (const bool ownFirst : {true, false}) {
        SCOPED_TRACE(ownFirst ? "own certificate listed first" : "short-lived certificate listed first");
        auto store = userStore();
        std::ofstream(store.folder() / (ownFirst ? "a.der" : "b.der"), std::ios::binary) << own;
        std::ofstream(store.folder() / (ownFirst ? "b.der" : "a.der"), std::ios::binary) << shortLived;

        deleteAllCertificatesFromStore();

        const auto left = store.listCertificates();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0] == own) << "the user's own certificate was deleted";
        std::filesystem::remove_all(store.folder());
    }
}

// Installation against the stand-in virtual reader and the real store; the log is read from the
// debugger output, which carries every message.
class CertInstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        logged().clear();
        tavo::platform::setDebugOutputHook([](std::string_view text) {
            std::lock_guard lock(logMutex());
            logged() += text;
        });
    }
    void TearDown() override { tavo::platform::setDebugOutputHook(nullptr); }

    static std::mutex& logMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::string& logged() {
        static std::string text;
        return text;
    }
    std::string log() const {
        std::lock_guard lock(logMutex());
        return logged();
    }

    void install(bool isDiw = false) {
        installSigningCertificate(chain.leaf.der(), chain.subCa.der(), chain.root.der(), isDiw, wait);
    }

    void expectInsert(const VirtualReaderRequest& request, bool isDiw) const {
        EXPECT_EQ(request.type, kInsert);
        EXPECT_EQ(request.cardCert, chain.leaf.der());
        EXPECT_EQ(request.subCaCert, chain.subCa.der());
        EXPECT_EQ(request.rootCaCert, chain.root.der());
        EXPECT_EQ(request.isDiw, isDiw);
    }

    void expectEject(const VirtualReaderRequest& request) const {
        EXPECT_EQ(request.type, kEject);
        EXPECT_EQ(request.cardCert, chain.leaf.der());
    }

    // How many times the wait checked the store, by its success or time-out line.
    int checksLogged() const {
        const std::string text = log();
        for (const char* line : {"Certificate propagated successfully after ", "Certificate propagation timeout after "}) {
            if (const auto at = text.find(line); at != std::string::npos) {
                return std::stoi(text.substr(at + std::strlen(line)));
            }
        }
        return 0;
    }

    VirtualReaderService reader;
    CertChain chain = makeChain(serviceCert(2));
    StoreWait wait{60s};  // far longer than any wait here should take
};

TEST_F(CertInstallationTest, AlreadyInStoreOnlyInsertsAgain) {
    userStore().addCertificate(chain.leaf.der());
    install(true);

    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectInsert(requests[0], true);
    EXPECT_THAT(log(), HasSubstr("Installing signing certificate in Windows certificate store...\n"));
    EXPECT_THAT(log(), HasSubstr("Certificate already in the store; vcard inserted\n"));
    EXPECT_THAT(log(), Not(HasSubstr("Waiting for certificate")));
}

// Whether that thread of this process sleeps in poll(2) now.
bool blockedInPoll(pid_t thread) {
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return static_cast<bool>(call >> number) && (number == SYS_poll || number == SYS_ppoll);
}

TEST_F(CertInstallationTest, EjectsInsertsAndTheStoresChangeEndsTheWait) {
    reader.neverPublish();
    const pid_t installing = static_cast<pid_t>(::syscall(SYS_gettid));
    std::thread publisher([this, installing] {
        // Published once the wait has checked the store and sleeps on its changes: only the store's
        // change can end it before its minute.
        eventually(
            [&] { return log().find("Waiting for certificate") != std::string::npos && blockedInPoll(installing); },
            30s);
        userStore().addCertificate(chain.leaf.der());
    });
    const auto start = std::chrono::steady_clock::now();
    install();
    publisher.join();

    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 2u);
    expectEject(requests[0]);
    expectInsert(requests[1], false);
    EXPECT_THAT(log(), HasSubstr("Virtual card inserted successfully\n"));
    EXPECT_THAT(log(), HasSubstr("Waiting for certificate to become available in Windows store...\n"));
    EXPECT_THAT(log(), HasSubstr("Certificate propagated successfully after "));
    EXPECT_GE(checksLogged(), 2);
}

TEST_F(CertInstallationTest, PublishedByTheReaderAfterADelay) {
    reader.publishAfter(40ms);
    const auto start = std::chrono::steady_clock::now();
    install();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(isCertificateInStore(chain.leaf.der()));
    EXPECT_THAT(log(), HasSubstr("Certificate propagated successfully after "));
}

// Nothing changes in the store: one check, then the whole limit without another look.
TEST_F(CertInstallationTest, AQuietStoreIsCheckedOnceAndTheWaitEndsAtItsLimit) {
    reader.neverPublish();
    wait = StoreWait{200ms};
    const auto start = std::chrono::steady_clock::now();
    expectFailure<InternalErrorException>([this] { install(); }, "Timeout; the certificate was not propagated");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_THAT(log(), HasSubstr("Certificate propagation timeout after 1 attempts\n"));
    // The card stays inserted: nothing was sent after the insert.
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().type, kInsert);
}

struct RefusalCase {
    const char* name;
    std::vector<VirtualReaderReply> script;  // replies to the first requests; then the default reply
    int32_t defaultStatus;
    bool noSlots;                   // NoAvailableSlotsException, else "The virtual reader returned error"
    std::vector<std::string> sent;  // request types the reader received
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CertInstallationRefusalTest : public CertInstallationTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CertInstallationRefusalTest, ReaderErrorPropagatesWithoutWaiting) {
    const RefusalCase& c = GetParam();
    for (const VirtualReaderReply& reply : c.script) {
        reader.scriptReplies({reply});
    }
    reader.setDefaultReply(VirtualReaderReply::withStatus(c.defaultStatus));
    if (c.noSlots) {
        expectFailure<NoAvailableSlotsException>([this] { install(); }, "No slots available");
    } else {
        expectFailure<InternalErrorException>([this] { install(); }, "The virtual reader returned error");
    }
    std::vector<std::string> sent;
    for (const auto& request : reader.requests()) {
        sent.push_back(request.type);
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_THAT(log(), Not(HasSubstr("Waiting for certificate")));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CertInstallationRefusalTest,
    ::testing::Values(
        // The reader asks again on a fresh connection up to three times in all.
        RefusalCase{"InsertNoSlots", {VirtualReaderReply::withStatus(0)}, 7, true, {kEject, kInsert, kInsert, kInsert}},
        RefusalCase{
            "InsertInternalError", {VirtualReaderReply::withStatus(0)}, 3, false, {kEject, kInsert, kInsert, kInsert}},
        RefusalCase{"EjectInternalError", {}, 3, false, {kEject, kEject, kEject}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
