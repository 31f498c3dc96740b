/*
 * Each row of a table builds a fresh exception, and one parameterised test checks its code,
 * message, what() and detail code. Separate tests cover copies that outlive their source, the
 * order of catch handlers for the PIN classes, concurrent what() calls and catching through
 * std::exception.
 */
#include "core/TavoException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The name is also the gtest case name, so it must stay unique and use only letters, digits or
// underscores.
struct Case {
    const char* name;
    std::function<std::unique_ptr<TavoException>()> make;
    Code code;
    const char* message;
    // Rows that pass no detail expect 0, except CardDefault, which expects 6000 without being
    // given one.
    int32_t detail;
};

// The lambda copies the arguments, so each call builds a new exception from the same values, e.g.
// "bad", 502 and 3 for every Server run.
template <class E, class... Args>
std::function<std::unique_ptr<TavoException>()> make(Args... args) {
    return [=] { return std::make_unique<E>(args...); };
}

const std::vector<Case>& cases() {
    // Built once on first use; besides one row per class it fixes edge cases: a null const char*
    // and two byte strings, all expected to give an empty message.
    static const std::vector<Case> table = {
        {"Base", make<TavoException>(std::string("base")), tavo::varevo::INTERNAL_ERROR, "base", 0},
        {"Internal", make<InternalErrorException>(wxString("bad data")), tavo::varevo::INTERNAL_ERROR, "bad data", 0},
        {"CardRemoved", make<CardRemovedException>(wxString("gone")), tavo::varevo::INTERNAL_ERROR, "gone", 0},
        {"CancelledEmpty", make<UserCancelledException>(), tavo::varevo::CANCELLED, "", 0},
        {"CancelledText", make<UserCancelledException>(wxString("User cancel")), tavo::varevo::CANCELLED, "User cancel",
         0},
        {"Connectivity", make<ConnectivityException>(wxString("down")), tavo::varevo::CONNECTIVITY_ERROR, "down", 0},
        {"Server", make<ServerException>(wxString("bad"), 502, 3), tavo::varevo::SERVER_ERROR, "bad", 3},
        {"Timeout", make<TimeoutException>(wxString("slow")), tavo::varevo::TIMEOUT, "slow", 0},
        {"NoSlots", make<NoAvailableSlotsException>(), tavo::varevo::NO_SLOTS_AVAILABLE, "No slots available", 0},
        {"NotAllowed", make<UserNotAllowedException>("not yet"), tavo::varevo::NOT_ALLOWED, "not yet", 0},
        {"NotAllowedNull", make<UserNotAllowedException>(static_cast<const char*>(nullptr)), tavo::varevo::NOT_ALLOWED,
         "", 0},
        {"Expired", make<ExpiredCredentialsException>(), tavo::varevo::EXPIRED_CREDENTIALS,
         "Your credentials have expired. Please retry later", 0},
        {"CardDefault", make<CardErrorException>(), tavo::varevo::CARD_ERROR, "Card error", 6000},
        {"CardStep", make<CardErrorException>(wxString("login"), 6004), tavo::varevo::CARD_ERROR, "login", 6004},
        {"PinIncorrect", make<CardPinIncorrectException>(std::string("wrong")), tavo::varevo::CARD_ERROR, "wrong", 0},
        {"PinLocked", make<CardPinLockedException>(std::string("locked")), tavo::varevo::CARD_ERROR, "locked", 0},
        {"InvalidUtf8Empty", make<TavoException>(std::string("\xff\xfe bad")), tavo::varevo::INTERNAL_ERROR, "", 0},
        {"InvalidUtf8PinEmpty", make<CardPinIncorrectException>(std::string("ok\xc3")), tavo::varevo::CARD_ERROR, "",
         0},
    };
    return table;
}

// Makes gtest print a failing parameter by its name instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ExceptionFamilyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExceptionFamilyTest, AnswersCodeMessageAndDetail) {
    const Case& c = GetParam();
    const auto e = c.make();
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->message().utf8_string(), c.message);
    EXPECT_STREQ(e->what(), c.message);
    EXPECT_EQ(e->detailCode(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Table, ExceptionFamilyTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TavoException, CopyKeepsEverythingAndOwnsItsText) {
    auto original = std::make_unique<ServerException>(wxString::FromUTF8("Serveur \xc3\xa9"), 503, 7);
    const ServerException copy(*original);
    // Freeing the source before any read means the copy's what() must point into text the copy
    // itself holds.
    original.reset();
    EXPECT_EQ(copy.httpStatus(), 503);
    EXPECT_EQ(copy.detailCode(), 7);
    EXPECT_STREQ(copy.what(), "Serveur \xc3\xa9");
    EXPECT_EQ(copy.code(), tavo::varevo::SERVER_ERROR);
}

TEST(TavoException, PinClassesAreCaughtByTheirOwnHandlerFirst) {
    // Handlers are tried in order, so the PIN classes come before the base; a plain
    // CardErrorException reaches the last handler and scores 3 by its code, and 0 means nothing
    // was thrown.
    const auto classify = [](const std::function<void()>& thrower) {
        try {
            thrower();
        } catch (const CardPinIncorrectException&) {
            return 1;
        } catch (const CardPinLockedException&) {
            return 2;
        } catch (const TavoException& e) {
            return e.code() == tavo::varevo::CARD_ERROR ? 3 : 4;
        }
        return 0;
    };
    EXPECT_EQ(classify([] { throw CardPinIncorrectException("wrong PIN"); }), 1);
    EXPECT_EQ(classify([] { throw CardPinLockedException("locked"); }), 2);
    EXPECT_EQ(classify([] { throw CardErrorException(); }), 3);
}

TEST(TavoException, WhatIsStableAcrossThreads) {
    const InternalErrorException e(wxString::FromUTF8("\xe2\x82\xac shared"));
    std::vector<std::thread> readers;
    // Eight threads call what() on one const object at once; each of the 8000 calls must give the
    // same text.
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&e] {
            for (int j = 0; j < 1000; ++j) {
                ASSERT_STREQ(e.what(), "\xe2\x82\xac shared");
            }
        });
    }
    for (auto& t : readers) {
        t.join();
    }
}

// what() is reached only through the std::exception base here.
TEST(TavoException, CaughtThroughStdException) {
    try {
        throw TimeoutException("Transfer timed out");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Transfer timed out");
    }
}

}  // namespace
