/*
 * Runs the backend signing calls against a running service world: fetching signature information,
 * asking for consent on a batch of hashes with a card or a wallet, then consenting and receiving
 * one signature per hash. SigningWorld activates both the card account and the wallet holder
 * before each test. Tests sign in, make the calls and check the results with OpenSSL by verifying
 * certificate links and hash signatures. Parameterised suites cover batches refused before any
 * request, scripted chain replies, mismatched signature counts and which confirmation objects the
 * consent request carries.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/base64.h"
#include "backend/sign_calls.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "standins/signing-service/Signatures.h"
#include "tests/backend/WorldFixture.h"

namespace {

using tavo::standin::ServiceWorld;
using tavo::test::serverError;
using tavo::test::TestCert;
using tavo::test::WorldFixture;

// Deleter so that X509Ptr releases certificates with X509_free.
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 advances the pointer it is given, so a local copy is passed. Unparsable DER yields a
// null pointer, which issuedBy reports as not issued.
X509Ptr decode(const std::string& der) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
}

// Whether `issuer`'s key signed `subject`.
bool issuedBy(const std::string& subject, const std::string& issuer) {
    const X509Ptr child = decode(subject);
    const X509Ptr parent = decode(issuer);
    if (!child || !parent) {
        return false;
    }
    // The get0 key belongs to the parent certificate and is not freed here. X509_verify returns 1
    // only for a good signature.
    EVP_PKEY* key = X509_get0_pubkey(parent.get());
    return key != nullptr && X509_verify(child.get(), key) == 1;
}

// Each hash gets random bytes of its own length and the label "document <i>.pdf". For example,
// lengths {48, 48} give "document 0.pdf" and "document 1.pdf", which the request-body test
// expects.
std::vector<SignHashData> batch(const std::vector<std::size_t>& lengths) {
    std::vector<SignHashData> hashes;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        hashes.push_back({tavo::standin::randomBytes(lengths[i]), "document " + std::to_string(i) + ".pdf"});
    }
    return hashes;
}

class SigningWorld : public WorldFixture {
protected:
    // Both accounts must be active, because an inactive account gets a 403 from get_signature_info
    // (see AnInactiveAccountGetsNoCertificate).
    void SetUp() override {
        WorldFixture::SetUp();
        world().setAccountActive("90010112345", true);
        world().setAccountActive(world().walletHolder().id, true);
    }

    // One card per test object: it signs in and also signs the consent hash, so the service can
    // match the two.
    const TestCert card_ = makeCard();
};

TEST_F(SigningWorld, SignatureInfoCarriesTheShortLivedCertificateAndItsChain) {
    const auto session = signInWithCard(card_);
    const SignatureInfo info = get_signature_info(session->id);
    EXPECT_EQ(info.maxSignatures, 100u);
    // The chain holds the sub CA first and the root second. The checks below confirm that each
    // certificate is signed by the next one.
    ASSERT_EQ(info.certificateChain.size(), 2u);
    EXPECT_EQ(info.certificateChain[0], world().subCaDer());
    EXPECT_EQ(info.certificateChain[1], world().rootCaDer());
    EXPECT_TRUE(issuedBy(info.signingCertificate, info.certificateChain[0]));
    EXPECT_TRUE(issuedBy(info.certificateChain[0], info.certificateChain[1]));

    const auto certificate = TavoCertificate::create(info.signingCertificate, info.maxSignatures,
                                                     info.certificateChain[0], info.certificateChain[1]);
    EXPECT_TRUE(certificate->shortLived);
    EXPECT_EQ(certificate->policyKind, 1);
    EXPECT_EQ(certificate->serialNumber, "90010112345");
    EXPECT_EQ(certificate->displayName, "Ann Smith");

    // Issued once per account, reused while valid.
    EXPECT_EQ(get_signature_info(session->id).signingCertificate, info.signingCertificate);
    // The last recorded request is the second call's, and its body holds only the auth session id.
    EXPECT_EQ(service().requests().back().body, R"({"authSessionId":")" + session->id + R"("})");
}

TEST_F(SigningWorld, WalletSignInGetsTheWalletKindOfCertificate) {
    const auto session = signInWithWallet();
    const SignatureInfo info = get_signature_info(session->id);
    const auto certificate = TavoCertificate::create(info.signingCertificate, info.maxSignatures,
                                                     info.certificateChain[0], info.certificateChain[1]);
    EXPECT_EQ(certificate->policyKind, 2);
    EXPECT_EQ(certificate->serialNumber, world().walletHolder().id);
}

TEST_F(SigningWorld, AnInactiveAccountGetsNoCertificate) {
    world().setAccountActive("90010112345", false);
    const auto session = signInWithCard(card_);
    // The refusal arrives as a server error that carries both the HTTP status and a detail code.
    const auto error = serverError([&] { get_signature_info(session->id); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->httpStatus(), 403);
    EXPECT_EQ(error->detailCode(), 6);
}

// The parameter is the byte length given to every hash in the batch.
class ConsentBatch : public SigningWorld, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ConsentBatch, CardConsentReturnsSignaturesOfTheIssuedCertificate) {
    const auto session = signInWithCard(card_);
    const std::vector<SignHashData> hashes = batch({GetParam(), GetParam(), GetParam()});
    const EidConsentData consent = get_consent_data_eid(session->id, hashes);
    EXPECT_EQ(consent.hashAlgorithm, "SHA-256");
    // The card key signs the hashToSign returned by the consent data. The card's DER plus that
    // signature form the eid confirmation, with no wallet poll id.
    const std::string signature = tavo::standin::signHash(card_.key().get(), consent.hashToSign);
    const std::vector<std::string> signatures =
        consent_and_sign_hashes(consent.consentSessionId, card_.der(), signature, "", hashes.size());

    const std::string certificate = get_signature_info(session->id).signingCertificate;
    ASSERT_EQ(signatures.size(), hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_TRUE(tavo::standin::verifyHashSignature(certificate, hashes[i].hash, signatures[i])) << i;
        // Index (i + 1) % 3 wraps 2 back to 0 in the three-hash batch. A signature that fails
        // against the neighbouring hash shows that the signatures come back in batch order.
        EXPECT_FALSE(tavo::standin::verifyHashSignature(certificate, hashes[(i + 1) % 3].hash, signatures[i])) << i;
    }
}

TEST_P(ConsentBatch, WalletConsentReturnsSignaturesOfTheIssuedCertificate) {
    const auto session = signInWithWallet();
    const std::vector<SignHashData> hashes = batch({GetParam(), GetParam()});
    const WalletConsentData consent = get_consent_data_wallet(session->id, hashes);
    // The wallet flow must be authenticated through its poll session before consenting. The
    // consent then carries only that poll id and no card fields.
    pollUntilAuthenticated(consent.pollSessionId);
    const std::vector<std::string> signatures =
        consent_and_sign_hashes(consent.consentSessionId, "", "", consent.pollSessionId, hashes.size());
    const std::string certificate = get_signature_info(session->id).signingCertificate;
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_TRUE(tavo::standin::verifyHashSignature(certificate, hashes[0].hash, signatures[0]));
    EXPECT_TRUE(tavo::standin::verifyHashSignature(certificate, hashes[1].hash, signatures[1]));
}

// 32, 48 and 64 bytes are the hash sizes these tests expect to be accepted.
INSTANTIATE_TEST_SUITE_P(HashSizes, ConsentBatch, ::testing::Values(32u, 48u, 64u));

TEST_F(SigningWorld, ConsentRequestNamesTheAlgorithmAndKeepsTheOrder) {
    const auto session = signInWithCard(card_);
    const std::vector<SignHashData> hashes = batch({48, 48});
    get_consent_data_eid(session->id, hashes);
    // The body lists clientData, the session, the algorithm OID expected for 48-byte hashes, and
    // each hash in base64 with its label, in batch order.
    EXPECT_EQ(
        service().requests().back().body,
        R"({"clientData":")" + get_client_data() + R"(","authSessionId":")" + session->id +
            R"(","hashAlgorithmOID":"2.16.840.1.101.3.4.2.2","hashesToSign":[{"label":"document 0.pdf","hash":")" +
            base64_encode(hashes[0].hash) + R"("},{"label":"document 1.pdf","hash":")" + base64_encode(hashes[1].hash) +
            R"("}]})");
}

TEST_F(SigningWorld, ACardConsentSignedByAnotherKeyIsRefused) {
    const auto session = signInWithCard(card_);
    const std::vector<SignHashData> hashes = batch({32});
    const EidConsentData consent = get_consent_data_eid(session->id, hashes);
    // A second card gives a certificate and signature that don't belong to the signed-in account,
    // which is refused with 401 and detail 8.
    const TestCert other = makeCard();
    const auto error = serverError([&] {
        consent_and_sign_hashes(consent.consentSessionId, other.der(),
                                tavo::standin::signHash(other.key().get(), consent.hashToSign), "", 1);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->httpStatus(), 401);
    EXPECT_EQ(error->detailCode(), 8);
}

// Batches refused before anything is sent.
struct BatchCase {
    const char* name;
    std::vector<std::size_t> lengths;
    const char* message;
};
void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

class RefusedBatch : public WorldFixture, public ::testing::WithParamInterface<BatchCase> {};

// Both consent kinds are tried with a dummy session "s". A request count of zero shows the batch
// is checked before anything is sent.
TEST_P(RefusedBatch, FailsWithoutARequest) {
    const BatchCase& c = GetParam();
    for (const bool wallet : {false, true}) {
        try {
            wallet ? (void)get_consent_data_wallet("s", batch(c.lengths))
                   : (void)get_consent_data_eid("s", batch(c.lengths));
            FAIL() << "accepted";
        } catch (const InternalErrorException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.detailCode(), 0);
        }
    }
    EXPECT_EQ(service().requestCount(), 0u);
}

// The first hash's length decides support: {20, 32} fails on the 20, while {48, 32} passes the
// first check and then fails on the size mismatch. An empty batch has its own message, and all of
// these carry detail 0.
INSTANTIATE_TEST_SUITE_P(
    Batches, RefusedBatch,
    ::testing::Values(BatchCase{"sha1_size", {20}, "Unsupported hash size"},
                      BatchCase{"first_hash_decides", {20, 32}, "Unsupported hash size"},
                      BatchCase{"later_hash_shorter", {48, 32}, "The hashes to sign differ in size"},
                      BatchCase{"later_hash_longer", {32, 32, 64}, "The hashes to sign differ in size"},
                      BatchCase{"empty", {}, "No hashes to sign"}));

// Scripted replies of the signature information.
struct ChainCase {
    const char* name;
    std::string chain;  // the "certificateChain" member's JSON
    const char* message;
    int detailCode;
};
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ChainReply : public WorldFixture, public ::testing::WithParamInterface<ChainCase> {};

// The queued 200 reply replaces the world's answer for that endpoint. A valid two-element chain
// decodes from base64 to the bytes checked below.
TEST_P(ChainReply, NeedsExactlyTwoCertificates) {
    const ChainCase& c = GetParam();
    service().queueReply(
        ServiceWorld::kGetSignatureInfo,
        {200, {}, R"({"maxSignatures":5,"signingCertificate":"AQID","certificateChain":)" + c.chain + "}"});
    if (c.detailCode == 0) {
        const SignatureInfo info = get_signature_info("s");
        EXPECT_EQ(info.maxSignatures, 5u);
        EXPECT_EQ(info.signingCertificate, "\x01\x02\x03");
        EXPECT_EQ(info.certificateChain, (std::vector<std::string>{"\x04", "\x05"}));
        return;
    }
    const auto error = serverError([] { get_signature_info("s"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->detailCode(), c.detailCode);
    // Faults in a 200 reply's content carry HTTP status 0.
    EXPECT_EQ(error->httpStatus(), 0);
}

// Chains of the wrong length give detail 6. A chain or element of the wrong JSON type gives detail
// 1 instead.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainReply,
    ::testing::Values(ChainCase{"two", R"(["BA==","BQ=="])", "", 0},
                      ChainCase{"one", R"(["BA=="])", "Unexpected certificate chain", 6},
                      ChainCase{"three", R"(["BA==","BQ==","Bg=="])", "Unexpected certificate chain", 6},
                      ChainCase{"none", "[]", "Unexpected certificate chain", 6},
                      ChainCase{"not_an_array", R"("BA==")", "Invalid json object in the server's response", 1},
                      ChainCase{"number_element", R"(["BA==",5])", "Invalid json object in the server's response", 1}));

using SignatureCount = WorldFixture;

TEST_F(SignatureCount, MustMatchTheHashesConsentedTo) {
    // Two signatures and zero signatures are each compared against three consented hashes, and
    // both must be refused with detail 8.
    for (const char* body : {R"({"signatures":["AQ==","Ag=="]})", R"({"signatures":[]})"}) {
        service().queueReply(ServiceWorld::kConsentAndSignHashes, {200, {}, body});
        const auto error = serverError([] { consent_and_sign_hashes("c", "", "", "p", 3); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->message(), "Unexpected number of signatures");
        EXPECT_EQ(error->detailCode(), 8);
        EXPECT_EQ(error->httpStatus(), 0);
    }
}

// The confirmation objects of the consent and signing request.
struct PayloadCase {
    const char* name;
    std::string certificate;
    std::string signature;
    std::string pollSessionId;
    std::string body;  // empty: refused before any request
};
void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.name; }

class ConsentPayload : public WorldFixture, public ::testing::WithParamInterface<PayloadCase> {};

// With all three inputs empty, the call fails before any request. Otherwise the eid object holds
// only the non-empty card fields in base64, the wallet object appears only with a poll id, and
// both objects can appear together.
TEST_P(ConsentPayload, HoldsOnlyTheGivenConfirmation) {
    const PayloadCase& c = GetParam();
    service().queueReply(ServiceWorld::kConsentAndSignHashes, {200, {}, R"({"signatures":["AQ=="]})"});
    if (c.body.empty()) {
        try {
            consent_and_sign_hashes("c1", c.certificate, c.signature, c.pollSessionId, 1);
            FAIL() << "accepted";
        } catch (const InternalErrorException& e) {
            EXPECT_EQ(e.message(), "Missing signature payload");
        }
        EXPECT_EQ(service().requestCount(), 0u);
        return;
    }
    EXPECT_EQ(consent_and_sign_hashes("c1", c.certificate, c.signature, c.pollSessionId, 1),
              std::vector<std::string>{"\x01"});
    EXPECT_EQ(service().requests().back().body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, ConsentPayload,
    ::testing::Values(
        PayloadCase{"card", "\x01", "\x02", "",
                    R"({"consentSessionId":"c1","eid":{"authenticationCertificate":"AQ==","signature":"Ag=="}})"},
        PayloadCase{"certificate_only", "\x01", "", "",
                    R"({"consentSessionId":"c1","eid":{"authenticationCertificate":"AQ=="}})"},
        PayloadCase{"wallet", "", "", "p1", R"({"consentSessionId":"c1","wallet":{"pollSessionId":"p1"}})"},
        PayloadCase{"both", "", "\x02", "p1",
                    R"({"consentSessionId":"c1","eid":{"signature":"Ag=="},"wallet":{"pollSessionId":"p1"}})"},
        PayloadCase{"nothing", "", "", "", ""}));

}  // namespace
