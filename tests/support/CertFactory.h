#pragma once

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo::test {

enum class KeyType { Rsa2048, P256, P384, P521, Ed25519 };

// A freshly generated private key, shared by the certificates made with it.
class TestKey {
public:
    explicit TestKey(KeyType type);
    // A key read back from privatePem(); throws std::runtime_error when it is none.
    static TestKey fromPem(const std::string& pem);

    EVP_PKEY* get() const { return key_.get(); }
    std::string privatePem() const;  // PKCS#8
    std::string privateDer() const;  // PKCS#8
    std::string publicDer() const;   // SubjectPublicKeyInfo

private:
    explicit TestKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

// A certificate made by CertBuilder, with its private key.
class TestCert {
public:
    // A certificate read back from pem(), with its key; throws std::runtime_error when it is none.
    static TestCert fromPem(const std::string& pem, const TestKey& key);

    const std::string& der() const { return der_; }
    std::string pem() const;
    X509* x509() const { return cert_.get(); }
    const TestKey& key() const { return key_; }

private:
    friend class CertBuilder;
    TestCert(std::shared_ptr<X509> cert, TestKey key);

    std::shared_ptr<X509> cert_;
    TestKey key_;
    std::string der_;
};

// Builds one certificate. Defaults: a new P-256 key, subject CN "Test Holder" and serialNumber
// "90010112345", valid from an hour ago for one day, a random certificate serial, self-signed, no
// policies. Times are seconds since the epoch (UTC).
//
//   auto chain = makeChain();
//   TestCert cert = CertBuilder().commonName("Ann Smith (Authentication)").givenName("Ann").surname("Smith")
//                       .key(KeyType::P384).validFor(std::chrono::days(6)).policies({oid}).issuedBy(chain.subCa)
//                       .build();
class CertBuilder {
public:
    CertBuilder();

    CertBuilder& key(KeyType type);
    CertBuilder& key(const TestKey& key);

    // Subject attributes, kept in the order first set; setting one again replaces its value.
    CertBuilder& commonName(const std::string& text);
    CertBuilder& givenName(const std::string& text);
    CertBuilder& surname(const std::string& text);
    CertBuilder& serialNumber(const std::string& text);
    // Raw bytes stored as the given ASN.1 string type unchecked (e.g. V_ASN1_BMPSTRING with UTF-16BE bytes,
    // or V_ASN1_UTF8STRING with bytes that are not UTF-8).
    CertBuilder& subjectEntry(int nid, const std::string& bytes, int asn1Type = V_ASN1_UTF8STRING);
    CertBuilder& without(int nid);

    CertBuilder& validity(int64_t notBefore, int64_t notAfter);
    // From an hour ago (whole seconds) for the given time.
    CertBuilder& validFor(std::chrono::seconds duration);
    CertBuilder& policies(std::vector<std::string> dottedOids);
    CertBuilder& certSerial(uint64_t serial);
    // Basic constraints CA:TRUE and the key usages of a CA.
    CertBuilder& certificateAuthority();
    CertBuilder& issuedBy(const TestCert& issuer);
    // Subject alternative names in OpenSSL's configuration form, e.g. "IP:127.0.0.1,DNS:localhost".
    CertBuilder& subjectAltNames(const std::string& names);

    TestCert build() const;

private:
    struct Entry {
        int nid;
        std::string bytes;
        int type;
    };

    TestKey key_;
    std::vector<Entry> subject_;
    int64_t notBefore_;
    int64_t notAfter_;
    std::vector<std::string> policies_;
    std::optional<uint64_t> serial_;
    bool ca_ = false;
    std::optional<TestCert> issuer_;
    std::string altNames_;
};

// A root CA, a sub-CA it issued and a leaf the sub-CA issued.
struct CertChain {
    TestCert root;
    TestCert subCa;
    TestCert leaf;
};

// The leaf is `leaf` with the sub-CA as its issuer.
CertChain makeChain(CertBuilder leaf = CertBuilder());

// Seconds since the epoch, now.
int64_t nowSeconds();

}  // namespace tavo::test
