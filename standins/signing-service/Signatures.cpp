#include "standins/signing-service/Signatures.h"

#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <stdexcept>

namespace tavo::standin {
namespace {

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

// d2i_X509 gives null for DER it cannot decode, and every caller checks for that. Bytes left after
// the certificate are not checked.
X509Ptr decode(std::string_view der) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
}

// Only the first entry with that NID is read. A missing entry and a failed UTF-8 conversion both
// give the empty text, the same as an entry that is empty.
std::string nameEntry(X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the buffer itself; it is copied into the std::string and then
    // freed with OPENSSL_free.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// The digest a hash of this length comes from; RSA signs its DigestInfo.
const EVP_MD* digestOfLength(std::size_t length) {
    // These are the output sizes of SHA-1, SHA-256, SHA-384 and SHA-512. A hash of any other
    // length, such as 28 bytes, gets null, and digestContext then refuses it for RSA.
    switch (length) {
        case 20:
            return EVP_sha1();
        case 32:
            return EVP_sha256();
        case 48:
            return EVP_sha384();
        case 64:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

// A context for signing or verifying a raw digest with the key: RSA with PKCS#1 v1.5 padding over the
// DigestInfo, EC as plain ECDSA. Null for other keys and for RSA with a digest of no known length.
ContextPtr digestContext(EVP_PKEY* key, std::size_t hashLength, int (*init)(EVP_PKEY_CTX*)) {
    // `init` is EVP_PKEY_sign_init or EVP_PKEY_verify_init, so one setup serves both directions.
    ContextPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (context == nullptr || init(context.get()) != 1) {
        return nullptr;
    }
    // For RSA, setting the signature digest makes OpenSSL wrap the hash in its DigestInfo before
    // the PKCS#1 v1.5 padding. The hash length must therefore match one of the digests above.
    if (EVP_PKEY_is_a(key, "RSA")) {
        const EVP_MD* digest = digestOfLength(hashLength);
        if (digest == nullptr || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
            EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1) {
            return nullptr;
        }
    } else if (!EVP_PKEY_is_a(key, "EC")) {
        return nullptr;
    }
    return context;
}

}  // namespace

std::optional<Holder> holderOf(std::string_view certificateDer) {
    const X509Ptr cert = decode(certificateDer);
    if (cert == nullptr) {
        return std::nullopt;
    }
    X509_NAME* subject = X509_get_subject_name(cert.get());
    Holder holder{nameEntry(subject, NID_serialNumber), nameEntry(subject, NID_givenName),
                  nameEntry(subject, NID_surname)};
    // Without a serialNumber there is no holder identity, so the certificate is refused even when
    // it carries names.
    if (holder.id.empty()) {
        return std::nullopt;
    }
    // Both names are replaced from the common name when either one is missing. For example, "Wanda
    // Wallet (Authentication)" loses its marker and splits at the last blank into "Wanda" and
    // "Wallet". A common name with no blank goes wholly into firstName and leaves lastName empty.
    if (holder.firstName.empty() || holder.lastName.empty()) {
        std::string common = nameEntry(subject, NID_commonName);
        if (const auto marker = common.find(" (Authentication)"); marker != std::string::npos) {
            common.erase(marker);
        }
        const auto blank = common.rfind(' ');
        holder.firstName = blank == std::string::npos ? common : common.substr(0, blank);
        holder.lastName = blank == std::string::npos ? std::string() : common.substr(blank + 1);
    }
    return holder;
}

bool chainsTo(std::string_view certificateDer, X509* trustAnchor) {
    const X509Ptr cert = decode(certificateDer);
    const std::unique_ptr<X509_STORE, StoreFree> trusted(X509_STORE_new());
    const std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
    // The && chain stops at the first null or failed step, so nothing later uses a missing object.
    // No untrusted chain is given, so only certificates issued directly by the anchor verify,
    // checked against the current time.
    return cert && trusted && context && X509_STORE_add_cert(trusted.get(), trustAnchor) == 1 &&
           X509_STORE_CTX_init(context.get(), trusted.get(), cert.get(), nullptr) == 1 &&
           X509_verify_cert(context.get()) == 1;
}

bool verifyHashSignature(std::string_view certificateDer, std::string_view hash, std::string_view signature) {
    const X509Ptr cert = decode(certificateDer);
    // Empty inputs are rejected before any key work.
    if (cert == nullptr || hash.empty() || signature.empty()) {
        return false;
    }
    // X509_get_pubkey returns a key the caller must free, hence KeyFree.
    std::unique_ptr<EVP_PKEY, KeyFree> key(X509_get_pubkey(cert.get()));
    if (key == nullptr) {
        return false;
    }
    const ContextPtr context = digestContext(key.get(), hash.size(), EVP_PKEY_verify_init);
    // EVP_PKEY_verify returns 1 only for a valid signature; both 0 (mismatch) and negative values
    // (errors) give false.
    return context != nullptr &&
           EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                           reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1;
}

std::string signHash(EVP_PKEY* key, std::string_view hash) {
    const ContextPtr context = digestContext(key, hash.size(), EVP_PKEY_sign_init);
    const auto* data = reinterpret_cast<const unsigned char*>(hash.data());
    std::size_t length = 0;
    // The first call passes no output buffer and only reports the largest signature length.
    if (context == nullptr || EVP_PKEY_sign(context.get(), nullptr, &length, data, hash.size()) != 1) {
        throw std::runtime_error("signing service: cannot sign with this key");
    }
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data, hash.size()) !=
        1) {
        throw std::runtime_error("signing service: signing failed");
    }
    // The second call writes the real length into `length`. A DER ECDSA signature can be shorter
    // than the maximum, hence the resize.
    signature.resize(length);
    return signature;
}

std::string sha256(std::string_view bytes) {
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // A failure to get random bytes throws rather than returning the zero-filled buffer.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("signing service: no random bytes");
    }
    return bytes;
}

}  // namespace tavo::standin
