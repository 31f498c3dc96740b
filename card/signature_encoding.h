#pragma once

#include <string>
#include <string_view>

// The DER DigestInfo of a raw SHA-1, SHA-256, SHA-384 or SHA-512 digest (told apart by its length), as
// an RSA PKCS#1 v1.5 signature wraps it; empty (logged) for any other length.
std::string makeDigestInfo(std::string_view hash);

// The content of a positive, minimally encoded DER INTEGER holding the big-endian bytes.
std::string toDerIntegerBytes(std::string_view bytes);

// The DER ECDSA-Sig-Value (SEQUENCE of r and s) of a token's raw r || s signature; empty when the raw
// signature is empty or of odd length.
std::string ecdsaRawToDer(std::string_view raw);
