/*
 * Checks DateTime, a microsecond instant that also carries whether its fields are read in UTC or
 * in the local zone. The tests cover writing and parsing ISO 8601 text, the calendar fields,
 * arithmetic, the clock and the conversion to and from QDateTime. Equality looks at the instant
 * alone, so the UTC flag is checked separately wherever it matters. Tests whose results depend on
 * local time set the process zone first, since local values are built and read through it.
 */
#include "functions/date_time.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mervo::date_time_test {
namespace {

// Each case runs in its own process, so a zone set here stays within the case.
void useTimeZone(const char* zone) {
  // Without tzset the C library may go on using the zone it read earlier.
  setenv("TZ", zone, 1);
  tzset();
}

// Both constants count microseconds and are 64-bit, because one hour alone is 3,600,000,000 and
// would not fit in a 32-bit int.
constexpr qint64 kSecond = DateTime::kMicrosPerSecond;
constexpr qint64 kHour = 3600 * kSecond;

TEST(DateTimeTest, WritesMillisecondsMicrosecondsOnlyWhenSetAndZOnlyForUtc) {
  useTimeZone("Asia/Kolkata");  // +05:30, no daylight saving
  const qint64 base = DateTime::utc(2024, 3, 5, 10, 15, 30).microsecondsSinceEpoch();
  struct Case {
    qint64 us;
    bool utc;
    const char* text;
  };
  // The fraction has three digits when the microseconds are whole milliseconds and six otherwise,
  // so 7 microseconds are written as .000007. Local rows show the same base 5:30 later, 15:45:30,
  // and carry no suffix. Years outside four digits get a sign and six digits.
  const Case cases[] = {
      {base, true, "2024-03-05T10:15:30.000Z"},
      {base + 123'000, true, "2024-03-05T10:15:30.123Z"},
      {base + 123'456, true, "2024-03-05T10:15:30.123456Z"},
      {base + 7, true, "2024-03-05T10:15:30.000007Z"},
      {base + 123'000, false, "2024-03-05T15:45:30.123"},
      {base + 123'450, false, "2024-03-05T15:45:30.123450"},
      {-1, true, "1969-12-31T23:59:59.999999Z"},
      {0, false, "1970-01-01T05:30:00.000"},
      {DateTime::utc(12345, 6, 7).microsecondsSinceEpoch(), true, "+012345-06-07T00:00:00.000Z"},
      {DateTime::utc(-1, 1, 1).microsecondsSinceEpoch(), true, "-000001-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(c.us, c.utc).toIso8601String(),
              QString::fromLatin1(c.text));
  }
}

TEST(DateTimeTest, ParsesZonesToUtcInstantsAndPlainTimesToLocalTime) {
  useTimeZone("Asia/Kolkata");
  const qint64 t = DateTime::utc(2024, 3, 5, 10, 15, 30).microsecondsSinceEpoch();
  struct Case {
    const char* text;
    qint64 us;
    bool utc;
  };
  // A zone in the text decides the flag: the offset is taken off and the result is UTC, so
  // 11:15:30+0100 becomes 10:15:30 UTC. Without a zone the fields are local. The bare date means
  // local midnight, which is 18:30 UTC on the 4th and so 15 h 45 min 30 s before t.
  const Case cases[] = {
      {"2024-03-05T10:15:30.123Z", t + 123'000, true},
      {"2024-03-05T10:15:30.123456Z", t + 123'456, true},
      {"2024-03-05T10:15:30.1234567z", t + 123'456, true},  // finer digits dropped
      {"2024-03-05T10:15:30,5Z", t + 500'000, true},
      {"2024-03-05 11:15:30.123+0100", t + 123'000, true},  // the "+hhmm" form
      {"2024-03-05T04:45:30-05:30", t, true},
      {"2024-03-05T12:15:30 +02", t, true},
      {"20240305T101530Z", t, true},
      {"2024-03-05T10:15Z", t - 30 * kSecond, true},
      {"2024-03-05T15:45:30", t, false},  // local wall time in +05:30
      {"2024-03-05 15:45:30.000001", t + 1, false},
      {"2024-03-05", t - 15 * kHour - 45 * 60 * kSecond - 30 * kSecond, false},
      {"2024-02-29T00:00:00Z", DateTime::utc(2024, 2, 29).microsecondsSinceEpoch(), true},
      {"+012345-06-07T00:00:00.000Z", DateTime::utc(12345, 6, 7).microsecondsSinceEpoch(), true},
      {"-000001-01-01T00:00:00Z", DateTime::utc(-1, 1, 1).microsecondsSinceEpoch(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = DateTime::tryParse(QString::fromUtf8(c.text));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.us);
    EXPECT_EQ(parsed->isUtc(), c.utc);
  }
  // Any number of finer digits is dropped unread (their value once overflowed).
  const auto long_ =
      DateTime::tryParse(QStringLiteral("2024-03-05T10:15:30,123") + QString(100, u'9') + u'Z');
  ASSERT_TRUE(long_.has_value());
  // The six digits that count are 123 and the first three nines; the other 97 nines change
  // nothing.
  EXPECT_EQ(long_->microsecondsSinceEpoch(), t + 123'999);
}

TEST(DateTimeTest, RejectsBadInput) {
  // Parsing does not carry fields over as DateTime::utc does: month 13 or 30 days too many is
  // refused, not moved on. The whole text must match, so a space at either end fails too. Year
  // 999999 is well formed, but a signed 64-bit count of microseconds ends about 292,000 years from
  // 1970.
  const char* bad[] = {
      "",
      "2024",
      "2024-03",
      "2024-0305",
      "2024-13-01",
      "2024-00-10",
      "2023-02-29",
      "2024-04-31",
      "2024-03-05T24:00:00",
      "2024-03-05T10:60",
      "2024-03-05T10:15:60",
      "2024-03-05X10:15",
      "2024-03-05T",
      "2024-03-05T1",
      "2024-03-05T10:15:30.",
      "2024-03-05T10:15:30Zjunk",
      "2024-03-05T10:15:30+2400",
      "2024-03-05T10:15:30+01:6",
      "2024-03-05T10:15:30 ",
      " 2024-03-05",
      "999999-01-01T00:00:00Z",  // beyond the microsecond range
      "not a date",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(DateTime::tryParse(QString::fromUtf8(text)).has_value()) << text;
  }
  // Digits of other scripts are not ISO-8601 digits.
  EXPECT_FALSE(DateTime::tryParse(QStringLiteral(u"\uFF12\uFF10\uFF12\uFF14-03-05")).has_value());
}

TEST(DateTimeTest, LocalTimeRoundTripKeepsTheWallClockAcrossDaylightSaving) {
  useTimeZone("Europe/Berlin");
  // One value in summer time and one in winter time, the first with microseconds and the second
  // without, so both fraction lengths go through the round trip.
  for (const auto& local : {DateTime::local(2024, 7, 14, 9, 8, 7, 654, 321),
                            DateTime::local(2024, 1, 14, 9, 8, 7, 654)}) {
    const QString text = local.toIso8601String();
    const auto back = DateTime::tryParse(text);
    ASSERT_TRUE(back.has_value()) << text.toStdString();
    EXPECT_FALSE(back->isUtc());
    EXPECT_EQ(back->microsecondsSinceEpoch(), local.microsecondsSinceEpoch());
    EXPECT_EQ(back->toIso8601String(), text);
    // The instant could match while the fields were read at the wrong offset; the hour shows that
    // the wall clock survived as well.
    EXPECT_EQ(back->hour(), 9);
  }
  EXPECT_EQ(DateTime::local(2024, 7, 14).timeZoneOffsetSeconds(), 7200);
  EXPECT_EQ(DateTime::local(2024, 1, 14).timeZoneOffsetSeconds(), 3600);

  // 02:30 does not exist on 31 March 2024 in Berlin: it moves forward to 03:30.
  const DateTime skipped = DateTime::local(2024, 3, 31, 2, 30);
  EXPECT_EQ(skipped.toIso8601String(), QStringLiteral("2024-03-31T03:30:00.000"));
  // The missing 02:30 is read with the winter offset of +1, giving 01:30 UTC. At that instant
  // summer time is already in force at +2, hence 03:30 on the clock.
  EXPECT_EQ(skipped.toUtc().toIso8601String(), QStringLiteral("2024-03-31T01:30:00.000Z"));

  // A UTC value keeps its "Z" through a round trip.
  const DateTime utc = DateTime::utc(2024, 7, 14, 9, 8, 7, 654);
  const auto utcBack = DateTime::tryParse(utc.toIso8601String());
  ASSERT_TRUE(utcBack.has_value());
  EXPECT_TRUE(utcBack->isUtc());
  EXPECT_EQ(utcBack->toIso8601String(), QStringLiteral("2024-07-14T09:08:07.654Z"));
}

TEST(DateTimeTest, FieldsFollowTheValuesOwnZone) {
  useTimeZone("America/New_York");
  const DateTime utc = DateTime::utc(2024, 1, 1, 3, 4, 5, 6, 7);  // a Monday
  const DateTime local = utc.toLocal();                           // 2023-12-31 22:04 EST, Sunday
  // The flags of the two values differ, so this also shows that == ignores them.
  EXPECT_EQ(utc, local);                                          // same instant
  EXPECT_TRUE(utc.isUtc());
  EXPECT_FALSE(local.isUtc());
  EXPECT_EQ(utc.year(), 2024);
  // Weekdays run from 1 for Monday to 7 for Sunday.
  EXPECT_EQ(utc.weekday(), 1);
  EXPECT_EQ(local.year(), 2023);
  EXPECT_EQ(local.month(), 12);
  EXPECT_EQ(local.day(), 31);
  EXPECT_EQ(local.hour(), 22);
  EXPECT_EQ(local.minute(), 4);
  EXPECT_EQ(local.second(), 5);
  EXPECT_EQ(local.millisecond(), 6);
  // Holds only the part below a millisecond: the fraction of 6,007 microseconds is split into
  // millisecond 6 and microsecond 7.
  EXPECT_EQ(local.microsecond(), 7);
  EXPECT_EQ(local.weekday(), 7);
  EXPECT_EQ(local.timeZoneOffsetSeconds(), -5 * 3600);
  EXPECT_EQ(utc.timeZoneOffsetSeconds(), 0);
}

TEST(DateTimeTest, ArithmeticComparisonAndCarryOver) {
  useTimeZone("UTC");
  const DateTime a = DateTime::utc(2024, 12, 31, 23, 59, 59, 999, 999);
  const DateTime b = a.addMicroseconds(1);
  EXPECT_EQ(b.toIso8601String(), QStringLiteral("2025-01-01T00:00:00.000Z"));
  EXPECT_LT(a, b);
  EXPECT_EQ(b.differenceMicroseconds(a), 1);
  // For a UTC value a day is exactly 86,400 seconds, so the two steps cancel out.
  EXPECT_EQ(a.addDays(1).addSeconds(-86400), a);
  EXPECT_EQ(a.addMilliseconds(1).microsecondsSinceEpoch() - a.microsecondsSinceEpoch(), 1000);
  // Fields out of range carry over: month 13 is January of the next year, and day 0 is the last
  // day of the month before, here 29 February because 2024 is a leap year.
  EXPECT_EQ(DateTime::utc(2024, 13, 1), DateTime::utc(2025, 1, 1));
  EXPECT_EQ(DateTime::utc(2024, 3, 0), DateTime::utc(2024, 2, 29));
  // Milliseconds round down before the epoch, matching the millisecond field.
  const DateTime before = DateTime::fromMicrosecondsSinceEpoch(-1, true);
  // Dividing toward zero would give 0 here, which would not fit a millisecond field of 999.
  EXPECT_EQ(before.millisecondsSinceEpoch(), -1);
  EXPECT_EQ(before.millisecond(), 999);
  EXPECT_EQ(DateTime::fromMillisecondsSinceEpoch(-5, true).microsecondsSinceEpoch(), -5000);
}

TEST(DateTimeTest, NowComesFromTheClock) {
  // From here on DateTime::now() and nowUtc() read this clock, so exact values can be compared.
  // The 5 ms added below are 5,000 microseconds, taking the last six digits from 123,456 to
  // 128,456.
  test::FakeClock clock(1'700'000'000'123'456LL);
  EXPECT_EQ(DateTime::now().microsecondsSinceEpoch(), 1'700'000'000'123'456LL);
  EXPECT_FALSE(DateTime::now().isUtc());
  EXPECT_TRUE(DateTime::nowUtc().isUtc());
  clock.advance(std::chrono::milliseconds(5));
  EXPECT_EQ(DateTime::nowUtc().microsecondsSinceEpoch(), 1'700'000'000'128'456LL);
}

TEST(DateTimeTest, QDateTimeConversionKeepsMillisecondsAndZone) {
  useTimeZone("Asia/Kolkata");
  const DateTime utc = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456LL, true);
  const QDateTime q = utc.toQDateTime();
  // QDateTime holds whole milliseconds, so the last 456 microseconds are lost here and the value
  // converted back ends in 123,000.
  EXPECT_EQ(q.toMSecsSinceEpoch(), 1'700'000'000'123LL);
  EXPECT_EQ(q.timeSpec(), Qt::UTC);
  const auto back = DateTime::fromQDateTime(q);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->isUtc());
  EXPECT_EQ(back->microsecondsSinceEpoch(), 1'700'000'000'123'000LL);

  const auto local = DateTime::fromQDateTime(utc.toLocal().toQDateTime());
  ASSERT_TRUE(local.has_value());
  EXPECT_FALSE(local->isUtc());
  // A default-constructed QDateTime is invalid and names no instant, so the result is empty.
  EXPECT_FALSE(DateTime::fromQDateTime(QDateTime()).has_value());
}

}  // namespace
}  // namespace mervo::date_time_test
