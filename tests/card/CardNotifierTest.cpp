/*
 * Tests CardNotifier delivery. With two observers registered, four posted events must reach each
 * in posting order. The shared call log must show, for each inserted event, observer a before
 * observer b. The notifier lives in an inner scope and is destroyed before results are read. A
 * second test shows that removing an observer added twice removes only one registration, and
 * removing one never added does nothing.
 */
#include "card/CardNotifier.h"

#include <gtest/gtest.h>

#include "tests/card/RecordingObserver.h"

using tavo::test::RecordingObserver;

TEST(CardNotifier, DeliversEveryEventInOrderToEveryObserverInRegistrationOrder) {
    std::vector<std::string> calls;
    std::mutex callsMutex;
    // Only inserted events go to the shared log, under a mutex, since delivery may come from
    // another thread than the test's.
    struct Tagged : RecordingObserver {
        Tagged(std::string tag, std::vector<std::string>& calls, std::mutex& m) : tag(tag), calls(calls), m(m) {}
        void inserted(uint64_t id) override {
            RecordingObserver::inserted(id);
            std::lock_guard lock(m);
            calls.push_back(tag + std::to_string(id));
        }
        std::string tag;
        std::vector<std::string>& calls;
        std::mutex& m;
    };
    Tagged first("a", calls, callsMutex);
    Tagged second("b", calls, callsMutex);
    {
        CardNotifier notifier;
        notifier.addObserver(&first);
        notifier.addObserver(&second);
        notifier.postInserted(1);
        notifier.postReadFailed(2);
        notifier.postEjected(3, nullptr);
        notifier.postInserted(4);
        // Waiting on the later-registered observer for all four events before the notifier is
        // destroyed.
        ASSERT_EQ(second.waitFor(4).size(), 4U);
    }
    EXPECT_EQ(first.kinds(), "inserted readFailed ejected inserted");
    EXPECT_EQ(second.events()[2].readerId, 3U);
    // Only ids 1 and 4 are inserted events, and each reaches a before b.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a4", "b4"}));
}

TEST(CardNotifier, RemovingAnObserverAddedTwiceRemovesOneRegistration) {
    RecordingObserver twice;
    RecordingObserver absent;
    {
        CardNotifier notifier;
        notifier.addObserver(&twice);
        notifier.addObserver(&twice);
        notifier.removeObserver(&twice);
        // Removing an observer that was never added has no effect and does not throw.
        notifier.removeObserver(&absent);
        notifier.postInserted(7);
        twice.waitFor(1);
    }
    EXPECT_EQ(twice.kinds(), "inserted");
    EXPECT_EQ(absent.kinds(), "");
}
