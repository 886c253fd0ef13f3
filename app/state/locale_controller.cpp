/*
 * Holds the interface language and everything that has to change with it: the text catalogue, date
 * formats, the default locale and file type descriptions. setLocale() normalises the code, updates
 * the synchronous settings, then loads the texts and notifies listeners last, so they redraw with
 * everything in place. Free functions beside it normalise locale names, choose a start language
 * from the device's list and look up language names in a fixed table. That table and
 * supportedLanguages() share one order, on which the name lookups rely.
 */
#include "state/locale_controller.h"

#include "functions/date_texts.h"
#include "functions/errors.h"
#include "functions/file_types.h"
#include "functions/logger.h"
#include "functions/messages_all.h"
#include "generated/l10n/l10n.h"

#include <QLocale>

#include <array>

namespace mervo {
namespace {

const Logger localeControllerLogger(QStringLiteral("LocaleController"));

// One row holds the names of all languages written in a single language. A names entry is found by
// position alone, so a new language needs a row, a further entry in each row at the matching
// place, and larger array sizes. An entry left out still compiles and becomes a null pointer.
struct NameRow {
  const char16_t* language;
  std::array<const char16_t*, 15> names;  // in the order of supportedLanguages()
};

// Each supported language's names of all fifteen, as the translators wrote them.
const std::array<NameRow, 15> kLanguageNames = {{
    {u"cs",
     {u"Čeština", u"Němčina", u"Řečtina", u"Angličtina", u"Španělština", u"Francouzština",
      u"Maďarština", u"Italština", u"Polština", u"Portugalština", u"Ruština", u"Slovenština",
      u"Švédština", u"Turečtina", u"Ukrajinština"}},
    {u"de",
     {u"Tschechisch", u"Deutsch", u"Griechisch", u"Englisch", u"Spanisch", u"Französisch",
      u"Ungarisch", u"Italienisch", u"Polnisch", u"Portugiesisch", u"Russisch", u"Slowakisch",
      u"Schwedisch", u"Türkisch", u"Ukrainisch"}},
    {u"el",
     {u"Τσέχικα", u"Γερμανικά", u"Ελληνικά", u"Αγγλικά", u"Ισπανικά", u"Γαλλικά", u"Ουγγρικά",
      u"Ιταλικά", u"Πολωνικά", u"Πορτογαλικά", u"Ρωσικά", u"Σλοβακικά", u"Σουηδικά", u"Τουρκικά",
      u"Ουκρανικά"}},
    {u"en",
     {u"Czech", u"German", u"Greek", u"English", u"Spanish", u"French", u"Hungarian", u"Italian",
      u"Polish", u"Portuguese", u"Russian", u"Slovak", u"Swedish", u"Turkish", u"Ukrainian"}},
    {u"es",
     {u"Checo", u"Alemán", u"Griego", u"Inglés", u"Español", u"Francés", u"Húngaro", u"Italiano",
      u"Polaco", u"Portugués", u"Ruso", u"Eslovaco", u"Sueco", u"Turco", u"Ucraniano"}},
    {u"fr",
     {u"Tchèque", u"Allemand", u"Grec", u"Anglais", u"Espagnol", u"Français", u"Hongrois",
      u"Italien", u"Polonais", u"Portugais", u"Russe", u"Slovaque", u"Suédois", u"Turc",
      u"Ukrainien"}},
    {u"hu",
     {u"Cseh", u"Német", u"Görög", u"Angol", u"Spanyol", u"Francia", u"Magyar", u"Olasz",
      u"Lengyel", u"Portugál", u"Orosz", u"Szlovák", u"Svéd", u"Török", u"Ukrán"}},
    {u"it",
     {u"Ceco", u"Tedesco", u"Greco", u"Inglese", u"Spagnolo", u"Francese", u"Ungherese",
      u"Italiano", u"Polacco", u"Portoghese", u"Russo", u"Slovacco", u"Svedese", u"Turco",
      u"Ucraino"}},
    {u"pl",
     {u"Czeski", u"Niemiecki", u"Grecki", u"Angielski", u"Hiszpański", u"Francuski", u"Węgierski",
      u"Włoski", u"Polski", u"Portugalski", u"Rosyjski", u"Słowacki", u"Szwedzki", u"Turecki",
      u"Ukraiński"}},
    {u"pt",
     {u"Checo", u"Alemão", u"Grego", u"Inglês", u"Espanhol", u"Francês", u"Húngaro", u"Italiano",
      u"Polaco", u"Português", u"Russo", u"Eslovaco", u"Sueco", u"Turco", u"Ucraniano"}},
    {u"ru",
     {u"Чешский", u"немецкий", u"греческий", u"Английский", u"испанский", u"французский",
      u"Венгерский", u"итальянский", u"польский", u"португальский", u"русский", u"Словацкий",
      u"шведский", u"турецкий", u"украинский"}},
    {u"sk",
     {u"Český", u"Nemecký", u"Grécky", u"Anglický", u"Španielsky", u"Francúzsky", u"Maďarský",
      u"Taliansky", u"Poľský", u"Portugalský", u"Ruský", u"Slovenský", u"Švédsky", u"Turecký",
      u"Ukrajinský"}},
    {u"sv",
     {u"Tjeckiska", u"Tyska", u"Grekiska", u"Engelska", u"Spanska", u"Franska", u"Ungerska",
      u"Italienska", u"Polska", u"Portugisiska", u"Ryska", u"Slovakiska", u"Svenska", u"Turkiska",
      u"Ukrainska"}},
    {u"tr",
     {u"Çekçe", u"Almanca", u"Yunanca", u"İngilizce", u"İspanyolca", u"Fransızca", u"Macarca",
      u"İtalyanca", u"Lehçe", u"Portekizce", u"Rusça", u"Slovakça", u"İsveççe", u"Türkçe",
      u"Ukraynaca"}},
    {u"uk",
     {u"Чеська", u"Німецька", u"Грецька", u"Англійська", u"Іспанська", u"Французька", u"Угорська",
      u"Італійська", u"Польська", u"Португальська", u"Російська", u"Словацька", u"Шведська",
      u"Турецька", u"українська"}},
}};

// Expects a bare lower-case code such as "de"; "de_AT" finds nothing. Callers therefore pass it
// through canonicalLanguageCode() first, and must handle nullptr for languages outside the table.
const NameRow* rowOf(const QString& language) {
  for (const NameRow& row : kLanguageNames) {
    if (language == QStringView(row.language)) return &row;
  }
  return nullptr;
}

qsizetype columnOf(const QString& language) {
  // The position in supportedLanguages() doubles as the index into NameRow::names; -1 means the
  // language is not supported.
  return supportedLanguages().indexOf(language);
}

// The catalogue's own delegate: the language classes of `S`.
class GeneratedDelegate final : public CatalogueDelegate {
 public:
  std::shared_ptr<const TextCatalogue> load(const QString& locale) override {
    return l10n::SDelegate::delegate.load(intl::Locale::fromName(locale));
  }
};

// Null means that no replacement is installed and the generated catalogue is used.
std::shared_ptr<CatalogueDelegate>& installedDelegate() {
  static std::shared_ptr<CatalogueDelegate> delegate;
  return delegate;
}

std::unique_ptr<LocaleController>& localeControllerHolder() {
  static std::unique_ptr<LocaleController> instance;
  return instance;
}

// Kept outside the controller, so lastFormattingLocale() can be read without creating one. It has
// no value until setLocale() first changes the language.
std::optional<QString>& lastFormatting() {
  static std::optional<QString> value;
  return value;
}

// No value means the system is asked. An empty list is a real override and stands for a device
// that reports no languages.
std::optional<QStringList>& deviceLocalesOverride() {
  static std::optional<QStringList> value;
  return value;
}

}  // namespace

CatalogueDelegate& CatalogueDelegate::instance() {
  static GeneratedDelegate generated;
  // Checked on each call, so a delegate installed later takes effect at the next load. The
  // reference is good only until setInstance() replaces that delegate; do not keep it.
  if (installedDelegate()) return *installedDelegate();
  return generated;
}

void CatalogueDelegate::setInstance(std::shared_ptr<CatalogueDelegate> delegate) {
  installedDelegate() = std::move(delegate);
}

LocaleController& LocaleController::instance() {
  auto& instance = localeControllerHolder();
  if (!instance) instance.reset(new LocaleController());
  return *instance;
}

LocaleController::LocaleController() : ChangeNotifier(&localeControllerLogger) {}

QCoro::Task<> LocaleController::setLocale(QString locale) {
  // Compared and stored in normalised form, so "de-at" and "de_AT" are the same locale and the
  // second request ends early, without reloading or notifying.
  const QString normalized = normalizedLocale(locale);
  localeControllerLogger.fine(QStringLiteral("setLocale: => ") + canonicalLanguageCode(normalized));
  if (normalized == _locale) co_return;
  // Must be set before asyncS() runs, because that method takes the locale to load from this
  // member and not from an argument.
  _locale = normalized;
  lastFormatting() = normalized;
  AppLocale::setCurrent(normalized);
  // The lists redraw their dates in the new language.
  prepareDateFormatsAhead(normalized);
  // Has to precede the application catalogue's load below, which sets the default locale in its
  // canonical form; the other way round this call would overwrite it.
  intl::setDefaultLocale(normalized);
  // The application catalogue registers its table and names the default locale canonically.
  const intl::Locale parsed = intl::Locale::fromName(normalized);
  if (app_l10n::AppLocalizationDelegate::delegate.isSupported(parsed)) {
    app_l10n::AppLocalizationDelegate::delegate.load(parsed);
  }
  co_await asyncS();
  // Listeners redraw at once: the attachments' file kinds must already read in the new language.
  co_await loadFileTypeDescriptions();
  notifyListeners(QStringLiteral("setLocale"));
}

QCoro::Task<std::shared_ptr<const TextCatalogue>> LocaleController::asyncS() {
  // loadS() falls back to English, so the catalogue stored here may be in another language than
  // _locale. Calling this method alone replaces the current texts without notifying anyone;
  // setLocale() does that afterwards.
  auto loaded = co_await loadS(_locale);
  _loadedS = loaded;
  TextCatalogue::setCurrent(loaded);
  co_return loaded;
}

std::optional<QString> LocaleController::lastFormattingLocale() {
  return lastFormatting();
}

void LocaleController::resetForTests() {
  // The next instance() call builds a new controller. A delegate installed through
  // CatalogueDelegate::setInstance() is not removed here.
  localeControllerHolder().reset();
  intl::resetForTests();
  lastFormatting().reset();
  deviceLocalesOverride().reset();
}

// The order is part of the contract: index 0 is "cs", index 4 is "es", and each row of
// kLanguageNames lists its names in the same sequence. Reordering this list alone would attach
// names to the wrong languages.
const QStringList& supportedLanguages() {
  static const QStringList languages = {
      QStringLiteral("cs"), QStringLiteral("de"), QStringLiteral("el"), QStringLiteral("en"),
      QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("hu"), QStringLiteral("it"),
      QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("sk"),
      QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("uk")};
  return languages;
}

QString normalizedLocale(const QString& locale) {
  // Copied first because replace() changes the string in place. Empty parts are skipped, so
  // "de__at" gives "de_AT" just as "de-at" does.
  const QStringList parts = QString(locale)
                                .replace(QLatin1Char('-'), QLatin1Char('_'))
                                .split(QLatin1Char('_'), Qt::SkipEmptyParts);
  // Empty input, or input made of separators only, yields an empty string.
  if (parts.isEmpty()) return {};
  QString out = canonicalLanguageCode(parts[0]);
  for (qsizetype i = 1; i < parts.size(); ++i) {
    // A four-letter part is a script ("Latn"), a country is upper case.
    const QString& part = parts[i];
    out += QLatin1Char('_') +
           (part.size() == 4 ? part.left(1).toUpper() + part.mid(1).toLower() : part.toUpper());
  }
  return out;
}

QString canonicalLanguageCode(const QString& locale) {
  // Accepts either separator, so it also works on names that have not been through
  // normalizedLocale(): "de-AT" and "de_AT" both leave "de".
  QString language =
      locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
  return intl::Locale{language, std::nullopt, std::nullopt}.normalizedLanguageCode();
}

QCoro::Task<std::shared_ptr<const TextCatalogue>> loadS(QString locale) {
  // Only MervoError leads to the English fallback; other exceptions reach the caller. So does a
  // failure of the English load, since it lies outside the try block.
  try {
    co_return CatalogueDelegate::instance().load(locale);
  } catch (const MervoError&) {
    // Titles, notifications and device names need texts in any locale: a language outside the
    // catalogue reads English. The delegate's error speaks of its generator, not of this client.
    localeControllerLogger.warning(QStringLiteral("loadS: no texts for the locale \"") + locale +
                                   QStringLiteral("\", using English"));
  }
  co_return CatalogueDelegate::instance().load(QStringLiteral("en"));
}

QStringList deviceLocales() {
  // An override is returned as given, without being normalised. The system's languages keep the
  // order Qt reports, which firstSupportedLocale() treats as the order of preference.
  if (deviceLocalesOverride()) return *deviceLocalesOverride();
  QStringList out;
  for (const QString& language : QLocale::system().uiLanguages()) {
    out << normalizedLocale(language);
  }
  return out;
}

namespace {
// "C", "POSIX" and languages outside the catalogue say nothing about the user's language: they
// count as no device locale, so that the interface is English rather than the picker's first row.
QString firstSupportedLocale(const QStringList& locales) {
  for (const QString& locale : locales) {
    // The language decides, but the full locale is returned, so the region survives: "C", "de_AT",
    // "en" gives "de_AT".
    if (supportedLanguages().contains(canonicalLanguageCode(locale))) return locale;
  }
  return QStringLiteral("en");
}
}  // namespace

QString primaryDeviceLocale() {
  static std::optional<QString> primary;
  // The override is tested before the cache and is not stored in it, so a test's locales cannot
  // leak into later calls. The system's answer is worked out once and kept for the life of the
  // process; a change of the system language shows after a restart.
  if (deviceLocalesOverride()) return firstSupportedLocale(*deviceLocalesOverride());
  if (!primary) primary = firstSupportedLocale(deviceLocales());
  return *primary;
}

void setDeviceLocalesForTests(std::optional<QStringList> locales) {
  // Passing no value returns to the system's languages, while an empty list makes
  // primaryDeviceLocale() answer "en".
  deviceLocalesOverride() = std::move(locales);
}

QList<LanguageInfo> getLanguageInfoListByLanguageCode(const QString& languageCode,
                                                      const QString& firstText) {
  const NameRow* row = rowOf(canonicalLanguageCode(languageCode));
  // An interface language outside the table uses the first row, so the list is still complete,
  // with its names in Czech.
  if (!row) row = &kLanguageNames[0];
  // The extra first entry carries no language code and shows the caller's text in both name
  // places, so the list is one longer than supportedLanguages().
  QList<LanguageInfo> list{LanguageInfo{std::nullopt, firstText, firstText}};
  const QStringList& languages = supportedLanguages();
  for (qsizetype i = 0; i < languages.size(); ++i) {
    const NameRow* own = rowOf(languages[i]);
    // Each entry pairs the name in the interface language with the language's name for itself. For
    // "de" and i = 4 that is "Spanisch" and "Español". own is not tested for null because each
    // supported language has a row; adding a language without one breaks this line.
    list.append(LanguageInfo{languages[i], QString::fromUtf16(row->names[std::size_t(i)]),
                             QString::fromUtf16(own->names[std::size_t(i)])});
  }
  return list;
}

QString getLanguageName(const QString& code, const QString& interfaceLanguage) {
  const NameRow* row = rowOf(canonicalLanguageCode(interfaceLanguage));
  const qsizetype column = columnOf(canonicalLanguageCode(code));
  // Unlike the list above there is no fallback row: an unknown interface language gives "Unknown",
  // as does an unknown code. Regions do not matter, so "fr-CA" seen from "de" is column 5,
  // "Französisch".
  if (!row || column < 0) return QStringLiteral("Unknown");
  return QString::fromUtf16(row->names[std::size_t(column)]);
}

}  // namespace mervo
