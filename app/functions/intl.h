// The message-lookup service: locales and their names, the process-wide default locale, and the
// registry of message tables that lookups by key go through.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace mervo::intl {

// A locale as the interface toolkit hands it over: a language code, optionally a script and a
// country code. A country code may be present and empty.
struct Locale {
  QString languageCode;
  std::optional<QString> scriptCode;
  std::optional<QString> countryCode;

  // "de_AT", "de-at", "sr_Latn_RS", "en": the parts as written, a four-letter part being the
  // script.
  static Locale fromName(QStringView name);

  // The language code with deprecated codes replaced ("iw" -> "he", "mo" -> "ro").
  QString normalizedLanguageCode() const;
  // The country code with deprecated region codes replaced ("DD" -> "DE"); none when absent.
  std::optional<QString> normalizedCountryCode() const;
  // The normalised language, script and country joined by "_", empty parts left out.
  QString toString() const;

  friend bool operator==(const Locale&, const Locale&) = default;
};

// One language's table of texts by key.
class MessageTable {
 public:
  struct Entry {
    QStringView key;
    const QString* text;
  };

  virtual ~MessageTable() = default;
  virtual QString localeName() const = 0;
  // Every key with its text, in ascending code-point order of the keys.
  virtual const std::vector<Entry>& messages() const = 0;
  // The key's text; nullptr when the table lacks the key.
  const QString* lookup(QStringView key) const;
};

// "C" -> "en_ISO"; up to four characters unchanged; else a "-" or "_" at index 2 (or 3) splits
// language and region, the region upper-cased when shorter than four characters ("de-at" ->
// "de_AT").
QString canonicalizedLocale(const QString& name);
// The language part of a name, lower-cased ("de_AT" -> "de", "EN" -> "en").
QString shortLocale(const QString& name);

// The first of the name's forms that passes the test: the name, its canonical form, its
// language-and-region form, its language-only form, then the deprecated twins (iw/he, fil/tl,
// id/in, no/nb) of the name, the language and the canonical form, and "fallback". None when no
// form passes.
std::optional<QString> verifiedLocale(const QString& name,
                                      const std::function<bool(const QString&)>& exists);

// The process-wide default locale; reading it while unset stores "en_US".
QString defaultLocale();
void setDefaultLocale(const QString& name);

// The registry of message tables by locale name, installed once per process.
class CompositeMessageLookup {
 public:
  using Finder = std::function<const MessageTable*(const QString&)>;

  bool localeExists(const QString& name) const { return _available.contains(name); }
  // Registers the table that the finder yields for the name's canonical form, under the name and
  // under that form; nothing when the name is registered already or the finder yields none.
  void addLocale(const QString& name, const Finder& finder);
  // The text of the key in the table of the locale (the default locale when none is given),
  // else the caller's own text.
  QString lookupMessage(const QString& ownText, const std::optional<QString>& locale,
                        QStringView name);

  qsizetype registeredNames() const { return _available.size(); }

 private:
  const MessageTable* catalogFor(const QString& locale);

  QHash<QString, const MessageTable*> _available;
  std::optional<QString> _lastLocale;
  const MessageTable* _lastLookup = nullptr;
};

// The installed registry; none until the first table is registered.
CompositeMessageLookup* messageLookup();
// Installs the registry when none is; true when this call installed it.
bool initializeMessageLookup();
// A text by key through the registry, in the default locale; the caller's text without a table
// or key.
QString message(const QString& ownText, QStringView name);

// Forgets the registry and the default locale.
void resetForTests();

}  // namespace mervo::intl
