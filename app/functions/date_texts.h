// Times, dates and durations as the screens show them: relative dates, message times, the
// self-destruct and mute texts. Date patterns follow the application's current locale.
#pragma once

#include "functions/date_time.h"

#include <QString>

#include <chrono>
#include <optional>

namespace mervo {

// 2100-01-01 00:00 local time: a mute that ends at or after it is permanent.
const DateTime& kMutePermanentDate();

// The local time formatted with a CLDR skeleton ("Hm", "yMd", ...) in the current locale.
QString formatWithSkeleton(const DateTime& time, const char16_t* skeleton);

// Makes the formatters of the short relative dates (those of the chat list's rows) for the
// locale in a worker; the first thread that formats one of them in that locale takes it over,
// waiting for the worker if it is still at it. Once for each locale in a row.
void prepareDateFormatsAhead(const QString& localeId);
// Formatters taken over from a worker since the start; for tests.
int dateFormatsTakenOverForTests();

// Today: the time ("Hm"); within the last 7 days or in the future: the weekday ("E", long form
// "EEEE"); within 365 days: month and day ("MMMd", long form "MMMMd"); else "yMd".
QString nicelyFormattedDateTime(const DateTime& time);
QString nicelyFormattedDateTimeLong(const DateTime& time);
QString messageStreamFormattedDateTime(const DateTime& time);
// "yMd", a blank and "Hms".
QString messageInfoFormattedDateTime(const DateTime& time);
QString displayShippingInfo(const DateTime& time);

// The self-destruct texts of a message: a countdown of `ttl` seconds, else the fixed time.
QString displayDestructionInfo(std::optional<qint64> ttlSeconds,
                               const std::optional<DateTime>& destructionTime);
QString displayShortDurationInfo(std::optional<qint64> ttlSeconds,
                                 const std::optional<DateTime>& destructionTime);

// "h:mm:ss.t" with all hours (27 hours give 27) and truncated tenths.
QString formatDuration(std::chrono::microseconds duration);
// "m:ss" of the minutes within the hour.
QString formatShortDuration(std::chrono::microseconds duration);
// "1 minute, 30 s": the minutes within the hour and the seconds.
QString formatDurationShort(std::chrono::microseconds duration);
// "7 Hours, 59 minutes, 30 s": all hours, then minutes and seconds.
QString formatDurationShortWithHour(std::chrono::microseconds duration);

// The same calendar date, each value in its own zone (no conversion).
bool isSameDay(const DateTime& a, const DateTime& b);
// The local date of the time is today's local date.
bool isToday(const DateTime& time);
bool mutedPermanently(const std::optional<DateTime>& muteEndDate);

}  // namespace mervo
