/*
 * Checks untilUpdateCheck, the wait from a time to the next 9:00: exactly 9:00 waits a full day,
 * and a wait under one second is raised to 1000 ms, so 8:59:59.500 gives 1000 ms while 8:59:58.999
 * keeps 1001 ms.
 */
#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "app/MyApp.h"

using namespace std::chrono_literals;

TEST(UpdateScheduleTest, TheDailyCheckIsAtTheNextNineOClockAndNeverWithinASecond) {
    struct Case {
        int hour, minute, second, millisecond;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {8, 50, 0, 0, 10min},
        {0, 0, 0, 0, 9h},
        {9, 0, 0, 0, 24h},            // at the time itself: tomorrow
        {9, 0, 0, 1, 24h - 1ms},
        {23, 59, 59, 999, 9h + 1ms},
        {8, 59, 59, 500, 1000ms},     // 500 ms are raised to a second
        {8, 59, 59, 0, 1000ms},
        {8, 59, 58, 999, 1001ms},
    };
    for (const Case& c : cases) {
        const wxDateTime now(16, wxDateTime::Dec, 2026, c.hour, c.minute, c.second, c.millisecond);
        EXPECT_EQ(untilUpdateCheck(now), c.expected) << now.FormatISOCombined().utf8_string();
    }
}
