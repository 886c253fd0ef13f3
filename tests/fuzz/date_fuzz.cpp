// Dates from outside (JSON records, messages): a date that reads in UTC writes the ISO text that
// reads back to the same instant.
#include "fuzz_target.h"

#include "functions/date_time.h"

MERVO_FUZZ_TARGET(date) {
  const QString text = QString::fromUtf8(mervo::fuzz::bytesOf(data, size));
  const auto date = mervo::DateTime::tryParse(text);
  if (!date) return;
  const QString written = date->toIso8601String();
  if (date->isUtc()) MERVO_FUZZ_CHECK(mervo::DateTime::tryParse(written) == date);
}
