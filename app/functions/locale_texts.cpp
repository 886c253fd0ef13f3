#include "functions/locale_texts.h"

#include <QHash>

#include <mutex>

namespace mervo {

namespace {

std::mutex& localeMutex() {
  static std::mutex mutex;
  return mutex;
}

QString& localeId() {
  static QString id = QStringLiteral("en");
  return id;
}

class EnglishCatalogue : public TextCatalogue {
 public:
  QString text(QStringView key) const override { return english(key); }
};

std::shared_ptr<const TextCatalogue>& installedCatalogue() {
  static std::shared_ptr<const TextCatalogue> catalogue;
  return catalogue;
}

}  // namespace

QString AppLocale::current() {
  std::lock_guard lock(localeMutex());
  return localeId();
}

void AppLocale::setCurrent(const QString& id) {
  std::lock_guard lock(localeMutex());
  localeId() = id.isEmpty() ? QStringLiteral("en") : id;
}

const TextCatalogue& TextCatalogue::current() {
  static const EnglishCatalogue englishCatalogue;
  const auto& installed = installedCatalogue();
  return installed ? *installed : englishCatalogue;
}

void TextCatalogue::setCurrent(std::shared_ptr<const TextCatalogue> catalogue) {
  installedCatalogue() = std::move(catalogue);
}

QString TextCatalogue::english(QStringView key) {
  static const QHash<QStringView, QString> texts = {
      {text_keys::hoursSingular, QStringLiteral("Hour")},
      {text_keys::hoursPlural, QStringLiteral("Hours")},
      {text_keys::minutesSingularAbbr, QStringLiteral("minute")},
      {text_keys::minutesPluralAbbr, QStringLiteral("minutes")},
      {text_keys::secondsSingularAbbr, QStringLiteral("s")},
      {text_keys::secondsPluralAbbr, QStringLiteral("s")},
      {text_keys::scheduledForDateTimeFormat, QStringLiteral("Scheduled for %s")},
      {text_keys::selfDestructAfter, QStringLiteral("Vanish after %s")},
      {text_keys::you, QStringLiteral("You")},
      {text_keys::stringListTwoEntriesAnd, QStringLiteral("and")},
      {text_keys::stringListMoreThanTwoEntriesAnd, QStringLiteral("and")},
      {text_keys::moreThanThreeMembers, QStringLiteral("and %d others")},
      {text_keys::anonymousUser, QStringLiteral(u"\u23F3")},
  };
  return texts.value(key);
}

QString fillPlaceholders(const QString& format, const QStringList& values) {
  QString out;
  out.reserve(format.size());
  qsizetype next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c == u'%' && i + 1 < format.size() &&
        (format.at(i + 1) == u's' || format.at(i + 1) == u'd') && next < values.size()) {
      out += values.at(next++);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

QString catalogueTextOr(const std::shared_ptr<const TextCatalogue>& catalogue, QStringView key,
                        const QString& english) {
  const QString text = catalogue ? catalogue->text(key) : QString();
  return text.isEmpty() ? english : text;
}

}  // namespace mervo
