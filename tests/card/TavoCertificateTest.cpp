/*
 * Checks that TavoCertificate::create decodes DER certificates built by CertBuilder into name,
 * serial number, key size, policy kind and validity fields, or fails with an exact
 * InternalErrorException message. A static table of Case entries drives one parameterized test.
 * Each entry holds a lambda that builds its bytes when the test runs and an Expect whose unset
 * fields go unchecked. Separate tests cover equals and the local-time rendering of notAfter.
 * Helpers build UTF-16 bytes, repeated strings, certificates with policy lists, and a certificate
 * whose key algorithm is made unknown.
 */
#include "card/TavoCertificate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>

#include "card/ServicePolicy.h"
#include "core/TavoException.h"
#include "tests/support/CertFactory.h"

namespace {

using tavo::test::CertBuilder;
using tavo::test::KeyType;
using tavo::test::TestCert;

constexpr int64_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC
// Seconds per day; the policy cases compare certificate lifetimes against 7 * kDay.
constexpr int64_t kDay = 86400;
// An OID outside the service arc, placed before a matching one to show that the scan passes over
// it.
const std::string kUnrelatedPolicy = "1.3.6.1.4.1.99999.1";

std::string policy(int kind) { return servicePolicyOid(kind); }
// The same OID under a "2.999." prefix; Kind1ExampleArc shows create still maps it to its kind,
// while NearMisses shows other prefixes do not map.
std::string examplePolicy(int kind) { return "2.999." + servicePolicyOid(kind); }

// A certificate with a service policy, valid for `seconds` from kStart.
std::string withPolicies(int64_t seconds, std::vector<std::string> oids) {
    // notAfter is kStart + seconds, so the lifetime is exactly `seconds`; the OIDs keep their
    // order in the certificate, which the first-match cases rely on.
    return CertBuilder().validity(kStart, kStart + seconds).policies(std::move(oids)).build().der();
}

std::string utf16be(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xff);
    }
    return bytes;
}

// Concatenates piece `times` times; zero or a negative count gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The certificate with the elliptic-curve key's algorithm identifier replaced by one nobody knows (its
// signature no longer matches, which decoding does not check).
std::string withKeyAlgorithmReplaced(std::string der) {
    const std::string ecPublicKey("\x06\x07\x2a\x86\x48\xce\x3d\x02\x01", 9);
    // Only the first occurrence is patched; a certificate without this identifier throws
    // logic_error, which fails that case.
    const size_t at = der.find(ecPublicKey);
    if (at == std::string::npos) {
        throw std::logic_error("no elliptic-curve key");
    }
    // Overwrites only the last byte of the matched identifier, so every length stays intact, the
    // certificate still parses, and only public key extraction fails.
    der[at + ecPublicKey.size() - 1] = '\x7f';
    return der;
}

// Built once on first use and shared by every case that needs it; its subject has neither CN nor
// serialNumber but an organization entry, so a leaf it issues has no issuer CN.
const TestCert& caWithoutCommonName() {
    static const TestCert ca = CertBuilder()
                                   .without(NID_commonName)
                                   .without(NID_serialNumber)
                                   .subjectEntry(NID_organizationName, "Tavo")
                                   .certificateAuthority()
                                   .build();
    return ca;
}

// A field left as nullopt is not compared, so each case states only the values it is about.
struct Expect {
    std::optional<wxString> subjectName = {};
    std::optional<wxString> displayName = {};
    std::optional<wxString> issuerName = {};
    std::optional<std::string> serialNumber = {};
    std::optional<int32_t> keySizeBytes = {};
    std::optional<int32_t> policyKind = {};
    std::optional<int64_t> notBefore = {};
    std::optional<int64_t> notAfter = {};
};

// der is a function, so each certificate is generated when its own test runs.
struct Case {
    const char* name;
    std::function<std::string()> der;
    const char* error = nullptr;  // the failure text, or null when create succeeds
    Expect expect = {};
};

// Lets gtest print a parameter by its name instead of dumping the whole struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& cases() {
    // Built once; the names become test names, so each must be unique and use only letters, digits
    // and underscores.
    static const std::vector<Case> table = {
        // Malformed input.
        {"Empty", [] { return std::string(); }, "Cannot parse empty certificate"},
        {"RandomBytes", [] { return std::string("\x30\x82\x01\x00random", 10); }, "Error parsing the X509 certificate"},
        {"Truncated",
         [] {
             std::string d = CertBuilder().build().der();
             // Keeps the first half of a valid encoding, so the structure ends early.
             return d.substr(0, d.size() / 2);
         },
         "Error parsing the X509 certificate"},
        {"TrailingBytesKept",
         [] { return CertBuilder().commonName("Ann").build().der() + "tail"; },
         nullptr,
         {.subjectName = "Ann"}},

        // Names.
        {"AuthenticationSuffixRemoved",
         [] {
             // The suffix is stripped from the common name, and the given name and surname
             // assemble the same display name.
             return CertBuilder()
                 .commonName("Ann Smith (Authentication)")
                 .givenName("Ann")
                 .surname("Smith")
                 .build()
                 .der();
         },
         nullptr,
         {.subjectName = "Ann Smith", .displayName = "Ann Smith"}},
        {"TrimmedBothEnds",
         [] { return CertBuilder().commonName(" \t(Authentication) Bob Stone  ").build().der(); },
         nullptr,
         {.subjectName = "Bob Stone", .displayName = "Bob Stone"}},
        {"GivenNameWithoutSurname",
         [] { return CertBuilder().commonName("Bob Stone").givenName("Robert").build().der(); },
         nullptr,
         {.displayName = "Bob Stone"}},
        {"SurnameWithoutGivenName",
         [] { return CertBuilder().commonName("Bob Stone").surname("Stone").build().der(); },
         nullptr,
         {.displayName = "Bob Stone"}},
        {"DisplayNameFromParts",
         [] { return CertBuilder().commonName("B. Stone").givenName("Bob").surname("Stone").build().der(); },
         nullptr,
         {.subjectName = "B. Stone", .displayName = "Bob Stone"}},
        // A value type without a text conversion is read as UTF-8 bytes.
        {"InvalidUtf8NameIsEmpty",
         [] { return CertBuilder().subjectEntry(NID_commonName, "Ann\xff\xfe", V_ASN1_BIT_STRING).build().der(); },
         nullptr,
         {.subjectName = "", .displayName = ""}},
        {"T61StringLatin1Name",
         [] { return CertBuilder().subjectEntry(NID_commonName, "Zo\xeb", V_ASN1_T61STRING).build().der(); },
         nullptr,
         {.subjectName = wxString::FromUTF8("Zo\xc3\xab")}},
        {"BmpStringName",
         [] {
             // The value is UTF-16BE; the expected subject name is the same text in UTF-8.
             return CertBuilder()
                 .subjectEntry(NID_commonName, utf16be(u"Zo\u00eb \u0141uk"), V_ASN1_BMPSTRING)
                 .build()
                 .der();
         },
         nullptr,
         {.subjectName = wxString::FromUTF8("Zo\xc3\xab \xc5\x81uk")}},
        // 200 two-byte characters: the 255-byte limit falls inside the 128th, which is left out whole.
        {"LongMultibyteNameCutAtCharacter",
         [] { return CertBuilder().commonName(repeat("\xc3\xa9", 200)).build().der(); },
         nullptr,
         {.subjectName = wxString::FromUTF8(repeat("\xc3\xa9", 127))}},
        {"LongAsciiNameKeeps255Bytes",
         [] { return CertBuilder().commonName(repeat("a", 300)).build().der(); },
         nullptr,
         {.subjectName = wxString(repeat("a", 255))}},
        {"IssuerNameNotTrimmed",
         [] {
             // The CA's common name has spaces at both ends; the issuer name keeps them, while
             // subject names are trimmed (TrimmedBothEnds).
             const TestCert ca =
                 CertBuilder().commonName(" Tavo CA ").without(NID_serialNumber).certificateAuthority().build();
             // A leaf issued by that CA carries the CA's subject as its issuer.
             return CertBuilder().issuedBy(ca).build().der();
         },
         nullptr,
         {.issuerName = " Tavo CA "}},
        {"SerialNumberRaw",
         [] { return CertBuilder().serialNumber("85073003328").build().der(); },
         nullptr,
         {.serialNumber = "85073003328"}},
        {"MissingCommonName", [] { return CertBuilder().without(NID_commonName).build().der(); },
         "Error parsing the X509 certificate's subject CN"},
        {"EmptyCommonName", [] { return CertBuilder().commonName("").build().der(); },
         "Error parsing the X509 certificate's subject CN"},
        {"MissingSerialNumber", [] { return CertBuilder().without(NID_serialNumber).build().der(); },
         "Error parsing the X509 certificate's subject serialNumber"},
        {"EmptySerialNumber", [] { return CertBuilder().serialNumber("").build().der(); },
         "Error parsing the X509 certificate's subject serialNumber"},
        {"MissingIssuerCommonName", [] { return CertBuilder().issuedBy(caWithoutCommonName()).build().der(); },
         "Error parsing the X509 certificate's issuer CN"},

        {"UnknownKeyAlgorithm", [] { return withKeyAlgorithmReplaced(CertBuilder().build().der()); },
         "Error extracting the X509 certificate's public key"},

        // Key types.
        {"Rsa2048", [] { return CertBuilder().key(KeyType::Rsa2048).build().der(); }, nullptr, {.keySizeBytes = -1}},
        {"P256", [] { return CertBuilder().key(KeyType::P256).build().der(); }, nullptr, {.keySizeBytes = 32}},
        {"P384", [] { return CertBuilder().key(KeyType::P384).build().der(); }, nullptr, {.keySizeBytes = 48}},
        {"P521", [] { return CertBuilder().key(KeyType::P521).build().der(); }, nullptr, {.keySizeBytes = 65}},
        {"Ed25519", [] { return CertBuilder().key(KeyType::Ed25519).build().der(); }, nullptr, {.keySizeBytes = -1}},

        // Validity against the 7-day limit, and the policy lists.
        {"SixDaysKind2AfterUnrelated",
         [] {
             // The lifetime is under seven days, so the list is scanned: the unrelated OID is
             // passed over and the example-arc OID yields kind 2.
             return withPolicies(6 * kDay, {kUnrelatedPolicy, examplePolicy(2)});
         },
         nullptr,
         {.policyKind = 2, .notBefore = kStart, .notAfter = kStart + 6 * kDay}},
        {"JustUnderSevenDays", [] { return withPolicies(7 * kDay - 1, {policy(2)}); }, nullptr, {.policyKind = 2}},
        {"ExactlySevenDaysNotScanned",
         [] {
             // This is the six-day list with a lifetime of exactly 7 * kDay. policyKind stays 0
             // because only lifetimes strictly below 7 * kDay are scanned, as JustUnderSevenDays
             // shows at 7 * kDay - 1.
             return withPolicies(7 * kDay, {kUnrelatedPolicy, examplePolicy(2)});
         },
         nullptr,
         {.policyKind = 0}},
        {"OverSevenDaysNotScanned", [] { return withPolicies(7 * kDay + 1, {policy(1)}); }, nullptr, {.policyKind = 0}},
        {"Kind1", [] { return withPolicies(kDay, {policy(1)}); }, nullptr, {.policyKind = 1}},
        {"Kind1ExampleArc", [] { return withPolicies(kDay, {examplePolicy(1)}); }, nullptr, {.policyKind = 1}},
        {"Kind2", [] { return withPolicies(kDay, {policy(2)}); }, nullptr, {.policyKind = 2}},
        {"FirstMatchWins",
         [] {
             // Both OIDs match, and the first in list order decides kind 1.
             return withPolicies(kDay, {examplePolicy(1), policy(2)});
         },
         nullptr,
         {.policyKind = 1}},
        {"FirstMatchWinsKind2",
         [] {
             // With the kinds reversed the result is 2, so list order decides, not the kind
             // number.
             return withPolicies(kDay, {policy(2), policy(1)});
         },
         nullptr,
         {.policyKind = 2}},
        {"NearMisses",
         [] {
             // Variants of the service arc, each with a component missing, added or changed, or a
             // foreign prefix; none of them maps to a kind.
             const std::string arc(kServicePolicyArc);
             return withPolicies(kDay,
                                 {arc, arc + ".1", arc + ".1.100", arc + ".1.10000", arc + ".1.1000.1", arc + ".3.1000",
                                  "2.999." + arc, "2.998." + arc + ".1.1000", "1." + arc + ".2.1000"});
         },
         nullptr,
         {.policyKind = 0}},
        {"NoPolicies",
         [] { return CertBuilder().validity(kStart, kStart + kDay).build().der(); },
         nullptr,
         {.policyKind = 0}},

        // Dates.
        {"EpochDates",
         [] { return CertBuilder().validity(0, 0).policies({policy(1)}).build().der(); },
         nullptr,
         {.policyKind = 1, .notBefore = 0, .notAfter = 0}},
        {"GeneralizedTimeAfter2049",
         [] { return CertBuilder().validity(kStart, 2524608000).build().der(); },
         nullptr,
         {.notBefore = kStart, .notAfter = 2524608000}},
    };
    return table;
}

// Compares only when an expectation is set, and streams the field name so a failure says which
// field differs.
template <class T>
void expectField(const char* name, const T& actual, const std::optional<T>& expected) {
    if (expected) {
        EXPECT_EQ(actual, *expected) << name;
    }
}

class TavoCertificateCreateTest : public ::testing::TestWithParam<Case> {};

// An error case must throw InternalErrorException with the exact message and detail code 0. Any
// other exception type escapes the try and also fails the test.
TEST_P(TavoCertificateCreateTest, DecodesOrFails) {
    const Case& c = GetParam();
    const std::string der = c.der();
    if (c.error != nullptr) {
        try {
            // The arguments after the bytes are the signature limit and the two chain DER strings,
            // which the success branch checks are stored unchanged.
            TavoCertificate::create(der, 5, "sub", "root");
            // FAIL returns from the test, so the return after the try is reached only through the
            // catch.
            FAIL() << "create succeeded";
        } catch (const InternalErrorException& e) {
            EXPECT_EQ(e.message(), c.error);
            EXPECT_EQ(e.detailCode(), 0);
        }
        return;
    }
    const auto cert = TavoCertificate::create(der, 5, "sub", "root");
    ASSERT_NE(cert, nullptr);
    const Expect& x = c.expect;
    expectField("subjectName", cert->subjectName, x.subjectName);
    expectField("displayName", cert->displayName, x.displayName);
    expectField("issuerName", cert->issuerName, x.issuerName);
    expectField("serialNumber", cert->serialNumber, x.serialNumber);
    expectField("keySizeBytes", cert->keySizeBytes, x.keySizeBytes);
    expectField("policyKind", cert->policyKind, x.policyKind);
    // shortLived must be true exactly when a nonzero policy kind is expected, and it is checked
    // only when the case sets policyKind.
    expectField("shortLived", cert->shortLived, x.policyKind ? std::optional<bool>(*x.policyKind != 0) : std::nullopt);
    expectField("notBefore", cert->notBefore, x.notBefore);
    expectField("notAfter", cert->notAfter, x.notAfter);
    // der holds the full input, including any trailing bytes (TrailingBytesKept).
    EXPECT_EQ(cert->der, der);
    EXPECT_EQ(cert->subCaDer, "sub");
    EXPECT_EQ(cert->rootCaDer, "root");
    EXPECT_EQ(cert->maxSignatures, 5u);
}

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, TavoCertificateCreateTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TavoCertificateTest, EqualsComparesEndOfValiditySerialNumberAndBytes) {
    const auto chain = tavo::test::makeChain();
    const std::string der = chain.leaf.der();
    // The same leaf bytes as withChain, but with another signature limit and empty chain strings.
    const auto a = TavoCertificate::create(der, UINT32_MAX, "", "");
    const auto withChain = TavoCertificate::create(der, 3, chain.subCa.der(), chain.root.der());
    const auto withTail = TavoCertificate::create(der + "x", UINT32_MAX, "", "");
    const auto other = TavoCertificate::create(CertBuilder().build().der(), UINT32_MAX, "", "");
    // Equality ignores the signature limit and the chain, in both directions.
    EXPECT_TRUE(a->equals(withChain));
    EXPECT_TRUE(withChain->equals(a));
    // One appended byte makes the certificates unequal, although both decode to the same fields.
    EXPECT_FALSE(a->equals(withTail));
    EXPECT_FALSE(a->equals(other));
    // A null argument compares unequal instead of failing.
    EXPECT_FALSE(a->equals(nullptr));
}

TEST(TavoCertificateTest, NotAfterStringIsLocalTime) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // Central European, without tzdata
    // tzset makes the C library reread TZ, so the conversion to local time uses the zone just set.
    tzset();
    // 2026-07-01 12:05:09 UTC is 14:05:09 in summer time.
    const auto summer = TavoCertificate::create(CertBuilder().validity(kStart, 1782907509).build().der(), 0, "", "");
    EXPECT_EQ(summer->notAfterString(), "2026-07-01 14:05:09");
    // kStart is midnight UTC, which is 01:00 in winter time, one hour ahead.
    const auto winter = TavoCertificate::create(CertBuilder().validity(0, kStart).build().der(), 0, "", "");
    EXPECT_EQ(winter->notAfterString(), "2026-01-01 01:00:00");
    const auto epoch = TavoCertificate::create(CertBuilder().validity(0, 0).build().der(), 0, "", "");
    // A notAfter of 0 prints "N/A" instead of a date.
    EXPECT_EQ(epoch->notAfterString(), "N/A");
}

}  // namespace
