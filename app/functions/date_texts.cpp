#include "functions/date_texts.h"

#include "functions/async.h"
#include "functions/locale_texts.h"
#include "functions/text_format.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace mervo {

namespace {

constexpr qint64 kWeekSeconds = 7 * 24 * 3600;
constexpr qint64 kYearSeconds = 365 * 24 * 3600;

qint64 floorDiv(qint64 a, qint64 b) {
  const qint64 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A formatter and the texts it gave, by the wall time's milliseconds: a list's rows ask for
// the same few dates again at every build, and ICU takes longer than the rest of a row's text.
struct CachedFormat {
  static constexpr qsizetype kMostTexts = 4096;
  std::unique_ptr<icu::SimpleDateFormat> format;
  QHash<qint64, QString> texts;
};

icu::Locale icuLocale(const QString& localeId) {
  QString icuId = localeId;
  icuId.replace(u'-', u'_');
  return icu::Locale(icuId.toLatin1().constData());
}

std::unique_ptr<icu::DateTimePatternGenerator> makeGenerator(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  return generator;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(icu::DateTimePatternGenerator& generator,
                                                  const icu::Locale& locale,
                                                  const char16_t* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern = generator.getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
  return format;
}

// The short relative dates' skeletons.
constexpr const char16_t* kShortDateSkeletons[] = {u"Hm", u"E", u"MMMd", u"yMd"};

// Formatters of one locale made in a worker: the generator reads the locale's data and the
// first format the system's zone, a few milliseconds that the event loop would otherwise spend
// on the chat list's first rows. Each object is taken over whole by one thread, which then
// keeps it as its own (ICU formatters are not shared across threads).
struct PreparedFormats {
  QString localeId;
  QFuture<void> made;
  // Written by the worker before `made` finishes, then taken under the mutex.
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::map<std::u16string, std::unique_ptr<icu::SimpleDateFormat>> formats;
};

std::atomic<int> g_takenOver{0};

std::mutex& preparedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<PreparedFormats>& preparedFormats() {
  static std::shared_ptr<PreparedFormats> prepared;
  return prepared;
}

// What the worker made for the locale, once it is done: the generator if `generator` is empty,
// and the skeleton's format if there is one.
std::unique_ptr<icu::SimpleDateFormat> takePrepared(
    const QString& localeId, const char16_t* skeleton,
    std::unique_ptr<icu::DateTimePatternGenerator>& generator) {
  std::shared_ptr<PreparedFormats> prepared;
  {
    std::lock_guard lock(preparedMutex());
    prepared = preparedFormats();
  }
  if (!prepared || prepared->localeId != localeId) return nullptr;
  prepared->made.waitForFinished();
  std::lock_guard lock(preparedMutex());
  if (!generator && prepared->generator) generator = std::move(prepared->generator);
  const auto it = prepared->formats.find(skeleton);
  if (it == prepared->formats.end()) return nullptr;
  std::unique_ptr<icu::SimpleDateFormat> format = std::move(it->second);
  prepared->formats.erase(it);
  ++g_takenOver;
  return format;
}

// Formatters per locale and skeleton, kept per thread (ICU formatters are not shared across
// threads). The zone is UTC: they are handed the local wall time, so that ICU's own idea of the
// default zone never enters.
CachedFormat* formatterFor(const QString& localeId, const char16_t* skeleton) {
  thread_local std::map<std::pair<QString, std::u16string>, CachedFormat> cache;
  const auto key = std::make_pair(localeId, std::u16string(skeleton));
  if (const auto it = cache.find(key); it != cache.end()) return &it->second;

  // One generator per locale serves every skeleton: each costs milliseconds to make, and the
  // chat list's first screen asks for several skeletons.
  thread_local std::map<QString, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
  std::unique_ptr<icu::DateTimePatternGenerator>& generator = generators[localeId];
  std::unique_ptr<icu::SimpleDateFormat> format = takePrepared(localeId, skeleton, generator);
  if (!format) {
    const icu::Locale locale = icuLocale(localeId);
    if (!generator) generator = makeGenerator(locale);
    if (!generator) return nullptr;
    format = makeFormat(*generator, locale, skeleton);
    if (!format) return nullptr;
  }
  CachedFormat& made = cache[key];
  made.format = std::move(format);
  return &made;
}

// The wall-clock fields of the local time as milliseconds of a UTC instant.
UDate localWallMillis(const DateTime& time) {
  const DateTime local = time.toLocal();
  const qint64 wallUs =
      local.microsecondsSinceEpoch() + local.timeZoneOffsetSeconds() * DateTime::kMicrosPerSecond;
  return UDate(floorDiv(wallUs, DateTime::kMicrosPerMilli));
}

bool sameDate(const DateTime& a, const DateTime& b) {
  return a.year() == b.year() && a.month() == b.month() && a.day() == b.day();
}

QString nicelyFormatted(const DateTime& time, bool longForm) {
  const DateTime local = time.toLocal();
  const DateTime now = DateTime::now();
  if (sameDate(local, now)) return formatWithSkeleton(time, u"Hm");
  if (time > now.addSeconds(-kWeekSeconds)) {
    return formatWithSkeleton(time, longForm ? u"EEEE" : u"E");
  }
  if (time > now.addSeconds(-kYearSeconds)) {
    return formatWithSkeleton(time, longForm ? u"MMMMd" : u"MMMd");
  }
  return formatWithSkeleton(time, u"yMd");
}

struct DurationParts {
  qint64 hours;    // all of them
  qint64 minutes;  // within the hour
  qint64 seconds;  // within the minute
  qint64 millis;   // within the second
};

DurationParts partsOf(std::chrono::microseconds duration) {
  const qint64 us = duration.count();
  const qint64 totalMillis = us / 1000;
  const qint64 totalSeconds = us / 1'000'000;
  const qint64 totalMinutes = totalSeconds / 60;
  const qint64 hours = totalMinutes / 60;
  return {hours, totalMinutes - 60 * hours, totalSeconds - 60 * totalMinutes,
          totalMillis - 1000 * totalSeconds};
}

QString twoDigits(qint64 value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// "" for 0, "1 <singular>" for 1, else "<n> <plural>".
QString countPart(qint64 count, QStringView singularKey, QStringView pluralKey) {
  if (count == 0) return {};
  if (count == 1) return QStringLiteral("1 ") + tr(singularKey);
  return QString::number(count) + u' ' + tr(pluralKey);
}

QString joinParts(std::initializer_list<QString> parts) {
  QStringList present;
  for (const auto& part : parts) {
    if (!part.isEmpty()) present << part;
  }
  return present.join(QStringLiteral(", "));
}

}  // namespace

const DateTime& kMutePermanentDate() {
  static const DateTime date = DateTime::local(2100, 1, 1);
  return date;
}

QString formatWithSkeleton(const DateTime& time, const char16_t* skeleton) {
  CachedFormat* format = formatterFor(AppLocale::current(), skeleton);
  if (!format) return {};
  const UDate wall = localWallMillis(time);
  const auto known = format->texts.constFind(qint64(wall));
  if (known != format->texts.constEnd()) return *known;
  icu::UnicodeString text;
  format->format->format(wall, text);
  QString formatted(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
  if (format->texts.size() >= CachedFormat::kMostTexts) format->texts.clear();
  format->texts.insert(qint64(wall), formatted);
  return formatted;
}

void prepareDateFormatsAhead(const QString& localeId) {
  std::lock_guard lock(preparedMutex());
  std::shared_ptr<PreparedFormats>& slot = preparedFormats();
  if (slot && slot->localeId == localeId) return;
  auto prepared = std::make_shared<PreparedFormats>();
  prepared->localeId = localeId;
  // The worker keeps its formats alive: a locale prepared after this one takes the slot.
  prepared->made = QtConcurrent::run(&workerPool(), [target = prepared, localeId] {
    const icu::Locale locale = icuLocale(localeId);
    target->generator = makeGenerator(locale);
    if (!target->generator) return;
    for (const char16_t* skeleton : kShortDateSkeletons) {
      if (auto format = makeFormat(*target->generator, locale, skeleton)) {
        target->formats.emplace(skeleton, std::move(format));
      }
    }
  });
  slot = std::move(prepared);
}

int dateFormatsTakenOverForTests() {
  return g_takenOver;
}

QString nicelyFormattedDateTime(const DateTime& time) {
  return nicelyFormatted(time, false);
}

QString nicelyFormattedDateTimeLong(const DateTime& time) {
  return nicelyFormatted(time, true);
}

QString messageStreamFormattedDateTime(const DateTime& time) {
  return formatWithSkeleton(time, u"Hm");
}

QString messageInfoFormattedDateTime(const DateTime& time) {
  return formatWithSkeleton(time, u"yMd") + u' ' + formatWithSkeleton(time, u"Hms");
}

QString displayShippingInfo(const DateTime& time) {
  return formatTextOrUnfilled(tr(text_keys::scheduledForDateTimeFormat),
                              {messageInfoFormattedDateTime(time)},
                              QStringLiteral("displayShippingInfo"));
}

QString displayDestructionInfo(std::optional<qint64> ttlSeconds,
                               const std::optional<DateTime>& destructionTime) {
  if (ttlSeconds) {
    return formatTextOrUnfilled(tr(text_keys::selfDestructAfter),
                                {formatDurationShort(std::chrono::seconds(*ttlSeconds))},
                                QStringLiteral("displayDestructionInfo"));
  }
  if (!destructionTime) return {};
  return formatTextOrUnfilled(tr(text_keys::selfDestructAfter),
                              {nicelyFormattedDateTime(*destructionTime)},
                              QStringLiteral("displayDestructionInfo"));
}

QString displayShortDurationInfo(std::optional<qint64> ttlSeconds,
                                 const std::optional<DateTime>& destructionTime) {
  if (ttlSeconds) return formatShortDuration(std::chrono::seconds(*ttlSeconds));
  if (destructionTime) return nicelyFormattedDateTime(*destructionTime);
  return {};
}

QString formatDuration(std::chrono::microseconds duration) {
  const DurationParts p = partsOf(duration);
  return QString::number(p.hours) + u':' + twoDigits(p.minutes) + u':' + twoDigits(p.seconds) +
         u'.' + QString::number(p.millis / 100);
}

QString formatShortDuration(std::chrono::microseconds duration) {
  const DurationParts p = partsOf(duration);
  return QString::number(p.minutes) + u':' + twoDigits(p.seconds);
}

QString formatDurationShort(std::chrono::microseconds duration) {
  const DurationParts p = partsOf(duration);
  return joinParts(
      {countPart(p.minutes, text_keys::minutesSingularAbbr, text_keys::minutesPluralAbbr),
       countPart(p.seconds, text_keys::secondsSingularAbbr, text_keys::secondsPluralAbbr)});
}

QString formatDurationShortWithHour(std::chrono::microseconds duration) {
  const DurationParts p = partsOf(duration);
  return joinParts(
      {p.hours > 0 ? countPart(p.hours, text_keys::hoursSingular, text_keys::hoursPlural)
                   : QString(),
       countPart(p.minutes, text_keys::minutesSingularAbbr, text_keys::minutesPluralAbbr),
       countPart(p.seconds, text_keys::secondsSingularAbbr, text_keys::secondsPluralAbbr)});
}

bool isSameDay(const DateTime& a, const DateTime& b) {
  return sameDate(a, b);
}

bool isToday(const DateTime& time) {
  return sameDate(time.toLocal(), DateTime::now());
}

bool mutedPermanently(const std::optional<DateTime>& muteEndDate) {
  return muteEndDate && !(*muteEndDate < kMutePermanentDate());
}

}  // namespace mervo
