// The application's current locale and text catalogue as the shared helpers see them. The
// locale controller of the application core sets both; until then the locale is English and the
// catalogue is the English one.
#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace mervo {

// The current locale as an ICU locale id ("en", "de", "de_CH"). Date patterns are always built
// for this locale, never for ICU's process default.
class AppLocale {
 public:
  static QString current();
  static void setCurrent(const QString& localeId);
};

// Keys of the catalogue texts that the shared helpers read.
namespace text_keys {
inline constexpr char16_t hoursSingular[] = u"hoursSingular";
inline constexpr char16_t hoursPlural[] = u"hoursPlural";
inline constexpr char16_t minutesSingularAbbr[] = u"minutesSingularAbbr";
inline constexpr char16_t minutesPluralAbbr[] = u"minutesPluralAbbr";
inline constexpr char16_t secondsSingularAbbr[] = u"secondsSingularAbbr";
inline constexpr char16_t secondsPluralAbbr[] = u"secondsPluralAbbr";
inline constexpr char16_t scheduledForDateTimeFormat[] = u"scheduledForDateTimeFormat";
inline constexpr char16_t selfDestructAfter[] = u"selfDestructAfter";
inline constexpr char16_t you[] = u"you";
inline constexpr char16_t stringListTwoEntriesAnd[] = u"stringListTwoEntriesAnd";
inline constexpr char16_t stringListMoreThanTwoEntriesAnd[] = u"stringListMoreThanTwoEntriesAnd";
inline constexpr char16_t moreThanThreeMembers[] = u"moreThanThreeMembers";
inline constexpr char16_t anonymousUser[] = u"anonymousUser";
}  // namespace text_keys

// The text catalogue of the current locale.
class TextCatalogue {
 public:
  virtual ~TextCatalogue() = default;
  // The text of a key; the English text for a key the catalogue lacks.
  virtual QString text(QStringView key) const = 0;

  // The installed catalogue, else the English one.
  static const TextCatalogue& current();
  // The installed catalogue; none while the English one stands in.
  static std::shared_ptr<const TextCatalogue> installed();
  // Installs a catalogue (nullptr restores the English one). Event-loop thread only.
  static void setCurrent(std::shared_ptr<const TextCatalogue> catalogue);
  // The English text of any key of the catalogue; the empty text for an unknown key.
  static QString english(QStringView key);
};

// The catalogue's text of the key, else (no catalogue, or it lacks the key) the given English.
QString catalogueTextOr(const std::shared_ptr<const TextCatalogue>& catalogue, QStringView key,
                        const QString& english);

// Short form for the current catalogue's text.
inline QString tr(QStringView key) {
  return TextCatalogue::current().text(key);
}

}  // namespace mervo
