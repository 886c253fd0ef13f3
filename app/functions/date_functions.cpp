/*
 * Writes a time as local date and time with zero-padded fields, followed by its offset from UTC in
 * whole hours.
 */
#include "functions/date_functions.h"

#include <cstdlib>

namespace mervo {
namespace {

QString digits(qint64 value, int width) {
  return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString dateTimeToTorvikWithFormat(const DateTime& time) {
  const DateTime local = time.toLocal();
  const qint64 offsetHours = local.timeZoneOffsetSeconds() / 3600;  // truncates toward zero
  // The sign is written apart from the absolute hours so that the padding stays right: -18000
  // seconds gives -5, written as "-", "05" and "00". A zero offset gets "+".
  return digits(local.year(), 4) + QLatin1Char('-') + digits(local.month(), 2) + QLatin1Char('-') +
         digits(local.day(), 2) + QLatin1Char(' ') + digits(local.hour(), 2) + QLatin1Char(':') +
         digits(local.minute(), 2) + QLatin1Char(':') + digits(local.second(), 2) +
         QLatin1Char('.') + digits(local.millisecond(), 3) +
         (offsetHours < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         digits(std::llabs(offsetHours), 2) + QStringLiteral("00");
}

}  // namespace

QString ovDateTimeToTorvik(const DateTime& time) {
  return dateTimeToTorvikWithFormat(time);
}

}  // namespace mervo
