// The card signing helpers with the real card manager, software cards in the vpcd readers and the
// stand-in card module.
#include <gtest/gtest.h>

#include "signing/card_signing.h"
#include "tests/support/SoftCardReaders.h"

using namespace tavo::test;
using tavo::standin::CardProfile;
using tavo::standin::PinpadAction;

namespace {

constexpr char kPin[] = "739516";

// A card that asks for kPin as typed on the computer.
CardProfile withPin() {
    CardProfile profile;
    profile.pin = kPin;
    return profile;
}

CardProfile pinpad(PinpadAction action) {
    CardProfile profile = withPin();
    profile.pinpad = true;
    profile.pinpadAction = action;
    return profile;
}

TEST(CardSigningSystem, TheRightPinSignsTheHashWithTheCardsKey) {
    SoftCardReaders readers;
    const auto cert = readers.insertEid(1, withPin());
    const std::string hash = hashOfSize(32);
    const CardSignResult result = signWithCardPin(hash, kPin, cert);
    ASSERT_TRUE(result.ok) << result.errorMessage;
    // The signature must verify against the key in the certificate's DER, and no other flag may be
    // set.
    EXPECT_TRUE(verifiesWith(cert->der, hash, result.signature));
    EXPECT_FALSE(result.pinIncorrect || result.pinLocked || result.cancelled);
}

TEST(CardSigningSystem, AWrongPinCountsDownAndTheLastTryBlocksThePin) {
    SoftCardReaders readers;
    const auto cert = readers.insertEid(0, withPin());
    CardSignResult result = signWithCardPin(hashOfSize(32), "000000", cert);
    EXPECT_TRUE(result.pinIncorrect);
    EXPECT_FALSE(result.ok || result.pinLocked || result.cancelled);
    EXPECT_TRUE(result.signature.empty());
    // One wrong PIN leaves 2 tries.
    EXPECT_EQ(tavo::standin::triesLeft(readers.folder(0)), 2);

    // With no tries left even the right PIN gives pinLocked rather than a signature.
    tavo::standin::setTriesLeft(readers.folder(0), 0);
    result = signWithCardPin(hashOfSize(32), kPin, cert);
    EXPECT_TRUE(result.pinLocked);
    EXPECT_FALSE(result.ok || result.pinIncorrect || result.cancelled);
}

TEST(CardSigningSystem, ACardTakenOutOfItsReaderIsACancellationWithoutText) {
    SoftCardReaders readers;
    const auto cert = readers.insertEid(1, withPin());
    readers.remove(1);
    // Waits until the manager no longer sees the card, so the signing call meets an absent card
    // rather than one still being removed.
    ASSERT_TRUE(eventually([&] { return !readers.manager().isPresent(cert); }));
    const CardSignResult result = signWithCardPin(hashOfSize(32), kPin, cert);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.errorMessage, "");
    EXPECT_FALSE(result.ok);
}

// The flags expected for each reader action; pinLocked must stay false in every case.
struct PinpadCase {
    const char* name;
    PinpadAction action;
    bool ok, pinIncorrect, cancelled;
};

class CardSigningPinpad : public ::testing::TestWithParam<PinpadCase> {};

TEST_P(CardSigningPinpad, TheReadersAnswerBecomesTheResult) {
    const PinpadCase& c = GetParam();
    SoftCardReaders readers;
    const auto cert = readers.insertEid(1, pinpad(c.action));
    const std::string hash = hashOfSize(32);
    const CardSignResult result = signWithCardPinpad(hash, cert);
    EXPECT_EQ(result.ok, c.ok) << result.errorMessage;
    EXPECT_EQ(result.pinIncorrect, c.pinIncorrect);
    EXPECT_EQ(result.cancelled, c.cancelled);
    EXPECT_FALSE(result.pinLocked);
    if (c.ok) {
        EXPECT_TRUE(verifiesWith(cert->der, hash, result.signature));
    }
    if (c.cancelled) {
        EXPECT_EQ(result.errorMessage, "");
    }
}

// A pulled card counts as cancelled like the Cancel key, and both must come with empty text; the
// name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Actions, CardSigningPinpad,
                         ::testing::Values(PinpadCase{"PinTyped", PinpadAction::EnterPin, true, false, false},
                                           PinpadCase{"WrongPinTyped", PinpadAction::EnterWrongPin, false, true, false},
                                           PinpadCase{"CancelPressed", PinpadAction::Cancel, false, false, true},
                                           PinpadCase{"CardPulled", PinpadAction::RemoveCard, false, false, true}),
                         [](const ::testing::TestParamInfo<PinpadCase>& info) { return std::string(info.param.name); });

}  // namespace
