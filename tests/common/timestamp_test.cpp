// Print-file time stamp.
#include "common/omf/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Sets a stamp's clock either field by field or from SOURCE_DATE_EPOCH and compares the finished
// text. Clock fields set by hand need a build_time_stamp call to become text, while read_clock
// does both steps in one call.
TEST(TimeStamp, Form) {
    struct Case {
        zsys::LocalTime t;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{1990, 2, 1, 9, 5, 7}, "TIME:  09:05:07 02-01-1990"},
        {{2024, 12, 31, 23, 59, 59}, "TIME:  23:59:59 12-31-2024"},
        {{1980, 1, 1, 0, 0, 0}, "TIME:  00:00:00 01-01-1980"},
        {{12345, 10, 10, 10, 10, 10}, "TIME:  10:10:10 10-10-2345"},   // year modulo 10000
        {{999, 1, 2, 3, 4, 5}, "TIME:  03:04:05 01-02-0999"},
        {{2000, 1, 1, 105, 100, 199}, "TIME:  05:00:99 01-01-2000"},   // fields modulo 100
    };
    for (const Case& c : cases) {
        zc::TimeStamp s;
        s.clock = c.t;
        s.build_time_stamp();
        EXPECT_EQ(s.text, c.text);
        // The label with its two blanks takes 7 characters, the time 8, a blank 1 and the date 10.
        // Out-of-range fields keep this width, since 105 hours prints as 05.
        EXPECT_EQ(s.text.size(), 26u);
    }
}

TEST(TimeStamp, ReadClockHonoursSourceDateEpoch) {
    const char* old = std::getenv("SOURCE_DATE_EPOCH");
    // A copy is needed because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved;
    if (old) saved = old;
    struct Case {
        const char* epoch;
        const char* text;
    };
    // The expected texts are in UTC. 2147483648 is one past the largest signed 32-bit value.
    for (Case c : {Case{"633863107", "TIME:  09:05:07 02-01-1990"}, Case{"0", "TIME:  00:00:00 01-01-1970"},
                   Case{"2147483648", "TIME:  03:14:08 01-19-2038"}}) {
        setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
        zc::TimeStamp s;
        s.read_clock();
        EXPECT_EQ(s.text, c.text) << "SOURCE_DATE_EPOCH=" << c.epoch;
    }
    if (saved)
        setenv("SOURCE_DATE_EPOCH", saved->c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
}

TEST(TimeStamp, DigitChar) {
    std::string digits;
    // The loop runs on to 10 to show that digit_char wraps back to '0'.
    for (int d = 0; d <= 10; ++d) digits += zc::digit_char(d);
    EXPECT_EQ(digits, "01234567890");
}
