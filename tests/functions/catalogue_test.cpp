/*
 * Checks the text formatter, the translated message tables and the two ways to reach them. One way
 * asks for a language's catalogue, whose getters read that language's table and fall back to
 * English; the other registers tables by locale name and looks messages up by key under the
 * default locale. The table tests pin sizes, first and last keys, placeholder order and selected
 * wordings, so a changed translation can require a change here. Registered tables and the default
 * locale are shared by the whole process, so the loading tests depend on what ran before them.
 */
#include "functions/errors.h"
#include "functions/intl.h"
#include "functions/messages_all.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "generated/l10n/l10n_tables.h"

#include "build_settings.h"

#include <gtest/gtest.h>

namespace mervo::catalogue_test {
namespace {

// Any name is accepted here, also one without a catalogue; the refusal comes later, in the lookup.
intl::Locale locale(const char* name) {
  return intl::Locale::fromName(QString::fromLatin1(name));
}

// Throws MervoError for a language without a catalogue, which LookupSAndItsDelegates relies on.
std::shared_ptr<const l10n::S> catalogue(const char* language) {
  return l10n::lookupS(locale(language));
}

// Reads up to the terminating zero, so expected texts can be written as u"" literals with accents,
// Greek or Cyrillic letters.
QString u16(const char16_t* text) {
  return QString::fromUtf16(text);
}

TEST(TextFormat, Table) {
  const auto en = catalogue("en");
  struct Case {
    QString format;
    QList<FormatArg> values;
    QString expected;
  };
  // Widths follow the printf manner: for the values "ab", 4 and 7, "%5s" pads on the left to "
  // ab", "%-3d" pads on the right to "4  ", and "%03d" fills with zeros to "007". A "%d" also
  // takes a text that holds a number, such as "7".
  const Case cases[] = {
      {en->progressAttachmentsProcessed(), {42}, QStringLiteral("Attachments: 42 %")},
      {QStringLiteral("%d of max. %d members"), {3, 10}, QStringLiteral("3 of max. 10 members")},
      // Values without a placeholder are dropped.
      {QStringLiteral("Chat: %s"), {u"a", u"b"}, QStringLiteral("Chat: a")},
      // A "%" that no conversion letter follows stays.
      {QStringLiteral("50%, %s"), {u"x"}, QStringLiteral("50%, x")},
      {QStringLiteral("100%"), {}, QStringLiteral("100%")},
      {QStringLiteral("%d"), {QStringLiteral("7")}, QStringLiteral("7")},
      {QStringLiteral("%s"), {qint64(-12)}, QStringLiteral("-12")},
      {QStringLiteral("[%5s|%-3d|%03d]"), {u"ab", 4, 7}, QStringLiteral("[   ab|4  |007]")},
      // One pass: a value that itself holds a placeholder is not read again.
      {QStringLiteral("%s and %s"), {u"%s", u"b"}, QStringLiteral("%s and b")},
  };
  for (const Case& c : cases) {
    // The cases share one expectation, so the trace tells which format failed.
    SCOPED_TRACE(c.format.toStdString());
    EXPECT_EQ(formatText(c.format, c.values), c.expected);
  }
}

TEST(TextFormat, Errors) {
  struct Case {
    QString format;
    QList<FormatArg> values;
    QString message;
  };
  // Too few values raise an error, whereas too many are dropped: "%s and %d, %s" with two values
  // fails at its third placeholder. The text "many" fails for "%d" because it holds no number,
  // unlike the "7" in the table above.
  const Case cases[] = {
      {QStringLiteral("%S"), {u"x"}, QStringLiteral("Unknown format type S")},
      {QStringLiteral("Value %x"), {u"x"}, QStringLiteral("Unknown format type x")},
      // The lenient filler kept these; the formatter raises.
      {QStringLiteral("%s and %d, %s"),
       {u"a", 2},
       QStringLiteral("Missing value for placeholder %s")},
      {QStringLiteral("%d files"), {}, QStringLiteral("Missing value for placeholder %d")},
      {QStringLiteral("%d files"), {u"many"}, QStringLiteral("Invalid argument for %d")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.toStdString());
    try {
      // The result is of no interest; when the call returns at all, the next line reports the case
      // as failed.
      formatText(c.format, c.values);
      ADD_FAILURE() << "no error";
    } catch (const PlaceholderError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // The callers that must show something keep the unfilled text.
  const auto en = catalogue("en");
  EXPECT_EQ(formatTextOrUnfilled(en->clientTooOldMessage(), {u"2.1"}, QStringLiteral("test")),
            en->clientTooOldMessage());
  // Shown unformatted, the account deletion warning keeps its percent sign.
  EXPECT_TRUE(en->reallyDeleteAccountDialogMessage().contains(u"100% sure"));
}

TEST(Catalogue, EveryGetterReturnsItsTablesTextInEveryLanguage) {
  // Pins the number of getters, so adding or removing one means updating this figure.
  ASSERT_EQ(l10n_tables::kGetterCount, 787);
  const auto english = catalogue("en");
  for (const auto& language : l10n::SDelegate::supportedLocales()) {
    SCOPED_TRACE(language.languageCode.toStdString());
    const auto s = l10n::lookupS(language);
    EXPECT_EQ(s->localeName(), language.languageCode);
    const intl::MessageTable& table = s->messageTable();
    EXPECT_EQ(table.localeName(), language.languageCode);
    const bool full = language.languageCode == u"en" || language.languageCode == u"de";
    // The tables of the other languages lack the 13 keys listed in kEnglishAndGermanOnly: 1082 -
    // 13 = 1069.
    EXPECT_EQ(table.messages().size(), full ? 1082U : 1069U);
    // Starting at 1 lets each key be compared with the one before it. The strict comparison
    // demands ascending order and also rules out duplicate keys.
    for (std::size_t i = 1; i < table.messages().size(); ++i) {
      ASSERT_LT(table.messages()[i - 1].key, table.messages()[i].key);
    }
    for (const auto& getter : l10n_tables::kGetters) {
      const QStringView key = l10n_tables::kKeys[getter.key];
      // Null where the language lacks the key. The expected text then comes from the English
      // table, which must therefore hold the key of each getter, or the dereference below has
      // nothing to point to.
      const QString* own = table.lookup(key);
      // The getter is called through a member pointer. Binding its result to a reference keeps the
      // address, which is compared with the table entry further down.
      const QString& text = (s.get()->*getter.get)();
      EXPECT_EQ(text, own ? *own : *english->messageTable().lookup(key))
          << key.toString().toStdString();
      // A getter hands out the stored text itself.
      if (own) {
        // Compares addresses, not contents: a getter that returned a copy would pass the check
        // above and fail here.
        EXPECT_EQ(&text, own);
      }
    }
    for (const QStringView key : l10n_tables::kKeys) {
      // An unknown key yields an empty text, so a text that is not empty shows that the key was
      // found in the language's own table or in the English one.
      EXPECT_FALSE(s->text(key).isEmpty()) << key.toString().toStdString();
    }
  }
}

TEST(Catalogue, SingleKeys) {
  // Czech and Greek have no entry of their own for these two keys and show the English text, while
  // German has its own.
  EXPECT_EQ(catalogue("cs")->notAvailable(), QStringLiteral("Not available"));
  EXPECT_EQ(catalogue("el")->onThisDevice(), QStringLiteral("on this device"));
  EXPECT_EQ(catalogue("de")->notAvailable(), u16(u"Nicht verfügbar"));
  EXPECT_EQ(catalogue("de")->onThisDevice(), u16(u"auf diesem Gerät"));
  for (const auto& language : l10n::SDelegate::supportedLocales()) {
    const auto s = l10n::lookupS(language);
    // The placeholder for an unnamed user or group is the same hourglass character in all
    // supported languages.
    EXPECT_EQ(s->anonymousUser(), u16(u"\u23F3"));
    EXPECT_EQ(s->anonymousGroup(), u16(u"\u23F3"));
    EXPECT_EQ(s->chatBubbleShortSampleText(), QStringLiteral("Lorem ipsum dolor"));
    // Both deletion warnings: the question, an empty line and what it means.
    for (const QString& warning :
         {s->deleteAccountDialogMessage(), s->reallyDeleteAccountDialogMessage()}) {
      const QStringList parts = warning.split(QStringLiteral("\n\n"));
      // Must stop the test on failure, because parts[1] is read next.
      ASSERT_EQ(parts.size(), 2) << warning.toStdString();
      EXPECT_FALSE(parts[0].isEmpty() || parts[1].isEmpty()) << warning.toStdString();
    }
  }
  EXPECT_EQ(catalogue("en")->deleteAccountDialogMessage(),
            QStringLiteral("Do you really want to delete this account?\n\n"
                           "You can not revert this action!"));
  // The table's own lookup has no English fallback and returns null for a missing key; the
  // fallback belongs to the catalogue class, as text() shows below.
  EXPECT_FALSE(messages_sv::messages().lookup(u"restartNeeded"));
  EXPECT_TRUE(messages_de::messages().lookup(u"restartNeeded"));
  // The trailing underscore is there because delete is a C++ keyword.
  EXPECT_EQ(catalogue("en")->delete_(), QStringLiteral("Delete"));
  EXPECT_EQ(catalogue("de")->aboutOrganization(), QStringLiteral("n.v."));
  EXPECT_EQ(*messages_en::messages().lookup(u"deviceCouplingStandaloneBusinessAccountNotPermitted"),
            QStringLiteral("N.A."));
  EXPECT_EQ(*messages_de::messages().lookup(u"displayDateFormat"), QStringLiteral("d. MMM y"));
  // The port by key falls back to English where a table lacks the key.
  EXPECT_EQ(catalogue("sv")->text(u"restartNeeded"), catalogue("en")->text(u"restartNeeded"));
  EXPECT_EQ(catalogue("sv")->text(u"noSuchKey"), QString());
}

TEST(Catalogue, LookupSAndItsDelegates) {
  // The country is dropped when choosing a catalogue: "de_AT" gets the German one, which reports
  // "de" as its name.
  EXPECT_EQ(catalogue("de_AT")->localeName(), QStringLiteral("de"));
  EXPECT_EQ(catalogue("pt_BR")->localeName(), QStringLiteral("pt"));
  // Besides a language without a catalogue, this covers a name in capitals, which is not matched
  // to "en", and "C", which is not mapped to English here.
  for (const char* name : {"ja", "EN", "C"}) {
    SCOPED_TRACE(name);
    try {
      catalogue(name);
      ADD_FAILURE() << "no error";
    } catch (const MervoError& e) {
      EXPECT_TRUE(e.message().startsWith(
          QStringLiteral("S.delegate failed to load unsupported locale \"") +
          QString::fromLatin1(name) +
          QStringLiteral("\". This is likely an issue with the localizations generation tool. ")))
          << e.message().toStdString();
    }
  }
  const auto& app = app_l10n::AppLocalizationDelegate::delegate;
  for (const char* name : {"en", "de_AT", "pt_BR", "uk"}) {
    EXPECT_TRUE(l10n::SDelegate::delegate.isSupported(locale(name))) << name;
    EXPECT_TRUE(app.isSupported(locale(name))) << name;
  }
  // "ro" and "mo" are both refused, although localeNameOf() turns the second into the first.
  for (const char* name : {"nb", "ja", "ro", "mo"}) {
    EXPECT_FALSE(l10n::SDelegate::delegate.isSupported(locale(name))) << name;
    EXPECT_FALSE(app.isSupported(locale(name))) << name;
  }
  EXPECT_FALSE(l10n::SDelegate().shouldReload(l10n::SDelegate::delegate));
  EXPECT_FALSE(app_l10n::AppLocalizationDelegate().shouldReload(app));
  QStringList displayed;
  for (const auto& l : l10n::SDelegate::supportedLocales()) displayed << l.toString();
  // Both lists hold the same 15 languages in a fixed order; this one is alphabetical, while the
  // application's list puts English first.
  EXPECT_EQ(displayed.join(u' '), QStringLiteral("cs de el en es fr hu it pl pt ru sk sv tr uk"));
  QStringList application;
  for (const auto& l : app_l10n::AppLocalizationDelegate::supportedLocales()) {
    application << l.toString();
  }
  EXPECT_EQ(application.join(u' '), QStringLiteral("en cs de el es fr hu it pl pt ru sk sv tr uk"));
}

TEST(Catalogue, LocaleNames) {
  struct Case {
    const char* name;
    const char* canonical;
  };
  // A hyphen becomes an underscore and a lower-case country is raised, so "de-at" gives "de_AT"
  // and "yue_hk" gives "yue_HK". Capitals in the language part, script names and long words stay
  // as they are, and only "C" is replaced by another name.
  for (const Case& c : std::initializer_list<Case>{{"de-at", "de_AT"},
                                                   {"de_AT", "de_AT"},
                                                   {"C", "en_ISO"},
                                                   {"EN", "EN"},
                                                   {"ja_JP", "ja_JP"},
                                                   {"zh_Hant", "zh_Hant"},
                                                   {"yue_hk", "yue_HK"},
                                                   {"deutsch", "deutsch"}}) {
    EXPECT_EQ(intl::canonicalizedLocale(QString::fromLatin1(c.name)),
              QString::fromLatin1(c.canonical))
        << c.name;
  }
  // The country code: replaced where deprecated, and a present but empty one leaves the
  // language alone.
  EXPECT_EQ(app_l10n::S::localeNameOf(locale("de_DD")), QStringLiteral("de_DE"));
  // The language part is replaced as well where it is deprecated: "mo" becomes "ro", and the empty
  // country leaves no trailing underscore.
  EXPECT_EQ(app_l10n::S::localeNameOf(locale("mo_")), QStringLiteral("ro"));
  EXPECT_EQ(app_l10n::S::localeNameOf(locale("sr_Latn_RS")), QStringLiteral("sr_Latn_RS"));
  // Stands in for the set of available locales, so the fallback can be tested without registering
  // tables.
  const auto exists = [](const QString& name) { return name == u"de" || name == u"he"; };
  // The full name is not available, so the bare language is taken. In the next check "iw" is the
  // old code for Hebrew and leads to "he"; when nothing fits, the result is nullopt.
  EXPECT_EQ(intl::verifiedLocale(QStringLiteral("de_AT"), exists), QStringLiteral("de"));
  EXPECT_EQ(intl::verifiedLocale(QStringLiteral("iw_IL"), exists), QStringLiteral("he"));
  EXPECT_EQ(intl::verifiedLocale(QStringLiteral("ja_JP"), exists), std::nullopt);
}

TEST(Catalogue, LoadingTheApplicationCatalogue) {
  // Read while unset, the default locale is en_US, and that value stays.
  EXPECT_FALSE(intl::messageLookup());
  // Holds only while nothing in the process has set a default locale or registered a table.
  EXPECT_EQ(intl::defaultLocale(), QStringLiteral("en_US"));
  struct Case {
    const char* locale;
    bool registers;
    const char* defaultLocale;
    qsizetype names;  // registered names afterwards
  };
  // The order matters, because the name counts build up from row to row: Japanese registers
  // nothing, German brings the count to 1, "EN" to 2 and Portuguese to 3. Repeated rows add no
  // name, and neither does "C", whose English is already there.
  const Case cases[] = {
      {"ja_JP", false, "ja_JP", 0}, {"de-at", true, "de_AT", 1}, {"de_AT", true, "de_AT", 1},
      {"EN", true, "EN", 2},        {"C", true, "en_ISO", 2},    {"pt_BR", true, "pt_BR", 3},
      {"pt_BR", true, "pt_BR", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const QString name = app_l10n::S::localeNameOf(locale(c.locale));
    // True means that a table was found for the name, not that it was newly registered: the
    // repeated German and Portuguese rows return true with an unchanged count.
    EXPECT_EQ(messages_all::initializeMessages(name), c.registers);
    // Loading sets the default locale even where no table exists, as the "ja_JP" row shows.
    app_l10n::AppLocalizationDelegate::delegate.load(locale(c.locale));
    EXPECT_EQ(intl::defaultLocale(), QString::fromLatin1(c.defaultLocale));
    // There is no lookup object until a first table is registered, so its absence counts as zero
    // names.
    const qsizetype names = intl::messageLookup() ? intl::messageLookup()->registeredNames() : 0;
    EXPECT_EQ(names, c.names);
  }
  // German was loaded as "de_AT" but is registered under its table's name, "de".
  EXPECT_TRUE(intl::messageLookup()->localeExists(QStringLiteral("de")));
  EXPECT_FALSE(intl::messageLookup()->localeExists(QStringLiteral("de_AT")));
  // The exact search takes the name literally, with case and country. The search for generated
  // messages below it also falls back from "es_ES" to "es".
  EXPECT_EQ(messages_all::_findExact(QStringLiteral("EN")), nullptr);
  EXPECT_EQ(messages_all::_findExact(QStringLiteral("en")), &messages_en::messages());
  EXPECT_FALSE(messages_all::_messagesExistFor(QStringLiteral("es_ES")));
  EXPECT_EQ(messages_all::_findGeneratedMessagesFor(QStringLiteral("es_ES")),
            &messages_es::messages());
  EXPECT_EQ(messages_all::_deferredLibraries().keys().join(u' '),
            QStringLiteral("cs de el en es fr hu it pl pt ru sk sv tr uk"));
  // Lookups by key follow the default locale, else give the caller's own text.
  intl::setDefaultLocale(QStringLiteral("de_AT"));
  // The default "de_AT" leads to the German table, so the caller's text "own" is used only for a
  // key that is not found.
  EXPECT_EQ(intl::message(QStringLiteral("own"), u"notAvailable"), u16(u"Nicht verfügbar"));
  EXPECT_EQ(intl::message(QStringLiteral("own"), u"noSuchKey"), QStringLiteral("own"));
  // A default locale without a table gives the caller's text, not the English one.
  intl::setDefaultLocale(QStringLiteral("ja"));
  EXPECT_EQ(intl::message(QStringLiteral("own"), u"notAvailable"), QStringLiteral("own"));
}

TEST(Catalogue, RomanceTables) {
  struct Case {
    const char* language;
    const char16_t* attachments;
    const char16_t* lengthLabel;
  };
  // French puts a narrow no-break space, U+202F, before the colon, so the expected texts spell it
  // out as an escape.
  const Case cases[] = {
      {"es", u"Archivos adjuntos: 42 %", u"Duración máxima: 3 min"},
      {"fr", u"Pièces jointes\u202f: 42 %", u"Durée maximale\u202f: 3 min"},
      {"it", u"Allegati: 42 %", u"Lunghezza massima consentita: 3 min"},
      {"pt", u"Anexos: 42 %", u"Comprimento máximo permitido: 3 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto s = catalogue(c.language);
    const intl::MessageTable& table = s->messageTable();
    EXPECT_EQ(table.localeName(), QString::fromLatin1(c.language));
    ASSERT_EQ(table.messages().size(), 1069U);
    EXPECT_EQ(table.messages().front().key, u"about");
    EXPECT_EQ(table.messages().back().key, u"yourMobilePhoneNumber");
    EXPECT_FALSE(table.lookup(u"videoQualityHighest"));
    EXPECT_EQ(formatText(s->progressAttachmentsProcessed(), {42}), u16(c.attachments));
    const QString devices = formatText(s->devicesOfAllowedUsed(), {2, 5});
    // Values are filled in by position, so a translation must mention the used devices before the
    // allowed ones; swapped wording would show the numbers in the wrong roles.
    EXPECT_LT(devices.indexOf(u'2'), devices.indexOf(u'5')) << devices.toStdString();
    const QString video = formatText(s->videoTooLong(), {u"3 min", u"100 MB"});
    EXPECT_TRUE(video.contains(u16(c.lengthLabel))) << video.toStdString();
    EXPECT_LT(video.indexOf(u"3 min"), video.indexOf(u"100 MB"));
    // The number and the sign are looked for separately, which leaves the spacing between them to
    // each language.
    EXPECT_TRUE(s->reallyDeleteAccountDialogMessage().contains(u"100"));
    EXPECT_TRUE(s->reallyDeleteAccountDialogMessage().contains(u'%'));
    for (const char16_t* key :
         {u"imageQualityLowDescription", u"imageQualityStandardDescription"}) {
      EXPECT_FALSE(s->text(key).contains(u'%')) << QString::fromUtf16(key).toStdString();
    }
  }
  const auto es = catalogue("es");
  for (const char16_t* key :
       {u"resetAutoDownloadSettings", u"resetAutoSaveSettings", u"resetExtendedSettings",
        u"resetExtendedSettingsTitle", u"resetNotificationAndSoundSettings",
        u"resetPrivacySettings", u"resetPrivacySettingsTitle", u"resetToDefaultsAction"}) {
    // Spanish uses one wording for all eight reset keys.
    EXPECT_EQ(es->text(key), QStringLiteral("Ajustes por defecto"));
  }
  EXPECT_EQ(es->stringListTwoEntriesAnd(), QStringLiteral("y"));
  // The maker's company comes from the build settings.
  EXPECT_TRUE(catalogue("pt")->configurationErrorApplicationNotAuthorized().endsWith(
      QStringLiteral(MERVO_MAKER_COMPANY ".")));
  EXPECT_TRUE(catalogue("es")->adviceMediaPermissionMessage().contains(
      QStringLiteral("Nosotros en " MERVO_MAKER_DOMAIN)));
}

// The keys that only the English and German tables hold.
const char16_t* const kEnglishAndGermanOnly[] = {u"imageQualityHigh",
                                                 u"imageQualityHighDescription",
                                                 u"imageQualityHighest",
                                                 u"imageQualityHighestDescription",
                                                 u"notAuthorized",
                                                 u"notAvailable",
                                                 u"notEligible",
                                                 u"onThisDevice",
                                                 u"onThisVersion",
                                                 u"pleaseRestart",
                                                 u"restartNeeded",
                                                 u"videoQualityHighest",
                                                 u"videoQualityHighestDescription"};

// The languages tested with this list use one text for all its keys, so the first entry serves as
// the reference for the rest.
const char16_t* const kResetKeys[] = {u"resetAutoDownloadSettings",
                                      u"resetAutoSaveSettings",
                                      u"resetExtendedSettings",
                                      u"resetExtendedSettingsTitle",
                                      u"resetNotificationAndSoundSettings",
                                      u"resetPrivacySettings",
                                      u"resetPrivacySettingsTitle",
                                      u"resetToDefaultsAction"};

// Shared checks for a table without the English and German extras. A failed ASSERT_EQ leaves only
// this helper, so the calling test goes on; it also keeps front() and back() from running on an
// empty table.
void expectTableFrame(const intl::MessageTable& table, const char* language) {
  EXPECT_EQ(table.localeName(), QString::fromLatin1(language));
  ASSERT_EQ(table.messages().size(), 1069U);
  EXPECT_EQ(table.messages().front().key, u"about");
  EXPECT_EQ(table.messages().back().key, u"yourMobilePhoneNumber");
  for (const char16_t* key : kEnglishAndGermanOnly) {
    EXPECT_FALSE(table.lookup(key)) << QString::fromUtf16(key).toStdString();
  }
}

// A value for each "%s" and "%d" of a text, in order.
QList<FormatArg> sampleValues(const QString& text) {
  QList<FormatArg> values;
  // Stops one short of the end so that the next character can be read; a "%" at the very end
  // counts as no placeholder.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    const QChar next = text[i + 1];
    if (next == u's') values << FormatArg(u"Anna");
    if (next == u'd') values << FormatArg(7);
    // The character after the sign is consumed too. For "%%s" the scan skips both signs and sees a
    // plain "s", so no value is added.
    if (next == u's' || next == u'd' || next == u'%') ++i;
  }
  return values;
}

TEST(Catalogue, CentralEuropeanTables) {
  struct Case {
    const char* language;
    const char16_t* about;  // null where the table's texts leave it open
    const char16_t* lastText;
    const char16_t* threeMinutes;
    const char16_t* hundredPercent;  // null: the text says it in words
  };
  // Czech has no percent sign to look for, as its warning uses words. Slovak leaves the first and
  // last texts open, so those two checks are skipped for it.
  const Case cases[] = {
      {"cs", u"O aplikaci", u"Vaše číslo mobilního telefonu", u"3 minuty", nullptr},
      {"hu", u"Az alkalmazásról", u"Az Ön mobiltelefonszáma", u"3 perc", u"100%-ig"},
      {"pl", u"Informacje o aplikacji", u"Numer telefonu komórkowego", u"3 minuty", u"w 100%"},
      {"sk", nullptr, nullptr, u"3 minúty", u"100 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto s = catalogue(c.language);
    const intl::MessageTable& table = s->messageTable();
    expectTableFrame(table, c.language);
    if (c.about) {
      EXPECT_EQ(s->about(), u16(c.about));
      EXPECT_EQ(s->text(u"yourMobilePhoneNumber"), u16(c.lastText));
    }
    EXPECT_EQ(s->notAvailable(), QStringLiteral("Not available"));
    // Each pair joins a getter with two different numbers, whose positions in the filled text show
    // that the translation keeps their order: 31 before 100, and 2 before 5.
    for (const auto& [getter, values] :
         {std::pair{&l10n::S::groupMemberCountMessage, std::pair{31, 100}},
          std::pair{&l10n::S::devicesOfAllowedUsed, std::pair{2, 5}}}) {
      const QString filled = formatText((s.get()->*getter)(), {values.first, values.second});
      EXPECT_LT(filled.indexOf(QString::number(values.first)),
                filled.indexOf(QString::number(values.second)))
          << filled.toStdString();
    }
    EXPECT_TRUE(formatText(s->progressAttachmentsProcessed(), {42}).endsWith(u"42 %"));
    EXPECT_TRUE(s->text(u"videoQualityHighDescription").contains(u16(c.threeMinutes)));
    // Shown unformatted, the deletion warning keeps its sign, or has none where it says it in
    // words.
    const QString reallyDelete = s->reallyDeleteAccountDialogMessage();
    if (c.hundredPercent) {
      EXPECT_TRUE(reallyDelete.contains(u16(c.hundredPercent))) << reallyDelete.toStdString();
    } else {
      EXPECT_FALSE(reallyDelete.contains(u'%'));
    }
  }
  const auto cs = catalogue("cs");
  // Looking for each value together with its label shows that the duration and the size were not
  // swapped.
  const QString video = formatText(cs->videoTooLong(), {u"3:00", u"100 MB"});
  EXPECT_TRUE(video.contains(u16(u"délka: 3:00"))) << video.toStdString();
  EXPECT_TRUE(video.contains(u16(u"velikost: 100 MB"))) << video.toStdString();
  for (const char* language : {"cs", "sk"}) {
    const auto s = catalogue(language);
    // Czech and Slovak use their word for cancel for the tooltip and for undo as well.
    EXPECT_EQ(s->text(u"tooltipCancel"), s->cancel()) << language;
    EXPECT_EQ(s->text(u"undo"), s->cancel()) << language;
  }
  const auto pl = catalogue("pl");
  EXPECT_EQ(pl->text(u"tooltipZoomIn"), pl->text(u"tooltipZoomOut"));
  // Read from the table itself, so an English fallback cannot stand in for the Polish entry.
  EXPECT_EQ(*pl->messageTable().lookup(u"displayHourFormat"), QStringLiteral("gg:mm"));
  for (const char* language : {"pl", "sk"}) {
    const auto s = catalogue(language);
    for (const char16_t* key : kResetKeys) {
      EXPECT_EQ(s->text(key), s->text(kResetKeys[0])) << language;
    }
  }
  EXPECT_EQ(catalogue("pl")->text(kResetKeys[0]), QStringLiteral("Ustawienia domyślne"));
  EXPECT_EQ(catalogue("sk")->text(kResetKeys[0]), QStringLiteral("Predvolené nastavenia"));
}

TEST(Catalogue, GreekCyrillicAndTurkishTables) {
  const auto english = catalogue("en");
  const intl::MessageTable& englishTable = english->messageTable();
  for (const char* language : {"el", "ru", "tr", "uk"}) {
    SCOPED_TRACE(language);
    const auto s = catalogue(language);
    const intl::MessageTable& table = s->messageTable();
    expectTableFrame(table, language);
    // The keys the table lacks read in English through the language's catalogue class.
    for (const char16_t* key : kEnglishAndGermanOnly) {
      EXPECT_EQ(s->text(key), english->text(key)) << QString::fromUtf16(key).toStdString();
    }
    EXPECT_EQ(s->notAvailable(), english->notAvailable());
    // Every text with placeholders, filled with a value for each, keeps none unfilled.
    for (const auto& entry : englishTable.messages()) {
      const QString* own = table.lookup(entry.key);
      // Keys the language lacks have no text of its own to fill. The deletion warning is left out
      // because it is shown unformatted and its percent sign is plain text.
      if (!own || entry.key == u"reallyDeleteAccountDialogMessage") continue;
      // The values follow the English placeholders, so the translation must take the same kinds in
      // the same order. Where English has "%s" then "%d", the values are "Anna" and 7; a
      // translation that swaps the two raises an error, because "Anna" is no number.
      const QList<FormatArg> values = sampleValues(*englishTable.lookup(entry.key));
      if (values.isEmpty()) continue;
      const QString filled = formatText(*own, values);
      EXPECT_FALSE(filled.contains(u"%s") || filled.contains(u"%d"))
          << entry.key.toString().toStdString() << ": " << filled.toStdString();
    }
  }
  const auto el = catalogue("el");
  EXPECT_EQ(el->text(u"tooltipZoomIn"), el->text(u"tooltipZoomOut"));
  EXPECT_TRUE(el->reallyDeleteAccountDialogMessage().contains(u"100%"));
  const auto tr = catalogue("tr");
  // Turkish writes the percent sign before the number, here and in the "%100" of the deletion
  // warning.
  EXPECT_EQ(formatText(tr->progressAttachmentsProcessed(), {42}), u16(u"Ataşman: % 42"));
  EXPECT_TRUE(
      formatText(tr->leaveGroupMessage(), {u"Yelken"}).contains(u16(u"\u201cYelken\u201d")));
  EXPECT_TRUE(tr->reallyDeleteAccountDialogMessage().contains(u"%100"));
  EXPECT_EQ(tr->dismiss(), tr->reject());
  const auto uk = catalogue("uk");
  EXPECT_TRUE(formatText(uk->starredMessagesTitle(), {u"Друзі"}).endsWith(u16(u": Друзі")));
  EXPECT_TRUE(uk->reallyDeleteAccountDialogMessage().contains(u"100%"));
  EXPECT_TRUE(catalogue("ru")->reallyDeleteAccountDialogMessage().contains(u"100%"));
}

TEST(Catalogue, LoadingGreekRussianAndGreekAgainBuildsGreekOnce) {
  // Other cases of this process may have registered languages already.
  const auto known = [](const char* name) {
    return intl::messageLookup() && intl::messageLookup()->localeExists(QString::fromLatin1(name));
  };
  // Must be read before the first load below, as must the count of names still to come.
  const qsizetype before = intl::messageLookup() ? intl::messageLookup()->registeredNames() : 0;
  // Counts only the languages not yet registered. With 3 names before and neither language known,
  // the expected total is 5; with both known it stays 3.
  const qsizetype added = (known("el") ? 0 : 1) + (known("ru") ? 0 : 1);
  EXPECT_TRUE(messages_all::initializeMessages(QStringLiteral("el")));
  const intl::MessageTable* greek = &messages_el::messages();
  // The address of the first entry is kept because a table refilled in place would have the same
  // object address but could have new storage.
  const auto* greekEntries = greek->messages().data();
  EXPECT_TRUE(messages_all::initializeMessages(QStringLiteral("ru")));
  // The second Greek load comes after another language, so it also shows that loading Russian did
  // not displace the Greek table.
  EXPECT_TRUE(messages_all::initializeMessages(QStringLiteral("el")));
  EXPECT_TRUE(intl::messageLookup()->localeExists(QStringLiteral("el")));
  EXPECT_TRUE(intl::messageLookup()->localeExists(QStringLiteral("ru")));
  EXPECT_EQ(intl::messageLookup()->registeredNames(), before + added);
  // The same table object with the same entries: nothing was built a second time.
  EXPECT_EQ(&messages_el::messages(), greek);
  EXPECT_EQ(messages_el::messages().messages().data(), greekEntries);
  EXPECT_EQ(messages_all::_findExact(QStringLiteral("el")), greek);
}

}  // namespace
}  // namespace mervo::catalogue_test
