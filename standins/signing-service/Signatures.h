#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>

namespace tavo::standin {

// The holder named by a certificate: the subject's serialNumber (the holder identity) and the names.
struct Holder {
    std::string id;
    std::string firstName;
    std::string lastName;
};

// The holder of a DER certificate, or nullopt when it cannot be decoded or names no serialNumber.
// Without a given name and surname, the common name (less " (Authentication)") is split at its last
// blank.
std::optional<Holder> holderOf(std::string_view certificateDer);

// Whether `signature` is a signature of the raw digest `hash` by the key of the DER certificate: RSA
// PKCS#1 v1.5 over the DigestInfo of the digest (SHA-1/256/384/512 by its length), or a DER-encoded
// ECDSA signature.
bool verifyHashSignature(std::string_view certificateDer, std::string_view hash, std::string_view signature);

// Whether the DER certificate chains to the CA certificate `trustAnchor`: issued by it (or by a CA it
// issued, none of which are sent here) and valid now, as X.509 path validation checks it.
bool chainsTo(std::string_view certificateDer, X509* trustAnchor);

// Signs the raw digest with `key` as verifyHashSignature expects; throws std::runtime_error on failure.
std::string signHash(EVP_PKEY* key, std::string_view hash);

// SHA-256 of the bytes.
std::string sha256(std::string_view bytes);

// `count` bytes from OpenSSL's random source.
std::string randomBytes(std::size_t count);

}  // namespace tavo::standin
