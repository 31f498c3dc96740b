// The certificate factory that the other tests build on: what it makes must be what it was asked for.
#include "tests/support/CertFactory.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EidCa.h"
#include "tests/support/TestHome.h"

namespace {

using tavo::test::CertBuilder;
using tavo::test::KeyType;
using tavo::test::makeChain;
using tavo::test::TestCert;

std::string entry(X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) {
        return "<none>";
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<size_t>(ASN1_STRING_length(data)));
}

struct KeyCase {
    KeyType type;
    int baseId;
    int bits;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << OBJ_nid2sn(c.baseId) << '/' << c.bits; }

class CertFactoryKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Every key type signs a chain that OpenSSL verifies, and the private key matches the certificate.
TEST_P(CertFactoryKeyTest, ChainVerifiesAndKeyMatches) {
    const KeyCase& c = GetParam();
    tavo::test::TestKey key(c.type);
    const auto chain = makeChain(CertBuilder().key(key));
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), c.baseId);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), c.bits);
    EXPECT_EQ(X509_check_private_key(chain.leaf.x509(), chain.leaf.key().get()), 1);

    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    X509_STORE_add_cert(store.get(), chain.root.x509());
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(sk_X509_new_null(),
                                                                         [](STACK_OF(X509) * s) { sk_X509_free(s); });
    sk_X509_push(untrusted.get(), chain.subCa.x509());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), chain.leaf.x509(), untrusted.get()), 1);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
}

INSTANTIATE_TEST_SUITE_P(Keys, CertFactoryKeyTest,
                         ::testing::Values(KeyCase{KeyType::Rsa2048, EVP_PKEY_RSA, 2048},
                                           KeyCase{KeyType::P256, EVP_PKEY_EC, 256},
                                           KeyCase{KeyType::P384, EVP_PKEY_EC, 384},
                                           KeyCase{KeyType::P521, EVP_PKEY_EC, 521},
                                           KeyCase{KeyType::Ed25519, EVP_PKEY_ED25519, 256}));

TEST(CertFactoryTest, SubjectValidityPoliciesAndSerialAreAsAsked) {
    const TestCert cert = CertBuilder()
                              .commonName("Ann Smith")
                              .givenName("Ann")
                              .surname("Smith")
                              .serialNumber("85073003328")
                              .validity(1000, 2000)
                              .policies({"1.2.3.4", "2.999.1"})
                              .certSerial(42)
                              .build();
    X509_NAME* subject = X509_get_subject_name(cert.x509());
    EXPECT_EQ(entry(subject, NID_commonName), "Ann Smith");
    EXPECT_EQ(entry(subject, NID_givenName), "Ann");
    EXPECT_EQ(entry(subject, NID_surname), "Smith");
    EXPECT_EQ(entry(subject, NID_serialNumber), "85073003328");
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert.x509()), 1000), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert.x509()), 2000), 0);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.x509())), 42);

    std::unique_ptr<CERTIFICATEPOLICIES, decltype(&CERTIFICATEPOLICIES_free)> policies(
        static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(cert.x509(), NID_certificate_policies, nullptr, nullptr)),
        CERTIFICATEPOLICIES_free);
    ASSERT_NE(policies, nullptr);
    ASSERT_EQ(sk_POLICYINFO_num(policies.get()), 2);
    char text[64];
    OBJ_obj2txt(text, sizeof text, sk_POLICYINFO_value(policies.get(), 1)->policyid, 1);
    EXPECT_STREQ(text, "2.999.1");
}

TEST(CertFactoryTest, WithoutDropsAnAttributeAndTheIssuerIsTheSubCa) {
    const auto chain = makeChain(CertBuilder().without(NID_serialNumber));
    EXPECT_EQ(entry(X509_get_subject_name(chain.leaf.x509()), NID_serialNumber), "<none>");
    EXPECT_EQ(entry(X509_get_issuer_name(chain.leaf.x509()), NID_commonName), "Tavo Test Signing CA");
    EXPECT_EQ(entry(X509_get_issuer_name(chain.subCa.x509()), NID_commonName), "Tavo Test Root CA");
}

TEST(CertFactoryTest, BuildsFreshSerialsAndExportsKeys) {
    CertBuilder builder;
    const TestCert a = builder.build();
    const TestCert b = builder.build();
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.x509()), X509_get0_serialNumber(b.x509())), 0);
    EXPECT_NE(a.der(), b.der());
    EXPECT_EQ(a.pem().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(a.key().privatePem().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_FALSE(a.key().privateDer().empty());
    EXPECT_FALSE(a.key().publicDer().empty());
}

// The world's eID CA: made once in the user's data folder and read back the same by every party,
// also when several make it at the same time.
TEST(EidCaTest, IsMadeOnceAndSharedThroughItsFolder) {
    const auto folder = tavo::test::eidCaFolder();
    EXPECT_EQ(folder, tavo::test::testHome() / "home/.local/share/tavo-world/eid-ca");
    std::vector<std::string> made(4);
    std::vector<std::thread> racers;
    for (std::string& der : made) {
        racers.emplace_back([&der] { der = tavo::test::eidCa().der(); });
    }
    for (std::thread& racer : racers) {
        racer.join();
    }
    for (const std::string& der : made) {
        EXPECT_TRUE(der == made[0]);
    }
    EXPECT_EQ(std::filesystem::status(folder / "ca-key.pem").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // What one party issues, another one's copy verifies.
    const TestCert ca = tavo::test::eidCa();
    const TestCert card = CertBuilder().issuedBy(ca).build();
    EXPECT_EQ(X509_verify(card.x509(), X509_get0_pubkey(tavo::test::eidCa().x509())), 1);
    EXPECT_EQ(entry(X509_get_issuer_name(card.x509()), NID_commonName), "Tavo Test National eID CA");

    // A folder that holds no CA is an error, never silently replaced.
    std::filesystem::remove(folder / "ca-key.pem");
    EXPECT_THROW(tavo::test::eidCa(), std::runtime_error);
}

}  // namespace
