/*
 * Checks the verification code derived from document hashes: an empty list or a lone empty hash
 * gives no code, one hash is encoded directly and several hashes are hashed together first. The
 * parameterised cases pin fixed inputs to fixed codes. The named tests build their expectations
 * from makeVerificationCode and a local SHA-256, so they show how verificationCodeOf and
 * makeVerificationCodeForHashes combine hashes without restating the encoding.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/flows/VerificationCode.h"

namespace {

// Each int becomes one char, so a case can spell raw bytes such as {1, 2, 3}, including a zero
// byte that a plain string literal would end at.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// One-shot OpenSSL digest into a buffer sized for SHA-256's 32 bytes; the written length is not
// used.
std::string sha256(const std::string& data) {
    std::string digest(32, '\0');
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(),
               nullptr);
    return digest;
}

struct CodeCase {
    const char* name;
    std::vector<std::string> hashes;
    std::string code;
};
// gtest prints this name for a failing case instead of the raw hash bytes.
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.name; }

class CodeOfDocuments : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeOfDocuments, IsTheExpectedCode) {
    std::vector<SignHashData> documents;
    for (const std::string& hash : GetParam().hashes) {
        // Labels differ per document but play no part in the code; LabelsDoNotMatter checks that.
        documents.push_back({hash, "label of " + std::to_string(documents.size())});
    }
    EXPECT_EQ(verificationCodeOf(documents), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, CodeOfDocuments,
    ::testing::Values(CodeCase{"no_documents", {}, ""}, CodeCase{"empty_hash", {""}, ""},
                      CodeCase{"zero_hash", {std::string(32, '\0')}, "0000-0000"},
                      CodeCase{"counting_bytes", {bytes({1, 2, 3, 4, 5, 6, 7})}, "0410-6105"},
                      CodeCase{"all_ones", {std::string(32, '\xFF')}, "ZZZZ-ZZZZ"},
                      CodeCase{"short_hash_zero_extended", {bytes({0x12, 0x34})}, "28T0-0000"},
                      CodeCase{"two_hashes", {std::string(32, '\0'), std::string(32, '\1')}, "BJ2S-AQVG"},
                      CodeCase{"two_hashes_reversed", {std::string(32, '\1'), std::string(32, '\0')}, "BJ2S-AQVG"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerificationCode, OneDocumentIsNotHashedAgain) {
    const std::string hash = sha256("document");
    // For this digest the code from its first five bytes equals the code from all 32, and the next
    // line shows a single document's hash is encoded as it is, not hashed again.
    EXPECT_EQ(makeVerificationCode(hash), makeVerificationCode(hash.substr(0, 5)));
    EXPECT_EQ(verificationCodeOf({{hash, "a"}}), makeVerificationCode(hash));
}

TEST(VerificationCode, HashesSortAsUnsignedBytes) {
    // 0x7F < 0x80 unsigned; a signed-char sort would put the 0x80 hash first.
    const std::string low(32, '\x7F');
    const std::string high(32, '\x80');
    // Expected code: SHA-256 over the hashes concatenated in unsigned byte order, the 0x7F hash
    // before the 0x80 hash.
    const std::string expected = makeVerificationCode(sha256(low + high));
    EXPECT_EQ(makeVerificationCodeForHashes({{high, "h"}, {low, "l"}}), expected);
    EXPECT_EQ(makeVerificationCodeForHashes({{low, "l"}, {high, "h"}}), expected);
    // The opposite order gives another code, so the two assertions above really tell the orders
    // apart.
    EXPECT_NE(makeVerificationCode(sha256(high + low)), expected);
}

TEST(VerificationCode, PrefixSortsFirstAndDuplicatesStay) {
    const std::string longer = bytes({1, 2, 3});
    const std::string prefix = bytes({1, 2});
    // {1, 2} is a prefix of {1, 2, 3} and sorts first, so the concatenation is prefix + longer.
    EXPECT_EQ(makeVerificationCodeForHashes({{longer, ""}, {prefix, ""}}),
              makeVerificationCode(sha256(prefix + longer)));
    const std::string hash(32, '\x42');
    // Both equal hashes are hashed in; the next line shows that dropping one gives a different
    // code.
    EXPECT_EQ(makeVerificationCodeForHashes({{hash, ""}, {hash, ""}}), makeVerificationCode(sha256(hash + hash)));
    EXPECT_NE(makeVerificationCodeForHashes({{hash, ""}, {hash, ""}}), makeVerificationCode(sha256(hash)));
}

TEST(VerificationCode, LabelsDoNotMatter) {
    const std::string a(32, '\x10');
    const std::string b(32, '\x20');
    EXPECT_EQ(makeVerificationCodeForHashes({{a, "one"}, {b, "two"}}), makeVerificationCodeForHashes({{a, "x"}, {b, "y"}}));
}

}  // namespace
