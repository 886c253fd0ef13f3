/*
 * Checks how a file name or extension leads to a MIME type and to a description in the user's
 * language. The MIME table is fixed, while loadFileTypeDescriptions replaces the description table
 * according to the current locale, so a test sets the locale first, then loads, then looks up. The
 * loaded table stays in force for later lookups until it is reset, which the fixture does after
 * each test. Resource files with chosen contents come from a temporary asset directory that takes
 * the place of the normal one.
 */
#include "functions/file_types.h"

#include "config/app_test_env.h"
#include "support/log_capture.h"

#include <QSet>

namespace mervo::file_types_test {
namespace {

// TearDown drops the loaded descriptions and restores English before the base class takes down its
// environment, so the next test starts from the built-in table.
class FileTypesTest : public test::AppTestEnv {
 protected:
  void TearDown() override {
    resetFileTypesForTests();
    AppLocale::setCurrent(QStringLiteral("en"));
    test::AppTestEnv::TearDown();
  }

  // The key is the asset's relative path, such as rsrc/texts/de/filetypes.json. The override is
  // switched on only once the file is written, so a test that never calls this reads the shipped
  // assets.
  void writeAsset(const QString& key, const QByteArray& content) {
    QDir().mkpath(QFileInfo(assets.filePath(key)).path());
    QFile file(assets.filePath(key));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    setAssetOverrideDirectoryForTests(assets.path());
  }

  QTemporaryDir assets;
};

// The exact counts catch an entry lost or added by accident: 819 extensions share 625 different
// types. A deliberate change to the table has to change these numbers too.
TEST_F(FileTypesTest, TheMimeTableHasItsCounts) {
  const auto entries = fileType2MimeEntries();
  ASSERT_EQ(entries.size(), 819);
  QStringList keys;
  QSet<QString> values;
  QStringList octet;
  for (const auto& [key, value] : entries) {
    keys << key;
    values.insert(value);
    // Collected in table order; as the keys are sorted, the expected list below is alphabetical.
    if (value == QStringLiteral("application/octet-stream")) octet << key;
  }
  QStringList sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(keys, sorted);
  EXPECT_EQ(values.size(), 625);
  EXPECT_EQ(octet, QStringList({".a", ".bin", ".bpk", ".deploy", ".dist", ".distz", ".dmg", ".dms",
                                ".dump", ".elc", ".iso", ".lha", ".lrf", ".lzh", ".o", ".obj",
                                ".pkg", ".so"}));
  // These common extensions are absent from the table on purpose of this check: for them
  // attachmentMimeType has to go on to the platform's lookup, as "photo.heic" shows in
  // LookupsByFileName.
  for (const char* key : {".heic", ".heif", ".mkv", ".webm", ".m4a", ".opus", ".flac", ".amr",
                          ".7z", ".md", ".msg"}) {
    EXPECT_FALSE(fileType2Mime(QString::fromLatin1(key))) << key;
  }
  EXPECT_EQ(
      fileType2Mime(QStringLiteral(".docx")),
      QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
  EXPECT_EQ(fileType2Mime(QStringLiteral(".eml")), QStringLiteral("message/rfc822"));
  EXPECT_EQ(fileType2Mime(QStringLiteral(".aac")), QStringLiteral("audio/x-aac"));
}

TEST_F(FileTypesTest, TheDescriptionTableKeepsItsOrderAndListedTexts) {
  const auto entries = fileType2DescEntries();
  ASSERT_EQ(entries.size(), 440);
  EXPECT_EQ(entries.first().first, QStringLiteral(".264"));
  EXPECT_EQ(entries.last(),
            qMakePair(QStringLiteral(".generic_file"), QStringLiteral("Generic (Unknown)")));
  // Starting at -1 makes a missing pair fail: with neither found, the comparison below is -1
  // against 0.
  qsizetype yml = -1;
  qsizetype yaml = -1;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (entries[i].first == QStringLiteral(".yml")) yml = i;
    if (entries[i].first == QStringLiteral(".yaml")) yaml = i;
  }
  // Sorted order would put ".yaml" before ".yml", so this shows that the table keeps an order of
  // its own.
  EXPECT_EQ(yaml, yml + 1);
  EXPECT_EQ(fileType2Desc(QStringLiteral(".aiff")), QStringLiteral("Audio Interchage Format"));
  // Texts are compared letter by letter: the entries for .ppt and .pptx differ in the capital P.
  EXPECT_EQ(fileType2Desc(QStringLiteral(".ppt")), QStringLiteral("MS Powerpoint Presentation"));
  EXPECT_EQ(fileType2Desc(QStringLiteral(".pptx")), QStringLiteral("MS PowerPoint Presentation"));
  EXPECT_EQ(fileType2Desc(QStringLiteral(".7z")), QStringLiteral("7z compressed archive file"));
}

TEST_F(FileTypesTest, LookupsByFileName) {
  // The given type is what came with the attachment, if anything. An empty description means that
  // none was found for the name.
  struct Case {
    const char* name;
    std::optional<QString> given;
    QString mime;
    std::optional<QString> description;
  };
  // The extension is matched regardless of case, and only its last part counts, so
  // "archive.tar.gz" is looked up as .gz. Both spellings of the octet-stream type are treated as
  // saying nothing and give way to the table. In "dir.v2/zqxnoext" the dot belongs to the
  // directory, so the name has no extension.
  const std::vector<Case> cases = {
      {"Report.PDF", std::nullopt, QStringLiteral("application/pdf"),
       QStringLiteral("PDF Document")},
      {"archive.tar.gz", std::nullopt, QStringLiteral("application/x-gzip"),
       QStringLiteral("Gzip Compressed Archive")},
      {"clip.mov", QStringLiteral("application/octet-stream"), QStringLiteral("video/quicktime"),
       QStringLiteral("QuickTime Movie")},
      {"clip.mov", QStringLiteral("application/octetstream"), QStringLiteral("video/quicktime"),
       QStringLiteral("QuickTime Movie")},
      // A specific given type stands.
      {"clip.mov", QStringLiteral("video/mp4"), QStringLiteral("video/mp4"),
       QStringLiteral("QuickTime Movie")},
      // Not in the table: the platform's lookup by name.
      {"photo.heic", std::nullopt, QStringLiteral("image/heif"), QStringLiteral("HEIF Image")},
      {"dir.v2/zqxnoext", std::nullopt, QStringLiteral("application/octet-stream"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attachmentMimeType(c.given, QString::fromLatin1(c.name)), c.mime);
    EXPECT_EQ(fileTypeDescription(QString::fromLatin1(c.name)), c.description);
  }
  EXPECT_EQ(ovFileExtension(QStringLiteral("noextension")), QString());
  // No name at all gives the generic text, while the name without an extension above gives no
  // description.
  EXPECT_EQ(fileTypeDescription(std::nullopt), QStringLiteral("Generic (Unknown)"));
}

TEST_F(FileTypesTest, LocalisedDescriptions) {
  // Invalid JSON keeps the English table, with the warning that begins with a tab.
  writeAsset(QStringLiteral("rsrc/texts/de/filetypes.json"), "{ not json");
  // The region is ignored when choosing the folder: "de_AT" reads rsrc/texts/de.
  AppLocale::setCurrent(QStringLiteral("de_AT"));
  // One capture spans both failed loads, so the counts add up: 1 after the first, 2 after the
  // second.
  test::LogCapture logs;
  ASSERT_TRUE(test::runVoidTask(loadFileTypeDescriptions()));
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("\tERROR: Could not process resource file: filetypes.json, ")),
      1);
  EXPECT_EQ(fileType2Desc(QStringLiteral(".pdf")), QStringLiteral("PDF Document"));

  // A JSON array is not a table either.
  writeAsset(QStringLiteral("rsrc/texts/de/filetypes.json"), "[1, 2]");
  ASSERT_TRUE(test::runVoidTask(loadFileTypeDescriptions()));
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("\tERROR: Could not process resource file: filetypes.json, ")),
      2);

  // A valid file replaces the whole table and is not merged into the English one. With .pdf as its
  // only key, .docx loses its description.
  writeAsset(QStringLiteral("rsrc/texts/de/filetypes.json"), R"({".pdf": "PDF-Dokument"})");
  ASSERT_TRUE(test::runVoidTask(loadFileTypeDescriptions()));
  EXPECT_EQ(fileType2Desc(QStringLiteral(".pdf")), QStringLiteral("PDF-Dokument"));
  EXPECT_EQ(fileType2Desc(QStringLiteral(".docx")), std::nullopt);
}

// The shipped tables: each of the client's languages has its own, with every English key in the
// English order; a language without one reads English.
TEST_F(FileTypesTest, EveryLanguageOfTheClientReadsItsOwnDescriptions) {
  // Taken before any load, so this is the built-in table that each language is measured against.
  const auto english = fileType2DescEntries();
  const struct {
    const char* locale;
    const char16_t* zip;
    const char16_t* txt;
  } cases[] = {
      {"cs", u"Komprese ZIP", u"Prostý textový soubor"},
      {"de_AT", u"ZIP-Komprimierung", u"Reine Textdatei"},
      {"el", u"Συμπίεση ZIP", u"Αρχείο απλού κειμένου"},
      {"en", u"ZIP compression", u"Raw text file"},
      {"es", u"Compresión ZIP", u"Archivo de texto sin formato"},
      {"fr", u"Compression ZIP", u"Fichier texte brut"},
      {"hu", u"ZIP-tömörítés", u"Egyszerű szövegfájl"},
      {"it", u"Compressione ZIP", u"File di testo semplice"},
      {"pl", u"Kompresja ZIP", u"Zwykły plik tekstowy"},
      {"pt", u"Compressão ZIP", u"Ficheiro de texto simples"},
      {"ru", u"Сжатие ZIP", u"Простой текстовый файл"},
      {"sk", u"Kompresia ZIP", u"Obyčajný textový súbor"},
      {"sv", u"ZIP-komprimering", u"Oformaterad textfil"},
      {"tr", u"ZIP sıkıştırması", u"Düz metin dosyası"},
      {"uk", u"Стиснення ZIP", u"Звичайний текстовий файл"},
      {"ja_JP", u"ZIP compression", u"Raw text file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    AppLocale::setCurrent(QString::fromLatin1(c.locale));
    ASSERT_TRUE(test::runVoidTask(loadFileTypeDescriptions()));
    const auto loaded = fileType2DescEntries();
    // Stops the test on a different size, because the loop below uses the same index for both
    // tables.
    ASSERT_EQ(loaded.size(), english.size());
    int keptEnglish = 0;
    for (qsizetype i = 0; i < loaded.size(); ++i) {
      ASSERT_EQ(loaded[i].first, english[i].first);
      EXPECT_FALSE(loaded[i].second.trimmed().isEmpty()) << loaded[i].first.toStdString();
      // Counts the texts that did not change. A language that silently fell back to English would
      // match throughout and exceed the limit of 40 below.
      if (loaded[i].second == english[i].second) ++keptEnglish;
    }
    EXPECT_EQ(fileType2Desc(QStringLiteral(".zip")), QString::fromUtf16(c.zip));
    EXPECT_EQ(fileTypeDescription(QStringLiteral("notes.TXT")), QString::fromUtf16(c.txt));
    // Only the names of formats ("vCard", "Rich Text Format") read the same in every language.
    const bool isEnglish = QString::fromUtf16(c.zip) == QStringLiteral("ZIP compression");
    // The limit cannot apply where English is the expected result, as for "en" and for "ja_JP",
    // which has no table of its own.
    if (!isEnglish) {
      EXPECT_LT(keptEnglish, 40);
    }
  }
}

// The search goes from the folder of the language to the English one and then to rsrc/texts
// itself. Each step is reached here by a name that the earlier places do not have.
TEST_F(FileTypesTest, LoadResourceFileFallsBackToEnglishThenTheTextsFolder) {
  AppLocale::setCurrent(QStringLiteral("ja"));
  // The English resource ships with the program.
  const auto english =
      test::runTask(loadResourceFile(QStringLiteral("filetypes.json"))).value_or(std::nullopt);
  ASSERT_TRUE(english.has_value());
  EXPECT_TRUE(english->contains(QStringLiteral("\"PDF Document\"")));

  writeAsset(QStringLiteral("rsrc/texts/only-root.md"), "root text");
  EXPECT_EQ(test::runTask(loadResourceFile(QStringLiteral("only-root.md"))).value_or(std::nullopt),
            QStringLiteral("root text"));
  test::LogCapture logs;
  // The default "x" keeps a failed task apart from a missing resource: only a task that completed
  // with no text compares equal to nullopt. With nullopt as the default the two would look alike.
  EXPECT_EQ(
      test::runTask(loadResourceFile(QStringLiteral("missing.md"))).value_or(QStringLiteral("x")),
      std::nullopt);
  // The message names the last place tried, the texts folder without a language.
  EXPECT_EQ(logs.count(LogLevel::Severe,
                       QStringLiteral("loadResourceFile: rsrc/texts/missing.md not found: ")),
            1);
}

TEST_F(FileTypesTest, SanitizeFilename) {
  // The blank, the colon and the question mark each become an underscore, while the dot before the
  // extension stays.
  EXPECT_EQ(sanitizeFilename(QStringLiteral("a b:c?.txt")), QStringLiteral("a_b_c_.txt"));
  // Replacement is one for one and runs are not merged: the 16 characters before the x, line feed
  // and tab included, give 16 underscores.
  EXPECT_EQ(sanitizeFilename(QStringLiteral(":\\/?><*|\"{}[] \n\tx")),
            QString(16, QLatin1Char('_')) + QLatin1Char('x'));
}

}  // namespace
}  // namespace mervo::file_types_test
