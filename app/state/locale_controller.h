// The interface language: the current locale with its text catalogue, the device's preferred
// locales, and the language picker's rows and names.
#pragma once

#include "functions/change_notifier.h"
#include "functions/locale_texts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

// Loads the catalogue of a language; throws MervoError for a language it does not support.
class CatalogueDelegate {
 public:
  virtual ~CatalogueDelegate() = default;
  virtual std::shared_ptr<const TextCatalogue> load(const QString& locale) = 0;

  // The installed delegate; by default the catalogue's own (`l10n::SDelegate`).
  static CatalogueDelegate& instance();
  static void setInstance(std::shared_ptr<CatalogueDelegate> delegate);
};

class LocaleController : public ChangeNotifier {
 public:
  static LocaleController& instance();

  // The interface locale ("en", "de_AT"); en at first.
  const QString& locale() const { return _locale; }
  // The catalogue loaded for the locale; none until the first successful load.
  std::shared_ptr<const TextCatalogue> loadedS() const { return _loadedS; }

  // Makes the locale the interface language. The locale and the formatting default are set
  // before the catalogue loads; a language outside the catalogue loads English. Listeners are
  // notified once the catalogue is installed.
  QCoro::Task<> setLocale(QString locale);
  QCoro::Task<std::shared_ptr<const TextCatalogue>> asyncS();

  // The formatting default that setLocale last set ("de_AT"), none before.
  static std::optional<QString> lastFormattingLocale();

  static void resetForTests();

 private:
  LocaleController();

  QString _locale = QStringLiteral("en");
  std::shared_ptr<const TextCatalogue> _loadedS;
};

// One row of the language picker.
struct LanguageInfo {
  std::optional<QString> locale;
  QString name;
  QString nativeName;

  friend bool operator==(const LanguageInfo&, const LanguageInfo&) = default;
};

// cs, de, el, en, es, fr, hu, it, pl, pt, ru, sk, sv, tr, uk.
const QStringList& supportedLanguages();
// The language part of a locale in its current form ("iw" -> "he", "de_AT" -> "de").
QString canonicalLanguageCode(const QString& locale);
// "de-at" -> "de_AT".
QString normalizedLocale(const QString& locale);

// The catalogue of the locale's language; English for a language outside the catalogue.
QCoro::Task<std::shared_ptr<const TextCatalogue>> loadS(QString locale);

// The operating system's preferred locales ("de_AT", ...), and the first of them whose language
// the catalogue has (else en: "C" and "POSIX" name no language).
QStringList deviceLocales();
QString primaryDeviceLocale();
void setDeviceLocalesForTests(std::optional<QStringList> locales);

// The first row (no locale, `firstText`), then each supported language named in the interface
// language (cs when that language has no row) and in its own.
QList<LanguageInfo> getLanguageInfoListByLanguageCode(const QString& languageCode,
                                                      const QString& firstText);
// The language's name in the interface language; "Unknown" without such a row or column.
QString getLanguageName(const QString& code, const QString& interfaceLanguage);

}  // namespace mervo
