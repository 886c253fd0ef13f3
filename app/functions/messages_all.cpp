/*
 * Connects the generated language tables to the message lookup service. S::load turns a locale
 * into a canonical name, lets initializeMessages register the fitting language, and then sets the
 * default locale whatever the outcome. The loader map, the finder and the list of supported
 * locales read the same generated table list, so a language added there reaches all three.
 */
#include "functions/messages_all.h"

#include "generated/l10n/l10n_tables.h"

namespace mervo::messages_all {

const QMap<QString, LibraryLoader>& _deferredLibraries() {
  static const QMap<QString, LibraryLoader> libraries = [] {
    QMap<QString, LibraryLoader> map;
    for (const auto& table : l10n_tables::kLanguageTables) {
      map.insert(QString::fromUtf16(table.code), [] {});
    }
    return map;
  }();
  return libraries;
}

bool initializeMessages(const QString& localeName) {
  const auto available = intl::verifiedLocale(
      localeName, [](const QString& name) { return _deferredLibraries().contains(name); });
  if (!available) return false;
  // QMap::value gives a null function pointer for an unknown key, so this call depends on the name
  // having been accepted by the check against the same map.
  _deferredLibraries().value (*available)();
  intl::initializeMessageLookup();
  intl::messageLookup()->addLocale(*available, &_findGeneratedMessagesFor);
  return true;
}

const intl::MessageTable* _findGeneratedMessagesFor(const QString& localeName) {
  // The name is verified again because _findExact compares whole codes: "de_AT" must first become
  // "de" to find its table.
  const auto actual = intl::verifiedLocale(localeName, &_messagesExistFor);
  if (!actual) return nullptr;
  return _findExact(*actual);
}

const intl::MessageTable* _findExact(const QString& localeName) {
  for (const auto& table : l10n_tables::kLanguageTables) {
    if (localeName == QStringView(table.code)) return &table.messages();
  }
  return nullptr;
}

bool _messagesExistFor(const QString& localeName) {
  try {
    return _findExact(localeName) != nullptr;
  } catch (...) {
    return false;
  }
}

}  // namespace mervo::messages_all

namespace mervo::app_l10n {

QString S::localeNameOf(const intl::Locale& locale) {
  const auto country = locale.normalizedCountryCode();
  const QString name =
      country && country->isEmpty() ? locale.normalizedLanguageCode() : locale.toString();
  return intl::canonicalizedLocale(name);
}

S S::load(const intl::Locale& locale) {
  const QString name = localeNameOf(locale);
  messages_all::initializeMessages(name);
  // Set whatever the registration gave: dates and numbers follow the locale's own name.
  intl::setDefaultLocale(name);
  return S();
}

const AppLocalizationDelegate AppLocalizationDelegate::delegate;

const QList<intl::Locale>& AppLocalizationDelegate::supportedLocales() {
  static const QList<intl::Locale> locales = [] {
    // English is put first by hand and skipped in the loop, so it leads the list and appears once,
    // wherever the table list has it.
    QList<intl::Locale> list{intl::Locale{QStringLiteral("en"), std::nullopt, std::nullopt}};
    for (const auto& table : l10n_tables::kLanguageTables) {
      const QString code = QString::fromUtf16(table.code);
      if (code != u"en") list.append(intl::Locale{code, std::nullopt, std::nullopt});
    }
    return list;
  }();
  return locales;
}

bool AppLocalizationDelegate::isSupported(const intl::Locale& locale) const {
  const QString language = locale.normalizedLanguageCode();
  for (const intl::Locale& supported : supportedLocales()) {
    // Only languages are compared, so "de_CH" counts as supported through the entry "de".
    if (supported.normalizedLanguageCode() == language) return true;
  }
  return false;
}

}  // namespace mervo::app_l10n
