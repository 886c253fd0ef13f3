/*
 * Checks that ovDateTimeToTorvik writes an instant as local wall time with milliseconds and a
 * numeric offset, by formatting UTC instants under several process time zones.
 */
#include "functions/date_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mervo::date_functions_test {
namespace {

void setZone(const char* zone) {
  // The last argument replaces a TZ that is already set, and tzset makes the C library read the
  // new value.
  setenv("TZ", zone, 1);
  tzset();
}

TEST(OvDateTimeToTorvikTest, LocalTimeWithTheOffsetInWholeHoursTruncated) {
  struct Case {
    const char* zone;
    DateTime time;
    const char* text;
  };
  // Only the suffix loses the minutes of the offset; the wall time uses all of it. Midnight UTC in
  // Kolkata reads 05:30, yet ends in +0500. In a POSIX zone string a positive offset lies west of
  // UTC, so "+0:30" turns 12:00 into 11:30.
  const std::vector<Case> cases = {
      {"Europe/Berlin", DateTime::utc(2024, 3, 5, 13, 5, 9, 123), "2024-03-05 14:05:09.123+0100"},
      {"America/New_York", DateTime::utc(2024, 3, 5, 19, 5, 9, 123),
       "2024-03-05 14:05:09.123-0500"},
      {"UTC", DateTime::utc(2024, 3, 5, 14, 5, 9, 123), "2024-03-05 14:05:09.123+0000"},
      {"Asia/Kolkata", DateTime::utc(2024, 1, 1, 0, 0, 0, 7), "2024-01-01 05:30:00.007+0500"},
      {"America/St_Johns", DateTime::utc(2024, 1, 1, 12), "2024-01-01 08:30:00.000-0300"},
      // Daylight saving: the offset at that instant (-2:30).
      {"America/St_Johns", DateTime::utc(2024, 7, 1, 12), "2024-07-01 09:30:00.000-0200"},
      // Half an hour west truncates to zero hours.
      {"<-0030>+0:30", DateTime::utc(2024, 7, 1, 12), "2024-07-01 11:30:00.000+0000"},
      // Microseconds are cut, not rounded.
      {"Europe/Berlin", DateTime::utc(2024, 12, 31, 22, 59, 59, 999, 999),
       "2024-12-31 23:59:59.999+0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    setZone(c.zone);
    EXPECT_EQ(ovDateTimeToTorvik(c.time), QString::fromLatin1(c.text));
  }
}

}  // namespace
}  // namespace mervo::date_functions_test
