/*
 * Drives both card signing helpers against a scripted fake card manager and checks that each
 * outcome, a signature, a PIN or card exception, a standard error or a thrown non-exception value,
 * becomes the expected flags, signature and text instead of escaping as an exception. Each case
 * names an outcome, scripts the fake and gives the one result both helpers must return.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/TavoException.h"
#include "signing/card_signing.h"
#include "tests/support/FakeCardMgr.h"

using tavo::test::FakeCardMgr;

namespace {

struct Case {
    const char* name;
    std::function<void(FakeCardMgr&)> script;
    bool ok, pinIncorrect, pinLocked, cancelled;
    std::string signature;
    std::string errorMessage;
};

class CardSigning : public ::testing::TestWithParam<Case> {};

// Every field is compared, so a flag set besides the expected one fails the case.
void expectResult(const CardSignResult& result, const Case& c) {
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.pinIncorrect, c.pinIncorrect);
    EXPECT_EQ(result.pinLocked, c.pinLocked);
    EXPECT_EQ(result.cancelled, c.cancelled);
    EXPECT_EQ(result.signature, c.signature);
    EXPECT_EQ(result.errorMessage, c.errorMessage);
}

TEST_P(CardSigning, EveryOutcomeOfTheCardBecomesOneFlagOrTextAndNothingEscapes) {
    const Case& c = GetParam();
    FakeCardMgr cards;
    c.script(cards);
    c.script(cards);
    expectResult(signWithCardPin("hash", "4711", nullptr), c);
    expectResult(signWithCardPinpad("hash", nullptr), c);
    // Only the PIN call's "4711" may reach the manager; the pinpad call must pass none.
    EXPECT_EQ(cards.pins(), std::vector<std::string>{"4711"});
}

// A cancellation drops its exception's text, a removed card here is not a cancellation and keeps
// its text, and a thrown int gives no flag and empty text.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CardSigning,
    ::testing::Values(
        Case{"Signed", [](FakeCardMgr& m) { m.answer("SIG"); }, true, false, false, false, "SIG", ""},
        Case{"WrongPin", [](FakeCardMgr& m) { m.fail(CardPinIncorrectException("wrong PIN")); }, false, true, false,
             false, "", "wrong PIN"},
        Case{"BlockedPin", [](FakeCardMgr& m) { m.fail(CardPinLockedException("locked")); }, false, false, true, false,
             "", "locked"},
        Case{"CancelledOnTheReader", [](FakeCardMgr& m) { m.fail(UserCancelledException("Card login canceled")); },
             false, false, false, true, "", ""},
        Case{"CardRemoved", [](FakeCardMgr& m) { m.fail(CardRemovedException("The card was removed")); }, false,
             false, false, false, "", "The card was removed"},
        Case{"CardError", [](FakeCardMgr& m) { m.fail(CardErrorException("Card error", 6005)); }, false, false, false,
             false, "", "Card error"},
        Case{"OtherStandardError", [](FakeCardMgr& m) { m.fail(std::runtime_error("module gone")); }, false, false,
             false, false, "", "module gone"},
        Case{"NotAStandardError", [](FakeCardMgr& m) { m.fail(42); }, false, false, false, false, "", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
