/*
 * Turns document hashes into the short check code. One hash uses its own first five bytes; several
 * are first sorted, joined and hashed with SHA-256. The five bytes become eight Crockford Base32
 * symbols, with a hyphen after the fourth.
 */
#include "ui/flows/VerificationCode.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr char kCrockfordAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kCodeBytes = 5;

// 40 bits in eight symbols, most significant first: no padding is ever needed.
std::string crockfordBase32(const std::array<unsigned char, kCodeBytes>& bytes) {
    // Example: bytes 01 02 03 04 05 form a 40-bit number whose 5-bit groups are 0,4,1,0,6,1,0,5,
    // giving "04106105".
    std::uint64_t bits = 0;
    for (const unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
    }
    std::string symbols(8, '0');
    // Filled from the right, taking the lowest five bits each time, so the first symbol holds the
    // top bits.
    for (int i = 7; i >= 0; --i) {
        symbols[static_cast<std::size_t>(i)] = kCrockfordAlphabet[bits & 0x1F];
        bits >>= 5;
    }
    return symbols;
}

std::string sha256(const std::string& data) {
    std::string digest(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(),
                   nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    return digest;
}

}  // namespace

std::string makeVerificationCode(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    std::array<unsigned char, kCodeBytes> head{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kCodeBytes), head.begin());
    std::string code = crockfordBase32(head);
    // Position 4 puts the hyphen after the fourth symbol, as in "0410-6105".
    code.insert(4, 1, '-');
    return code;
}

std::string makeVerificationCodeForHashes(std::vector<SignHashData> documents) {
    std::vector<std::string> hashes;
    hashes.reserve(documents.size());
    for (SignHashData& document : documents) {
        hashes.push_back(std::move(document.hash));
    }
    // std::string compares its chars as unsigned (char_traits<char>::lt), so 0x80..0xFF sort after 0x7F.
    std::sort(hashes.begin(), hashes.end());
    std::string joined;
    for (const std::string& hash : hashes) {
        joined += hash;
    }
    // sha256 throws std::runtime_error if OpenSSL reports a failure, and that error reaches the
    // caller.
    return makeVerificationCode(sha256(joined));
}

std::string verificationCodeOf(const std::vector<SignHashData>& documents) {
    if (documents.empty()) {
        return {};
    }
    if (documents.size() == 1) {
        return makeVerificationCode(documents.front().hash);
    }
    return makeVerificationCodeForHashes(documents);
}
