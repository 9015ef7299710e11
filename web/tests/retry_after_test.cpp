/*
 * Tests RetryAfterSeconds, which turns a Retry-After value into a wait in whole seconds, from
 * either a bare delta-seconds count or an IMF-fixdate measured against a given time. The first
 * test fixes "now" and checks a table of cases. The second calls the overload that takes no time.
 */
#include "web/retry_after.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace tidewell::web {
namespace {

using namespace std::chrono;

// Per the table, -1 marks any value that fails to parse, including signs, fractions, other date
// forms and impossible dates. Overlarge counts and dates clamp to INT_MAX, and dates at or before
// now give 0.
TEST(RetryAfterSeconds, DeltaSecondsOrAnImfFixdateFromNow) {
    // Sun, 06 Nov 1994 08:49:00 GMT
    const sys_seconds now = sys_days(year(1994) / November / 6) + hours(8) + minutes(49);
    struct Case {
        const char* value;
        int expected;
        // Shifts the reference time. A date 37 s ahead, seen 500 ms later, still gives 37.
        milliseconds past = milliseconds(0);  // now, a little later
    };
    const Case cases[] = {
        {"", -1},
        {"  ", -1},
        {"120", 120},
        {"0", 0},
        {"007", 7},
        {" 5\t", 5},
        {"99999999999999999999", INT_MAX},
        {"-5", -1},
        {"+5", -1},
        {"5.5", -1},
        {"5s", -1},
        {"1 2", -1},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 37},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 37, milliseconds(500)},  // whole seconds, rounded up
        {"Mon, 07 Nov 1994 08:49:00 GMT", 86400},
        {"Tue, 29 Feb 2000 00:00:00 GMT", 167670660},
        {"Fri, 31 Dec 9999 23:59:59 GMT", INT_MAX},
        {"Sun, 06 Nov 1994 08:48:00 GMT", 0},  // already past
        {"Sun, 06 Nov 1994 08:49:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:60 GMT", 60},  // a leap second
        {"Sunday, 06-Nov-94 08:49:37 GMT", -1},
        {"Sun Nov  6 08:49:37 1994", -1},
        {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
        {"sun, 06 nov 1994 08:49:37 GMT", -1},
        {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 8:49:37 GMT", -1},
        {"Sun, 31 Feb 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
        {"Sun, 06 Nov 1994 08:60:00 GMT", -1},
        {"Sun, 06 Nov 1994 08:49:37 GMT x", -1},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", -1},
    };
    for (const Case& c : cases) {
        // Streaming the value names the failing case in the report.
        EXPECT_EQ(RetryAfterSeconds(c.value, now + c.past), c.expected) << c.value;
    }
}

TEST(RetryAfterSeconds, DatesCountFromTheClock) {
    EXPECT_EQ(RetryAfterSeconds("30"), 30);
    // A 1994 date gives 0 here and a year-9999 date gives a positive wait, so this overload counts
    // from the current time.
    EXPECT_EQ(RetryAfterSeconds("Sun, 06 Nov 1994 08:49:37 GMT"), 0);
    EXPECT_GT(RetryAfterSeconds("Fri, 31 Dec 9999 23:59:59 GMT"), 0);
    EXPECT_EQ(RetryAfterSeconds("soon"), -1);
}

}  // namespace
}  // namespace tidewell::web
