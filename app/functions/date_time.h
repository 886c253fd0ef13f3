// The model's date-time: an instant in microseconds since the Unix epoch plus a UTC flag.
// A value without the flag is local time in the system time zone (the TZ environment variable),
// so its fields, its text form and its offset follow that zone. QDateTime holds only
// milliseconds, which is why it is not the model type.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <iosfwd>
#include <optional>

namespace mervo {

class DateTime {
 public:
  static constexpr qint64 kMicrosPerMilli = 1000;
  static constexpr qint64 kMicrosPerSecond = 1000 * kMicrosPerMilli;
  static constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;

  // The epoch, in UTC.
  constexpr DateTime() = default;

  static DateTime fromMicrosecondsSinceEpoch(qint64 us, bool isUtc = false);
  static DateTime fromMillisecondsSinceEpoch(qint64 ms, bool isUtc = false);

  // From wall-clock fields. Fields out of their range carry over (month 13 is January of the
  // next year, day 0 the last day of the previous month), so date arithmetic can rely on it.
  // A local wall time that does not exist (skipped by a daylight-saving change) moves forward.
  // Years beyond about +-290,000 are out of range and give the epoch.
  static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
  static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                      int second = 0, int millisecond = 0, int microsecond = 0);

  // Local time now, from the injectable clock.
  static DateTime now();
  static DateTime nowUtc();

  qint64 microsecondsSinceEpoch() const { return _us; }
  // Rounded down, so that the millisecond field and this agree before the epoch too.
  qint64 millisecondsSinceEpoch() const;
  bool isUtc() const { return _utc; }

  DateTime toUtc() const { return DateTime(_us, true); }
  DateTime toLocal() const { return DateTime(_us, false); }

  // Fields in the value's own zone (UTC or local).
  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int millisecond() const;
  int microsecond() const;
  int weekday() const;  // 1 = Monday .. 7 = Sunday

  // 0 for UTC; for local time the zone's offset from UTC at this instant.
  qint64 timeZoneOffsetSeconds() const;

  // Exact durations (a day is 24 hours, also across a daylight-saving change).
  DateTime addMicroseconds(qint64 us) const { return DateTime(_us + us, _utc); }
  DateTime addMilliseconds(qint64 ms) const { return addMicroseconds(ms * kMicrosPerMilli); }
  DateTime addSeconds(qint64 s) const { return addMicroseconds(s * kMicrosPerSecond); }
  DateTime addDays(qint64 days) const { return addMicroseconds(days * kMicrosPerDay); }

  // This instant minus the other one.
  qint64 differenceMicroseconds(const DateTime& other) const { return _us - other._us; }

  // By instant only: a UTC value and a local value of the same moment are equal.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a._us == b._us; }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    return a._us <=> b._us;
  }

  // "YYYY-MM-DDTHH:MM:SS.mmm", three more digits only when the microseconds are not zero, and
  // "Z" only for UTC; local time carries no offset. Years outside 0..9999 get a sign and six
  // digits.
  QString toIso8601String() const;

  // Reads ISO-8601 dates and date-times: "2024-03-05", "20240305T101500", "2024-03-05 10:15",
  // "2024-03-05T10:15:30.123456Z", "2024-03-05 10:15:30.123+0100" and the like. A fraction may
  // use "." or "," and any number of digits (beyond microseconds they are dropped). With "Z" or
  // an offset the result is that instant in UTC; without one it is local time. Out-of-range
  // fields (month 13, 25:00, February 30) and any other text give nothing.
  static std::optional<DateTime> tryParse(QStringView text);

  // Millisecond precision; UTC values become Qt::UTC, local values Qt::LocalTime.
  QDateTime toQDateTime() const;
  // Qt::LocalTime gives local time, any other valid spec UTC; an invalid value gives nothing.
  static std::optional<DateTime> fromQDateTime(const QDateTime& value);

 private:
  constexpr DateTime(qint64 us, bool isUtc) : _us(us), _utc(isUtc) {}

  qint64 _us = 0;
  bool _utc = true;
};

// For test failure messages.
void PrintTo(const DateTime& value, std::ostream* out);

}  // namespace mervo
