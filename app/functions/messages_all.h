// The application catalogue: loading a locale registers its language's message table with the
// message-lookup service and sets the process-wide default locale. No screen reads it; the
// displayed catalogue is `l10n::S`.
#pragma once

#include "functions/intl.h"

#include <QList>
#include <QMap>
#include <QString>

namespace mervo::messages_all {

// Each of the 15 codes with its loader; every table is part of the program, so a loader does
// nothing.
using LibraryLoader = void (*)();
const QMap<QString, LibraryLoader>& _deferredLibraries();

// Registers the table of the language the name verifies to (de_AT -> de, EN -> en); false, with
// nothing registered, for a name outside the 15.
bool initializeMessages(const QString& localeName);
// The finder handed to the message lookup: the table of the verified name, or none.
const intl::MessageTable* _findGeneratedMessagesFor(const QString& localeName);
// The table of exactly one of the 15 codes ("EN" gives none).
const intl::MessageTable* _findExact(const QString& localeName);
bool _messagesExistFor(const QString& localeName);

}  // namespace mervo::messages_all

namespace mervo::app_l10n {

// The application catalogue object: no texts; an instance marks that the tables are ready.
class S {
 public:
  // Registers the locale's table and sets the default locale to the locale's canonical name,
  // also when no table fits.
  static S load(const intl::Locale& locale);
  // The canonical name that load uses: the language alone when the country code is present and
  // empty, else the full name, canonicalised ("de-at" -> "de_AT", "C" -> "en_ISO").
  static QString localeNameOf(const intl::Locale& locale);
};

class AppLocalizationDelegate {
 public:
  // True when the locale's normalised language code is one of the supported locales' codes.
  bool isSupported(const intl::Locale& locale) const;
  S load(const intl::Locale& locale) const { return S::load(locale); }
  bool shouldReload(const AppLocalizationDelegate& /*old*/) const { return false; }

  // en, cs, de, el, es, fr, hu, it, pl, pt, ru, sk, sv, tr, uk.
  static const QList<intl::Locale>& supportedLocales();
  static const AppLocalizationDelegate delegate;
};

}  // namespace mervo::app_l10n
