#include "card/Pkcs11MgrImpl.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "tests/card/CardTestSupport.h"

using namespace tavo::test;
using tavo::standin::CardProfile;
using tavo::standin::PinpadAction;

namespace {

struct SignCase {
    KeyType key;
    size_t hashSize;
};

void PrintTo(const SignCase& c, std::ostream* os) {
    // Indexed by the enum's value, so this list must follow the order of KeyType's enumerators
    // starting from zero.
    const char* names[] = {"RSA2048", "P256", "P384", "P521", "Ed25519"};
    *os << names[static_cast<int>(c.key)] << " hash " << c.hashSize;
}

// Returns a copy of the caught E; exceptions of other types pass through to the test.
template <typename E, typename F>
E expectThrow(F f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "expected exception not thrown";
    // Thrown after recording the failure because there is no E to return; gtest then reports the
    // uncaught exception and ends the test.
    throw std::logic_error("no exception");
}

// --- against SoftHSM2, a module none of us wrote ---

class SoftHsmSignTest : public ::testing::TestWithParam<SignCase> {};

TEST_P(SoftHsmSignTest, SignatureVerifiesAgainstTheCertificate) {
    SoftHsmToken token(GetParam().key);
    Pkcs11MgrImpl p11(kSoftHsmModule);
    auto slots = p11.getSlots({token.description()});
    // getSlots maps each description to a slot and leaves out descriptions it cannot match, so the
    // count is 0 or 1.
    ASSERT_EQ(slots.count(token.description()), 1U);
    const CK_SLOT_ID slot = slots.at(token.description());
    EXPECT_EQ(slot, token.slot());
    EXPECT_FALSE(p11.isPinpadSlot(slot));
    auto cert = p11.getCertificate(slot);
    EXPECT_EQ(cert->der, token.cert().der());

    const std::string hash = hashOfSize(GetParam().hashSize);
    // A SoftHSM2 slot is not a pinpad slot, so the PIN goes in with the call.
    const std::string signature = p11.signHash(slot, hash, SoftHsmToken::pin());
    EXPECT_TRUE(verifiesWith(cert->der, hash, signature));
}

// P256 with a 33-byte hash must still sign and verify, while the RSA test further down refuses
// that size.
INSTANTIATE_TEST_SUITE_P(KeysAndHashes, SoftHsmSignTest,
                         ::testing::Values(SignCase{KeyType::Rsa2048, 20}, SignCase{KeyType::Rsa2048, 32},
                                           SignCase{KeyType::Rsa2048, 48}, SignCase{KeyType::Rsa2048, 64},
                                           SignCase{KeyType::P256, 20}, SignCase{KeyType::P256, 32},
                                           SignCase{KeyType::P384, 48}, SignCase{KeyType::P521, 64},
                                           SignCase{KeyType::P256, 33}));

TEST(Pkcs11MgrSoftHsm, WrongPinIsPinIncorrectWithAnEmptyMessage) {
    SoftHsmToken token(KeyType::P256);
    Pkcs11MgrImpl p11(kSoftHsmModule);
    const CK_SLOT_ID slot = p11.getSlots({token.description()}).at(token.description());
    // A wrong PIN throws CardPinIncorrectException, whose message is empty while its code is still
    // CARD_ERROR.
    auto e = expectThrow<CardPinIncorrectException>([&] { p11.signHash(slot, hashOfSize(32), "000000"); });
    EXPECT_TRUE(e.message().empty());
    EXPECT_EQ(e.code(), Code::CARD_ERROR);
}

TEST(Pkcs11MgrSoftHsm, MissingCertificateAndMissingKeyFailWithTheirSteps) {
    SoftHsmToken noCert(KeyType::P256, false, true);
    Pkcs11MgrImpl p11(kSoftHsmModule);
    const CK_SLOT_ID slot = p11.getSlots({noCert.description()}).at(noCert.description());
    testing::internal::CaptureStdout();
    // Reading the certificate fails with 6002; the log shows C_FindObjects returned 0, so the step
    // failed on finding no object rather than on a module error.
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.getCertificate(slot); }).detailCode(), 6002);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("C_FindObjects failed: 0x00000000"), std::string::npos);
}

TEST(Pkcs11MgrSoftHsm, MissingKeyFailsFindingTheKey) {
    SoftHsmToken noKey(KeyType::P256, true, false);
    Pkcs11MgrImpl p11(kSoftHsmModule);
    const CK_SLOT_ID slot = p11.getSlots({noKey.description()}).at(noKey.description());
    // The certificate is found here, so the 6005 below comes from the key lookup inside signHash.
    EXPECT_NE(p11.getCertificate(slot), nullptr);
    EXPECT_EQ(
        expectThrow<CardErrorException>([&] { p11.signHash(slot, hashOfSize(32), SoftHsmToken::pin()); }).detailCode(),
        6005);
}

TEST(Pkcs11MgrSoftHsm, RsaKeyRejectsAHashOfUnknownSize) {
    SoftHsmToken token(KeyType::Rsa2048);
    Pkcs11MgrImpl p11(kSoftHsmModule);
    const CK_SLOT_ID slot = p11.getSlots({token.description()}).at(token.description());
    testing::internal::CaptureStdout();
    // RSA signing needs a DigestInfo for the hash size. Size 33 has none, so makeDigestInfo logs
    // and gives nothing, and signing stops with 6007, with both steps logged.
    auto e = expectThrow<CardErrorException>([&] { p11.signHash(slot, hashOfSize(33), SoftHsmToken::pin()); });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.detailCode(), 6007);
    EXPECT_NE(log.find("makeDigestInfo: unsupported hash size 33"), std::string::npos);
    EXPECT_NE(log.find("sign_hash_ll: invalid hash size 33"), std::string::npos);
}

TEST(Pkcs11MgrSoftHsm, ReloadsFiftyTimesInOneProcess) {
    SoftHsmToken token(KeyType::P256);
    Pkcs11MgrImpl p11(kSoftHsmModule);
    for (int i = 0; i < 50; ++i) {
        // Fifty rounds in the same process must keep giving the token's slot.
        ASSERT_EQ(p11.getSlots({token.description()}).at(token.description()), token.slot());
    }
    EXPECT_TRUE(p11.load());  // already initialised
    const std::string hash = hashOfSize(32);
    // A signature after the rounds shows the module is still usable.
    EXPECT_TRUE(verifiesWith(token.cert().der(), hash, p11.signHash(token.slot(), hash, SoftHsmToken::pin())));
    p11.unload();
}

// --- against the stand-in card module ---

TEST(Pkcs11MgrStandIn, ExactSlotDescriptionBeatsALongerOneListedLater) {
    CardProfiles cards;
    cards.add("a", "Reader");
    cards.add("b", "Reader 01");
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    auto slots = p11.getSlots({"Reader", "Reader 01", "Reader 0", "Other"});
    // Slot ids follow the order the cards were added: "Reader" is 0 and "Reader 01" is 1. The
    // exact description wins even though "Reader 01" also starts with "Reader".
    EXPECT_EQ(slots.at("Reader"), 0U);
    EXPECT_EQ(slots.at("Reader 01"), 1U);
    EXPECT_EQ(slots.at("Reader 0"), 1U);  // only a prefix of "Reader 01"
    // No slot description starts with "Other", so it is left out of the map.
    EXPECT_FALSE(slots.contains("Other"));
}

TEST(Pkcs11MgrStandIn, PinpadLoginSignsWithThePinTypedOnTheReader) {
    CardProfiles cards;
    CardProfile profile;
    profile.pinpad = true;
    TestCert cert = cards.add("a", "Pad Reader", KeyType::Rsa2048, profile);
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    const CK_SLOT_ID slot = p11.getSlots({"Pad Reader"}).at("Pad Reader");
    EXPECT_TRUE(p11.isPinpadSlot(slot));
    const std::string hash = hashOfSize(32);
    EXPECT_TRUE(verifiesWith(cert.der(), hash, p11.signHashPinpad(slot, hash)));
}

struct PinpadCase {
    const char* name;
    PinpadAction action;
    const char* message;  // of the UserCancelledException; null: CardPinIncorrectException
};

void PrintTo(const PinpadCase& c, std::ostream* os) { *os << c.name; }

class PinpadFailureTest : public ::testing::TestWithParam<PinpadCase> {};

TEST_P(PinpadFailureTest, IsTheExceptionTheFlowsTellApart) {
    CardProfiles cards;
    CardProfile profile;
    profile.pinpad = true;
    profile.pinpadAction = GetParam().action;
    cards.add("a", "Pad Reader", KeyType::P256, profile);
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    const CK_SLOT_ID slot = p11.getSlots({"Pad Reader"}).at("Pad Reader");
    // A null message marks the wrong-PIN case, which throws CardPinIncorrectException rather than
    // a cancel.
    if (GetParam().message == nullptr) {
        expectThrow<CardPinIncorrectException>([&] { p11.signHashPinpad(slot, hashOfSize(32)); });
        return;
    }
    auto e = expectThrow<UserCancelledException>([&] { p11.signHashPinpad(slot, hashOfSize(32)); });
    // Cancelling and removing the card both throw UserCancelledException; only the message tells
    // them apart.
    EXPECT_EQ(e.message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Actions, PinpadFailureTest,
                         ::testing::Values(PinpadCase{"cancelled", PinpadAction::Cancel, "Card login canceled"},
                                           PinpadCase{"removed", PinpadAction::RemoveCard, "Card error"},
                                           PinpadCase{"wrong", PinpadAction::EnterWrongPin, nullptr}));

TEST(Pkcs11MgrStandIn, PinLocksAfterTheRetriesAndACorrectPinResetsTheCounter) {
    CardProfiles cards;
    TestCert cert = cards.add("a", "Reader");
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    const CK_SLOT_ID slot = p11.getSlots({"Reader"}).at("Reader");
    const std::string hash = hashOfSize(32);
    expectThrow<CardPinIncorrectException>([&] { p11.signHash(slot, hash, "9999"); });
    // A correct PIN after one wrong try signs and puts the tries left back to 3.
    EXPECT_TRUE(verifiesWith(cert.der(), hash, p11.signHash(slot, hash, "1234")));
    EXPECT_EQ(tavo::standin::triesLeft(cards.folder("a")), 3);
    // Three wrong PINs in a row use up those 3 tries.
    for (int i = 0; i < 3; ++i) {
        expectThrow<CardPinIncorrectException>([&] { p11.signHash(slot, hash, "9999"); });
    }
    // The counter lives on the card: a reload changes nothing.
    p11.getSlots({"Reader"});
    // Now even the correct PIN throws CardPinLockedException, and its message is empty.
    auto locked = expectThrow<CardPinLockedException>([&] { p11.signHash(slot, hash, "1234"); });
    EXPECT_TRUE(locked.message().empty());
}

TEST(Pkcs11MgrStandIn, RemovedCardFailsOpeningTheSession) {
    CardProfiles cards;
    cards.add("a", "Reader");
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    const CK_SLOT_ID slot = p11.getSlots({"Reader"}).at("Reader");
    // The slot was found while the card was present; marking it absent afterwards makes opening
    // the session fail with 6001.
    tavo::standin::setPresent(cards.folder("a"), false);
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.getCertificate(slot); }).detailCode(), 6001);
}

TEST(Pkcs11MgrStandIn, FailedReloadLeavesEveryOperationACardError) {
    CardProfiles cards;
    cards.add("a", "Reader");
    Pkcs11MgrImpl p11(TAVO_STANDIN_CARD_MODULE);
    const CK_SLOT_ID slot = p11.getSlots({"Reader"}).at("Reader");
    // The module's C_Initialize fails without its profile folder.
    std::filesystem::remove_all(cards.folder("a").parent_path());
    testing::internal::CaptureStdout();
    // The reload fails with 6000 and logs the module's C_Initialize error.
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.getSlots({"Reader"}); }).detailCode(), 6000);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("C_Initialize failed with error: 0x00000030"),
              std::string::npos);
    // After the failed reload each operation fails with 6000, even with a slot that was found
    // before.
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.isPinpadSlot(slot); }).detailCode(), 6000);
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.getCertificate(slot); }).detailCode(), 6000);
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.signHash(slot, hashOfSize(32), "1234"); }).detailCode(), 6000);
    EXPECT_EQ(expectThrow<CardErrorException>([&] { p11.signHashPinpad(slot, hashOfSize(32)); }).detailCode(), 6000);
}

TEST(Pkcs11MgrStandIn, MissingModuleFailsToLoad) {
    // A path under testHome where no module exists.
    Pkcs11MgrImpl p11((testHome() / "absent.so").string());
    testing::internal::CaptureStdout();
    // A missing module is reported by returning false and logging, not by throwing.
    EXPECT_FALSE(p11.load());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load "), std::string::npos);
}

}  // namespace
