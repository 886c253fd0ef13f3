/*
 * Resolves locale names and finds interface texts by key. A text request goes from message()
 * through the installed registry to lookupMessage(), which takes the default locale when none is
 * given, picks a table and falls back to the caller's own text. The table for a new locale comes
 * from catalogFor(), which tries the name's forms through verifiedLocale() and remembers the
 * outcome for the next request. The registry and the default locale are function-local statics
 * that the free functions share, so tables can be added only after initializeMessageLookup() has
 * run.
 */
#include "functions/intl.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace mervo::intl {
namespace {

using Pair = std::pair<const char16_t*, const char16_t*>;

// Deprecated two-letter language subtags and their preferred values (IANA registry).
constexpr std::array<Pair, 5> kDeprecatedLanguages = {
    {{u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}}};
constexpr std::array<Pair, 6> kDeprecatedRegions = {{{u"BU", u"MM"},
                                                     {u"DD", u"DE"},
                                                     {u"FX", u"FR"},
                                                     {u"TP", u"TL"},
                                                     {u"YD", u"YE"},
                                                     {u"ZR", u"CD"}}};
// The codes that locale verification tries each way.
constexpr std::array<Pair, 4> kTwinLanguages = {
    {{u"iw", u"he"}, {u"fil", u"tl"}, {u"id", u"in"}, {u"no", u"nb"}}};

template <std::size_t N>
QString replaced(const QString& code, const std::array<Pair, N>& table) {
  for (const auto& [old, current] : table) {
    if (code == QStringView(old)) return QString::fromUtf16(current);
  }
  return code;
}

// Compares the whole string, so "iw" gives "he" while "iw_IL" comes back unchanged.
QString twinOf(const QString& code) {
  for (const auto& [a, b] : kTwinLanguages) {
    if (code == QStringView(a)) return QString::fromUtf16(b);
    if (code == QStringView(b)) return QString::fromUtf16(a);
  }
  return code;
}

bool isSeparator(QChar c) {
  return c == u'-' || c == u'_';
}

// Names longer than nine characters lose their script: "sr_Latn_RS" -> "sr_RS".
QString languageAndRegion(const QString& name) {
  // "sr_Latn_RS" has exactly ten characters; "sr_Latn" has seven and stays as it is.
  if (name.size() < 10) return name;
  return name.left(2) + u'_' + name.right(2);
}

std::optional<QString>& defaultLocaleValue() {
  static std::optional<QString> value;
  return value;
}

std::unique_ptr<CompositeMessageLookup>& registry() {
  static std::unique_ptr<CompositeMessageLookup> lookup;
  return lookup;
}

}  // namespace

// The loop runs one step past the last character so that the end of the name closes the final
// piece. "sr_Latn_RS" yields language "sr", script "Latn" and country "RS"; "de_" yields a country
// that is present but empty. Pieces after the country are dropped, as with "POSIX" in
// "en_US_POSIX".
Locale Locale::fromName(QStringView name) {
  Locale locale;
  qsizetype start = 0;
  int part = 0;
  for (qsizetype i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !isSeparator(name[i])) continue;
    const QString piece = name.mid(start, i - start).toString();
    if (part == 0) {
      locale.languageCode = piece;
    } else if (!locale.countryCode && !locale.scriptCode && piece.size() == 4) {
      locale.scriptCode = piece;
    } else if (!locale.countryCode) {
      locale.countryCode = piece;
    }
    ++part;
    start = i + 1;
  }
  return locale;
}

QString Locale::normalizedLanguageCode() const {
  return replaced(languageCode, kDeprecatedLanguages);
}

std::optional<QString> Locale::normalizedCountryCode() const {
  if (!countryCode) return std::nullopt;
  return replaced(*countryCode, kDeprecatedRegions);
}

QString Locale::toString() const {
  QString out = normalizedLanguageCode();
  if (scriptCode && !scriptCode->isEmpty()) out += u'_' + *scriptCode;
  const auto country = normalizedCountryCode();
  if (country && !country->isEmpty()) out += u'_' + *country;
  return out;
}

// The binary search relies on the ascending order of messages(); in an unsorted table it could
// miss keys that are there. It stops at the first entry not less than the key, hence the equality
// test afterwards.
const QString* MessageTable::lookup(QStringView key) const {
  const auto& entries = messages();
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& e, QStringView k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return it->text;
}

QString canonicalizedLocale(const QString& name) {
  if (name == u"C") return QStringLiteral("en_ISO");
  // Also guards the reads at index 2 and 3 below. "C" has to be handled before it, or it would
  // come back unchanged.
  if (name.size() < 5) return name;
  qsizetype separator = 2;
  if (!isSeparator(name[2])) {
    separator = 3;
    if (!isSeparator(name[3])) return name;
  }
  QString region = name.mid(separator + 1);
  if (region.size() <= 3) region = region.toUpper();
  return name.left(separator) + u'_' + region;
}

QString shortLocale(const QString& name) {
  if (name.size() < 2) return name;
  qsizetype separator = -1;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (isSeparator(name[i])) {
      separator = i;
      break;
    }
  }
  if (separator == -1) return name.size() <= 3 ? name.toLower() : name;
  return name.left(separator).toLower();
}

// With only "he" registered, "iw_IL" fails as itself, as its canonical form and as "iw", then
// passes as the twin of "iw". Forms that coincide are simply tested again.
std::optional<QString> verifiedLocale(const QString& name,
                                      const std::function<bool(const QString&)>& exists) {
  if (exists(name)) return name;
  const QString canonical = canonicalizedLocale(name);
  const QString language = shortLocale(name);
  const QString candidates[] = {
      canonical,         languageAndRegion(name),   language, twinOf(name), twinOf(language),
      twinOf(canonical), QStringLiteral("fallback")};
  for (const QString& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

QString defaultLocale() {
  auto& value = defaultLocaleValue();
  if (!value) value = QStringLiteral("en_US");
  return *value;
}

void setDefaultLocale(const QString& name) {
  defaultLocaleValue() = name;
}

// The finder is asked for the canonical form, so "de-at" requests "de_AT" and the table is stored
// under both names. Only the pointer is kept: the table must outlive the registry.
void CompositeMessageLookup::addLocale(const QString& name, const Finder& finder) {
  if (localeExists(name)) return;
  const QString canonical = canonicalizedLocale(name);
  const MessageTable* table = finder(canonical);
  if (!table) return;
  _available.insert(name, table);
  _available.insert(canonical, table);
  // An earlier request for this name may have remembered that it had no table; forgetting that
  // makes the next request resolve it again.
  if (_lastLocale == name) {
    _lastLocale.reset();
    _lastLookup = nullptr;
  }
}

const MessageTable* CompositeMessageLookup::catalogFor(const QString& locale) {
  const QString verified =
      verifiedLocale(locale, [this](const QString& n) { return localeExists(n); }).value_or(locale);
  // A null result is remembered too, so repeated requests for a locale without a table skip the
  // search.
  _lastLocale = locale;
  _lastLookup = _available.value(verified, nullptr);
  return _lastLookup;
}

QString CompositeMessageLookup::lookupMessage(const QString& ownText,
                                              const std::optional<QString>& locale,
                                              QStringView name) {
  // The argument of value_or is evaluated even when a locale is given, so this call stores "en_US"
  // as the default if none was set.
  const QString actual = locale.value_or(defaultLocale());
  const MessageTable* table = actual == _lastLocale ? _lastLookup : catalogFor(actual);
  if (!table) return ownText;
  const QString* text = table->lookup(name);
  return text ? *text : ownText;
}

CompositeMessageLookup* messageLookup() {
  return registry().get();
}

bool initializeMessageLookup() {
  if (registry()) return false;
  registry() = std::make_unique<CompositeMessageLookup>();
  return true;
}

QString message(const QString& ownText, QStringView name) {
  CompositeMessageLookup* lookup = messageLookup();
  return lookup ? lookup->lookupMessage(ownText, std::nullopt, name) : ownText;
}

// Pointers obtained earlier from messageLookup() dangle after this.
void resetForTests() {
  registry().reset();
  defaultLocaleValue().reset();
}

}  // namespace mervo::intl
