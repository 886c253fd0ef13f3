/*
 * Converts between instants in microseconds and calendar fields with its own integer day
 * arithmetic, asking the C library only for the system zone's offset. The form in between is the
 * "wall" value: wall-clock time counted in microseconds as if it were UTC. Building and parsing
 * turn fields into a wall value and then, for local time, look up the offset to subtract; reading
 * a field adds the offset and splits the sum again. The zone must be refreshed before each offset
 * lookup, and a per-thread record of the last refresh keeps that cheap.
 */
#include "functions/date_time.h"

#include "functions/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <ostream>
#include <string>

namespace mervo {
namespace {

constexpr qint64 kMicrosPerMinute = 60 * DateTime::kMicrosPerSecond;
constexpr qint64 kMicrosPerHour = 60 * kMicrosPerMinute;

// Rounds toward negative infinity where C++ division truncates toward zero, so times before 1970
// land in the earlier second or day: -1 / 1000 gives 0, this gives -1.
qint64 dateTimeFloorDiv(qint64 a, qint64 b) {
  const qint64 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive `b` the result lies in 0..b-1 even when `a` is negative: floorMod(-1, 7) is 6.
qint64 floorMod(qint64 a, qint64 b) {
  return a - dateTimeFloorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // lets one month formula serve every year.
  y -= m <= 2;
  const qint64 era = dateTimeFloorDiv(y, 400);
  const qint64 yoe = y - era * 400;
  // Day of the year that starts on March 1: March 1 gives 0, January 1 gives (153 * 10 + 2) / 5 =
  // 306.
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: era 4, yoe 369, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  qint64 year;
  int month;
  int day;
};

// Inverse of daysFromCivil; the two share the March-based year and the 719468 shift, so they must
// change together.
Civil civilFromDays(qint64 z) {
  z += 719468;
  const qint64 era = dateTimeFloorDiv(z, 146097);
  const qint64 doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; otherwise the last days of a 400-year era
  // would count toward a later year. Day 0 has doe 135080: (135080 - 92 + 3) / 365 = 369, hence
  // 1970.
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(qint64 y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1..12 because it indexes the table; tryParse checks the month before it calls this.
int daysInMonth(qint64 y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && isLeapYear(y)) ? 29 : kDays[m - 1];
}

// Reloads the zone when TZ changed, and at most once a second otherwise: tzset() reads the zone
// file each time, which made a list of 100,000 dates spend most of its time in stat().
void refreshZone() {
  // `hadTz` tells an unset TZ from an empty one, which `tz` alone cannot. The text is copied
  // because the environment's own buffer may change later.
  struct Seen {
    bool initialised = false;
    bool hadTz = false;
    std::string tz;
    std::chrono::steady_clock::time_point at;
  };
  thread_local Seen seen;
  const char* tz = std::getenv("TZ");
  // A steady clock, so that setting the system time neither holds up nor forces a reload.
  const auto now = std::chrono::steady_clock::now();
  const bool changed = !seen.initialised || seen.hadTz != (tz != nullptr) ||
                       (tz != nullptr && seen.tz != tz) || now - seen.at >= std::chrono::seconds(1);
  if (!changed) return;
  tzset();
  seen.initialised = true;
  seen.hadTz = tz != nullptr;
  seen.tz = tz ? tz : "";
  seen.at = now;
}

// The system zone's offset at an instant. A changed TZ applies at once.
qint64 localOffsetSecondsAt(qint64 epochSeconds) {
  // POSIX does not require localtime_r to look at TZ itself, so the refresh has to come first.
  refreshZone();
  const std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm out{};
  if (!localtime_r(&t, &out)) return 0;
  // Seconds east of UTC, with daylight saving included.
  return out.tm_gmtoff;
}

// The instant of a local wall-clock time (given as microseconds as if it were UTC).
qint64 instantFromLocalWall(qint64 wallUs) {
  const qint64 wallSeconds = dateTimeFloorDiv(wallUs, DateTime::kMicrosPerSecond);
  // The first guess reads the wall time as if it were UTC, the second looks up the offset at the
  // instant that guess gives. If they agree, the offset holds at the result. A wall time that
  // occurs twice in autumn also ends here: Berlin (east of UTC) gets the later occurrence, New
  // York (west) the earlier.
  const qint64 offset1 = localOffsetSecondsAt(wallSeconds);
  const qint64 offset2 = localOffsetSecondsAt(wallSeconds - offset1);
  if (offset1 == offset2) return wallUs - offset1 * DateTime::kMicrosPerSecond;
  // The guesses differ near a change, so the second must prove itself at its own result. Berlin,
  // 2024-03-31 01:30: the guesses are 7200 and 3600, and at 00:30 UTC the offset is indeed 3600.
  // For 02:30, which the change skips, 3600 leads to 01:30 UTC where 7200 applies, so the smaller
  // offset below gives 03:30 local time.
  if (localOffsetSecondsAt(wallSeconds - offset2) == offset2) {
    return wallUs - offset2 * DateTime::kMicrosPerSecond;
  }
  // A wall time skipped by a daylight-saving change: move forward, past the gap.
  return wallUs - std::min(offset1, offset2) * DateTime::kMicrosPerSecond;
}

struct Fields {
  qint64 year;
  int month, day, hour, minute, second, micro;
  qint64 days;  // since the epoch, in the value's zone
};

Fields fieldsOfWall(qint64 wallUs) {
  // The floor keeps `rest` within 0 and one day, so plain division is right for the fields below:
  // -1 us is day -1 with 23:59:59.999999 left.
  const qint64 days = dateTimeFloorDiv(wallUs, DateTime::kMicrosPerDay);
  qint64 rest = wallUs - days * DateTime::kMicrosPerDay;
  const Civil civil = civilFromDays(days);
  Fields f{civil.year, civil.month, civil.day, 0, 0, 0, 0, days};
  f.hour = int(rest / kMicrosPerHour);
  rest %= kMicrosPerHour;
  f.minute = int(rest / kMicrosPerMinute);
  rest %= kMicrosPerMinute;
  f.second = int(rest / DateTime::kMicrosPerSecond);
  f.micro = int(rest % DateTime::kMicrosPerSecond);
  return f;
}

// Wall-clock microseconds (as if UTC) of normalised fields; nothing on overflow.
std::optional<qint64> wallFromFields(qint64 year, qint64 month, qint64 day, qint64 hour,
                                     qint64 minute, qint64 second, qint64 micro) {
  // Month 13 becomes January of the next year, month 0 December of the previous one. This must
  // precede daysFromCivil, whose formula expects 1..12.
  year += dateTimeFloorDiv(month - 1, 12);
  month = floorMod(month - 1, 12) + 1;
  // Days count from the first of the month, so any day number carries over: March 0, 2024 is
  // February 29. The 128-bit sum cannot wrap before the range check.
  const __int128 days = __int128(daysFromCivil(year, month, 1)) + day - 1;
  const __int128 wall = days * DateTime::kMicrosPerDay + __int128(hour) * kMicrosPerHour +
                        __int128(minute) * kMicrosPerMinute +
                        __int128(second) * DateTime::kMicrosPerSecond + micro;
  // Keep a day of room for the zone offset.
  constexpr __int128 kLimit = std::numeric_limits<qint64>::max() - DateTime::kMicrosPerDay;
  if (wall > kLimit || wall < -kLimit) return std::nullopt;
  return qint64(wall);
}

// A small cursor over the text for the ISO-8601 reader.
class Cursor {
 public:
  // Only a view is kept, so the text must outlive the cursor.
  explicit Cursor(QStringView text) : _text(text) {}
  bool atEnd() const { return _pos >= _text.size(); }
  QChar peek() const { return atEnd() ? QChar() : _text[_pos]; }
  // Moves only on a match, so alternatives can be tried one after another with `||`.
  bool take(QChar c) {
    if (peek() != c) return false;
    ++_pos;
    return true;
  }
  // ASCII digits only, since number() gets the value by subtracting '0'.
  static bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
  qsizetype digitRun() const {
    qsizetype n = 0;
    while (_pos + n < _text.size() && isDigit(_text[_pos + n])) ++n;
    return n;
  }
  // Steps over `count` characters (digits already counted) without reading their value.
  void skip(qsizetype count) { _pos += count; }
  // Reads exactly `count` digits.
  std::optional<qint64> number(qsizetype count) {
    // On failure the position stays put. Digits beyond `count` are left for the next read, which
    // is how run-together forms such as "101500" are split.
    if (digitRun() < count) return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = 0; i < count; ++i) value = value * 10 + (_text[_pos++].unicode() - '0');
    return value;
  }

 private:
  QStringView _text;
  qsizetype _pos = 0;
};

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 us, bool isUtc) {
  return DateTime(us, isUtc);
}

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 ms, bool isUtc) {
  return DateTime(ms * kMicrosPerMilli, isUtc);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond) {
  const auto wall = wallFromFields(year, month, day, hour, minute, second,
                                   qint64(millisecond) * kMicrosPerMilli + microsecond);
  // Only years beyond about 290,000 leave the microsecond range; they give the epoch.
  return DateTime(instantFromLocalWall(wall.value_or(0)), false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond) {
  const auto wall = wallFromFields(year, month, day, hour, minute, second,
                                   qint64(millisecond) * kMicrosPerMilli + microsecond);
  return DateTime(wall.value_or(0), true);
}

// now() and nowUtc() read the same clock; only the flag differs, and it decides the zone in which
// fields are read.
DateTime DateTime::now() {
  return DateTime(Clock::instance().nowMicrosSinceEpoch(), false);
}

DateTime DateTime::nowUtc() {
  return DateTime(Clock::instance().nowMicrosSinceEpoch(), true);
}

qint64 DateTime::millisecondsSinceEpoch() const {
  return dateTimeFloorDiv(_us, kMicrosPerMilli);
}

qint64 DateTime::timeZoneOffsetSeconds() const {
  return _utc ? 0 : localOffsetSecondsAt(dateTimeFloorDiv(_us, kMicrosPerSecond));
}

// Each getter looks up the offset and splits the value anew; code that needs several fields does
// better with one fieldsOfWall call, as toIso8601String does.
int DateTime::year() const {
  return int(fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).year);
}
int DateTime::month() const {
  return fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).month;
}
int DateTime::day() const {
  return fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).day;
}
int DateTime::hour() const {
  return fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).hour;
}
int DateTime::minute() const {
  return fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).minute;
}
int DateTime::second() const {
  return fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).second;
}
// Sub-second fields do not depend on the zone (offsets are whole seconds).
int DateTime::millisecond() const {
  // The floor keeps this in 0..999 before the epoch: -1 us gives 999 ms and 999 us.
  return int(floorMod(_us, kMicrosPerSecond) / kMicrosPerMilli);
}
int DateTime::microsecond() const {
  return int(floorMod(_us, kMicrosPerMilli));
}

int DateTime::weekday() const {
  const qint64 days = fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond).days;
  // 1970-01-01 was a Thursday.
  return int(floorMod(days + 3, 7)) + 1;
}

QString DateTime::toIso8601String() const {
  const Fields f = fieldsOfWall(_us + timeZoneOffsetSeconds() * kMicrosPerSecond);
  // The width of 7 includes the sign: 12024 gives "+012024" and -5 gives "-000005", both of which
  // tryParse reads back.
  QString text = (f.year >= 0 && f.year <= 9999) ? QString::asprintf("%04d", int(f.year))
                                                 : QString::asprintf("%+07d", int(f.year));
  text += QString::asprintf("-%02d-%02dT%02d:%02d:%02d.%03d", f.month, f.day, f.hour, f.minute,
                            f.second, f.micro / 1000);
  if (f.micro % 1000 != 0) text += QString::asprintf("%03d", f.micro % 1000);
  if (_utc) text += QLatin1Char('Z');
  return text;
}

std::optional<DateTime> DateTime::tryParse(QStringView text) {
  Cursor in(text);
  // Date: [+-]YYYY[YY]-MM-DD (extended) or [+-]YYYY[YY]MMDD (basic).
  int sign = 1;
  if (in.take(QLatin1Char('-'))) {
    sign = -1;
  } else {
    in.take(QLatin1Char('+'));
  }
  // The length of the digit run picks the form: 4 to 6 digits are a year alone, 8 to 10 a year
  // with month and day attached. Other lengths leave the fields unset and fail below.
  const qsizetype run = in.digitRun();
  std::optional<qint64> year, month, day;
  if (run >= 4 && run <= 6) {
    year = in.number(run);
    if (!in.take(QLatin1Char('-'))) return std::nullopt;
    month = in.number(2);
    if (!month || !in.take(QLatin1Char('-'))) return std::nullopt;
    day = in.number(2);
  } else if (run >= 8 && run <= 10) {
    year = in.number(run - 4);
    month = in.number(2);
    day = in.number(2);
  }
  if (!year || !month || !day) return std::nullopt;
  const qint64 y = sign * *year;
  // The month is tested first because daysInMonth indexes a table with it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(y, int(*month))) {
    return std::nullopt;
  }

  // Time: HH[[:]MM[[:]SS[(.|,)fraction]]], then an optional zone.
  qint64 hour = 0, minute = 0, second = 0, micro = 0;
  std::optional<qint64> offsetSeconds;
  if (!in.atEnd()) {
    if (!in.take(QLatin1Char('T')) && !in.take(QLatin1Char('t')) && !in.take(QLatin1Char(' '))) {
      return std::nullopt;
    }
    const auto h = in.number(2);
    if (!h) return std::nullopt;
    hour = *h;
    const bool minuteColon = in.take(QLatin1Char(':'));
    // A colon makes the minutes mandatory; without one, two more digits are needed. In "10+01"
    // neither is there, so the sign is left for the zone.
    if (minuteColon || in.digitRun() >= 2) {
      const auto m = in.number(2);
      if (!m) return std::nullopt;
      minute = *m;
      const bool secondColon = in.take(QLatin1Char(':'));
      if (secondColon || in.digitRun() >= 2) {
        const auto s = in.number(2);
        if (!s) return std::nullopt;
        second = *s;
        if (in.take(QLatin1Char('.')) || in.take(QLatin1Char(','))) {
          const qsizetype digits = in.digitRun();
          if (digits == 0) return std::nullopt;
          const auto fraction = in.number(std::min<qsizetype>(digits, 6));
          micro = *fraction;
          // Scales a short fraction up to microseconds: ".5" reads 5 and becomes 500000.
          for (qsizetype i = digits; i < 6; ++i) micro *= 10;
          // Finer than microseconds: dropped unread, however many there are.
          if (digits > 6) in.skip(digits - 6);
        }
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    // One blank may stand before the zone, but then a zone must follow.
    const bool zoneBlank = in.take(QLatin1Char(' '));
    if (in.take(QLatin1Char('Z')) || in.take(QLatin1Char('z'))) {
      offsetSeconds = 0;
    } else if (in.peek() == QLatin1Char('+') || in.peek() == QLatin1Char('-')) {
      const qint64 offsetSign = in.peek() == QLatin1Char('-') ? -1 : 1;
      in.take(in.peek());
      const auto oh = in.number(2);
      if (!oh) return std::nullopt;
      qint64 om = 0;
      const bool colon = in.take(QLatin1Char(':'));
      if (colon || in.digitRun() >= 2) {
        const auto m = in.number(2);
        if (!m) return std::nullopt;
        om = *m;
      }
      if (*oh > 23 || om > 59) return std::nullopt;
      // The sign covers the minutes too: "-03:30" gives -12600.
      offsetSeconds = offsetSign * (*oh * 3600 + om * 60);
    } else if (zoneBlank) {
      return std::nullopt;
    }
    if (!in.atEnd()) return std::nullopt;
  }

  const auto wall = wallFromFields(y, *month, *day, hour, minute, second, micro);
  if (!wall) return std::nullopt;
  // 10:15+01:00 becomes 09:15 UTC; the offset itself is not kept. At most 23:59, it fits the day
  // of room left by wallFromFields.
  if (offsetSeconds) return DateTime(*wall - *offsetSeconds * kMicrosPerSecond, true);
  return DateTime(instantFromLocalWall(*wall), false);
}

QDateTime DateTime::toQDateTime() const {
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), _utc ? Qt::UTC : Qt::LocalTime);
}

std::optional<DateTime> DateTime::fromQDateTime(const QDateTime& value) {
  if (!value.isValid()) return std::nullopt;
  return DateTime(value.toMSecsSinceEpoch() * kMicrosPerMilli, value.timeSpec() != Qt::LocalTime);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DateTime.
void PrintTo(const DateTime& value, std::ostream* out) {
  *out << value.toIso8601String().toStdString() << " (" << value.microsecondsSinceEpoch() << " us)";
}

}  // namespace mervo
