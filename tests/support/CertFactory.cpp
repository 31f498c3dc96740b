/*
 * Generates keys and X.509 certificates for tests with OpenSSL, and reads and writes them as PEM
 * and DER. TestKey holds its EVP_PKEY through a shared_ptr, so copies of a key and the
 * certificates built with it share one key object. CertBuilder only records settings; build() then
 * fills the fields, the issuer name and the extensions, and signs last, with the issuer's key or,
 * when self-signed, with its own. makeChain builds root, sub-CA and leaf in that order, because
 * each issuer must exist before the certificate it signs. Every failed OpenSSL call becomes a
 * std::runtime_error through check.
 */
#include "tests/support/CertFactory.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <stdexcept>

namespace tavo::test {
namespace {

// A stateless deleter that names its OpenSSL free function in the type, so each alias below frees
// with the matching call.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using PoliciesPtr = std::unique_ptr<CERTIFICATEPOLICIES, Deleter<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// Throws rather than returning a status, so a builder chain or a test stops at the first failing
// OpenSSL call; the message names the step.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("certificate factory: ") + what);
    }
}

// One-shot key generation per type: RSA takes its bit count as a size_t argument and EC takes a
// curve name. Null on failure or on an enum value outside the switch; the TestKey constructor
// turns that into an exception.
EVP_PKEY* generate(KeyType type) {
    switch (type) {
        case KeyType::Rsa2048:
            return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        case KeyType::P256:
            return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        case KeyType::P384:
            return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
        case KeyType::P521:
            return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
        case KeyType::Ed25519:
            return EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    }
    return nullptr;
}

// The memory BIO's bytes are not NUL-terminated, so the returned size bounds the copy.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

// Two-pass i2d encoding: with a null output the call returns the length, and the second call
// writes that many bytes and advances out. If the first call returns n, the string gets n bytes,
// and the second call must also return n.
template <class T>
std::string toDer(int (*encode)(T*, unsigned char**), T* object, const char* what) {
    const int size = encode(object, nullptr);
    check(size > 0, what);
    std::string der(static_cast<size_t>(size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    check(encode(object, &out) == size, what);
    return der;
}

// The value is OpenSSL configuration text such as "critical,CA:TRUE"; ctx supplies the
// certificates that "hash" and "keyid" read. X509_add_ext adds a copy, so the local extension is
// freed on return.
void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// One POLICYINFO per dotted OID, without qualifiers. The policyid that POLICYINFO_new allocates is
// freed before it is replaced. The flag 1 makes OBJ_txt2obj accept numeric form only. An info that
// was never pushed is freed here, because the stack frees only its elements.
void addPolicies(X509* cert, const std::vector<std::string>& oids) {
    PoliciesPtr policies(sk_POLICYINFO_new_null());
    check(policies != nullptr, "policies");
    for (const std::string& oid : oids) {
        POLICYINFO* info = POLICYINFO_new();
        check(info != nullptr, "policy");
        ASN1_OBJECT_free(info->policyid);
        info->policyid = OBJ_txt2obj(oid.c_str(), 1);
        if (info->policyid == nullptr || sk_POLICYINFO_push(policies.get(), info) == 0) {
            POLICYINFO_free(info);
            check(false, "policy identifier");
        }
    }
    // Encodes the stack into a non-critical extension; the stack itself is freed on return.
    check(X509_add1_ext_i2d(cert, NID_certificate_policies, policies.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "policies extension");
}

// An explicit serial is used as given. Otherwise the serial is 127 random bits with the top bit
// set, so it is always positive and fits 16 DER bytes.
void setSerial(X509* cert, const std::optional<uint64_t>& serial) {
    ASN1_INTEGER* target = X509_get_serialNumber(cert);
    if (serial) {
        check(ASN1_INTEGER_set_uint64(target, *serial) == 1, "serial");
        return;
    }
    BnPtr random(BN_new());
    check(random != nullptr && BN_rand(random.get(), 127, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(random.get(), target) != nullptr, "serial");
}

}  // namespace

// A null key from generate throws here.
TestKey::TestKey(KeyType type) : key_(generate(type), EVP_PKEY_free) { check(key_ != nullptr, "key generation"); }

// No password callback, so only unencrypted keys are read.
TestKey TestKey::fromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    check(bio != nullptr, "private key PEM");
    std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    check(key != nullptr, "private key PEM");
    return TestKey(std::move(key));
}

// Written without a cipher, so fromPem can read it back.
std::string TestKey::privatePem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_PrivateKey(bio.get(), get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "private key PEM");
    return bioText(bio.get());
}

std::string TestKey::privateDer() const {
    Pkcs8Ptr info(EVP_PKEY2PKCS8(get()));
    check(info != nullptr, "private key DER");
    return toDer<const PKCS8_PRIV_KEY_INFO>(i2d_PKCS8_PRIV_KEY_INFO, info.get(), "private key DER");
}

std::string TestKey::publicDer() const { return toDer<const EVP_PKEY>(i2d_PUBKEY, get(), "public key DER"); }

// The DER is encoded once, here, so the X509 must be complete before it is wrapped; later changes
// to it would not reach der_.
TestCert::TestCert(std::shared_ptr<X509> cert, TestKey key)
    : cert_(std::move(cert)), key_(std::move(key)), der_(toDer<const X509>(i2d_X509, cert_.get(), "certificate DER")) {}

// The key check guarantees that a TestCert read back carries the private half of its certificate's
// public key.
TestCert TestCert::fromPem(const std::string& pem, const TestKey& key) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    check(bio != nullptr, "certificate PEM");
    std::shared_ptr<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    check(cert != nullptr, "certificate PEM");
    check(X509_check_private_key(cert.get(), key.get()) == 1, "the key is not the certificate's");
    return TestCert(std::move(cert), key);
}

std::string TestCert::pem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_X509(bio.get(), x509()) == 1, "certificate PEM");
    return bioText(bio.get());
}

// The defaults go through the setters, so the subject starts as CN followed by serialNumber.
CertBuilder::CertBuilder() : key_(KeyType::P256) {
    commonName("Test Holder");
    serialNumber("90010112345");
    validFor(std::chrono::days(1));
}

CertBuilder& CertBuilder::key(KeyType type) { return key(TestKey(type)); }

CertBuilder& CertBuilder::key(const TestKey& key) {
    key_ = key;
    return *this;
}

CertBuilder& CertBuilder::commonName(const std::string& text) { return subjectEntry(NID_commonName, text); }
CertBuilder& CertBuilder::givenName(const std::string& text) { return subjectEntry(NID_givenName, text); }
CertBuilder& CertBuilder::surname(const std::string& text) { return subjectEntry(NID_surname, text); }

// Stored as PrintableString rather than the UTF8String default.
CertBuilder& CertBuilder::serialNumber(const std::string& text) {
    return subjectEntry(NID_serialNumber, text, V_ASN1_PRINTABLESTRING);
}

// A replaced entry keeps its place: setting CN, then serialNumber, then CN again leaves CN first.
CertBuilder& CertBuilder::subjectEntry(int nid, const std::string& bytes, int asn1Type) {
    auto found = std::find_if(subject_.begin(), subject_.end(), [nid](const Entry& e) { return e.nid == nid; });
    if (found != subject_.end()) {
        *found = Entry{nid, bytes, asn1Type};
    } else {
        subject_.push_back(Entry{nid, bytes, asn1Type});
    }
    return *this;
}

// Removes every entry with that nid; makeChain uses it to drop the default serialNumber from CA
// subjects.
CertBuilder& CertBuilder::without(int nid) {
    std::erase_if(subject_, [nid](const Entry& e) { return e.nid == nid; });
    return *this;
}

CertBuilder& CertBuilder::validity(int64_t notBefore, int64_t notAfter) {
    notBefore_ = notBefore;
    notAfter_ = notAfter;
    return *this;
}

// With now = 10000 and one day, the validity is 6400 to 92800.
CertBuilder& CertBuilder::validFor(std::chrono::seconds duration) {
    const int64_t start = nowSeconds() - 3600;
    return validity(start, start + duration.count());
}

CertBuilder& CertBuilder::policies(std::vector<std::string> dottedOids) {
    policies_ = std::move(dottedOids);
    return *this;
}

CertBuilder& CertBuilder::certSerial(uint64_t serial) {
    serial_ = serial;
    return *this;
}

CertBuilder& CertBuilder::certificateAuthority() {
    ca_ = true;
    return *this;
}

CertBuilder& CertBuilder::issuedBy(const TestCert& issuer) {
    issuer_ = issuer;
    return *this;
}

CertBuilder& CertBuilder::subjectAltNames(const std::string& names) {
    altNames_ = names;
    return *this;
}

// Const and repeatable: each call without certSerial draws a new random serial but reuses key_.
TestCert CertBuilder::build() const {
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    check(cert != nullptr && X509_set_version(cert.get(), X509_VERSION_3) == 1, "certificate");
    setSerial(cert.get(), serial_);

    X509_NAME* subject = X509_get_subject_name(cert.get());
    for (const Entry& e : subject_) {
        check(X509_NAME_add_entry_by_NID(subject, e.nid, e.type, reinterpret_cast<const unsigned char*>(e.bytes.data()),
                                         static_cast<int>(e.bytes.size()), -1, 0) == 1,
              "subject entry");
    }
    // With no issuer the certificate names itself, so the subject entries must already be added.
    X509* issuerCert = issuer_ ? issuer_->x509() : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert)) == 1, "issuer name");
    check(ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(notBefore_)) != nullptr, "notBefore");
    check(ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(notAfter_)) != nullptr, "notAfter");
    check(X509_set_pubkey(cert.get(), key_.get()) == 1, "public key");

    // No configuration database; the context names the issuer (itself when self-signed) for the
    // key identifier extensions.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuerCert, cert.get(), nullptr, nullptr, 0);
    addExtension(cert.get(), &ctx, NID_basic_constraints, ca_ ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(cert.get(), &ctx, NID_key_usage,
                 ca_ ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,nonRepudiation");
    // "hash" is derived from the subject public key, which X509_set_pubkey has already set.
    addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    if (issuer_) {
        // "keyid:always" needs the issuer's subject key identifier, which every certificate from
        // this builder carries.
        addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    }
    if (!altNames_.empty()) {
        addExtension(cert.get(), &ctx, NID_subject_alt_name, altNames_.c_str());
    }
    if (!policies_.empty()) {
        addPolicies(cert.get(), policies_);
    }

    // Ed25519 signs without a separate digest, so the digest is null; other key types sign with
    // SHA-256.
    EVP_PKEY* signer = issuer_ ? issuer_->key().get() : key_.get();
    const EVP_MD* digest = EVP_PKEY_get_id(signer) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    check(X509_sign(cert.get(), signer, digest) > 0, "signature");
    // The result carries the builder's key, not the signer's.
    return TestCert(std::move(cert), key_);
}

// Root and sub-CA get fresh P-256 keys on each call; leaf is a copy, so issuedBy does not change
// the caller's builder.
CertChain makeChain(CertBuilder leaf) {
    TestCert root = CertBuilder()
                        .commonName("Tavo Test Root CA")
                        .without(NID_serialNumber)
                        .certificateAuthority()
                        .validFor(std::chrono::days(3650))
                        .build();
    TestCert subCa = CertBuilder()
                         .commonName("Tavo Test Signing CA")
                         .without(NID_serialNumber)
                         .certificateAuthority()
                         .validFor(std::chrono::days(1825))
                         .issuedBy(root)
                         .build();
    TestCert cert = leaf.issuedBy(subCa).build();
    return CertChain{root, subCa, cert};
}

// System clock, truncated to whole seconds.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace tavo::test
