// Every application font is bundled, regular and bold, under the family name the settings use,
// and draws the Turkish capitals of the sample itself.
#include "middleware/settings/appearance_settings.h"
#include "ui/theme/bundled_fonts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QResource>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtEndian>

#include <gtest/gtest.h>

namespace mervo::app_fonts_test {
namespace {

// First in this suite: the start registers the faces in a worker, and the event loop's thread
// then resolves the families to the bundled faces, not to a system face of its own cache.
TEST(AppFontsTest, FacesRegisteredInAWorkerServeTheEventLoop) {
  startLoadingBundledFonts();
  startLoadingBundledFonts();  // once only
  const QStringList families = loadBundledFonts();
  EXPECT_TRUE(families.contains(textFontFamily()));
  EXPECT_EQ(loadBundledFonts(), families);
  const QRawFont raw = QRawFont::fromFont(QFont(textFontFamily()));
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ(raw.familyName(), textFontFamily());
  releaseBundledFontPages();
  EXPECT_EQ(QRawFont::fromFont(QFont(textFontFamily())).familyName(), textFontFamily());
}

TEST(AppFontsTest, EachFamilyIsBundledInBothWeightsAndCoversLatinExtended) {
  const QStringList families = loadBundledFonts();
  for (AppFont font : font_functions::allFonts()) {
    const QString family = font_functions::appFontName(font);
    EXPECT_TRUE(families.contains(family)) << family.toStdString();
    for (QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
      QFont face(family);
      face.setWeight(weight);
      const QRawFont raw = QRawFont::fromFont(face);
      ASSERT_TRUE(raw.isValid()) << family.toStdString();
      EXPECT_EQ(raw.familyName(), family);
      EXPECT_EQ(raw.weight(), int(weight)) << family.toStdString();
      for (QChar c : QStringLiteral("\u015E\u011E\u0130a\u00E4")) {
        EXPECT_TRUE(raw.supportsCharacter(c))
            << family.toStdString() << " U+" << std::hex << int(c.unicode());
      }
    }
  }
}

// The colour emoji: text draws them from the bundled copy (not a system font of the same name),
// which carries a strike a quarter of the large one's size, and every size shows them as wide
// as the large strike would.
std::vector<int> strikePpems(const QRawFont& font) {
  const QByteArray table = font.fontTable("CBLC");
  const auto* bytes = reinterpret_cast<const uchar*>(table.constData());
  if (table.size() < 8) return {};
  const quint32 count = qFromBigEndian<quint32>(bytes + 4);
  std::vector<int> ppems;
  for (quint32 i = 0; i < count && 8 + (i + 1) * 48 <= quint32(table.size()); ++i) {
    ppems.push_back(bytes[8 + i * 48 + 45]);
  }
  return ppems;
}

TEST(AppFontsTest, EmojiInTextComeFromTheBundledCopyAtTheLargeStrikesSize) {
  ASSERT_TRUE(loadBundledFonts().contains(QStringLiteral("Noto Color Emoji")));
  for (int pixels : {14, 16, 27, 40, 90}) {
    QFont text(textFontFamily());
    text.setPixelSize(pixels);
    QTextLayout layout(QStringLiteral("\U0001F44D"), text);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1) << pixels;
    EXPECT_EQ(runs.front().rawFont().familyName(), QStringLiteral("Noto Color Emoji")) << pixels;
    EXPECT_EQ(strikePpems(runs.front().rawFont()), (std::vector<int>{27, 109})) << pixels;
    // The pictures are 136 x 128 in a strike 128 tall.
    EXPECT_NEAR(layout.lineAt(0).naturalTextWidth(), 136.0 * pixels / 128, 0.5) << pixels;
  }
}

// The faces as files for fontconfig: written once, whole, and the folders of builds unused for a
// month removed when another is written.
TEST(AppFontsTest, TheFacesFolderIsWrittenOnceAndOldFoldersGo) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::optional<QString> folder = bundledFontFolder(root.path());
  ASSERT_TRUE(folder);
  int faces = 0;
  QDirIterator resources(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
  while (resources.hasNext()) {
    const QString path = resources.next();
    const QFileInfo written(*folder + QLatin1Char('/') + QFileInfo(path).fileName());
    EXPECT_EQ(written.size(), QResource(path).size()) << path.toStdString();
    ++faces;
  }
  EXPECT_GT(faces, 0);
  const QString aFace = QDir(*folder).entryList({QStringLiteral("*.ttf")}).value(0);
  const QDateTime writtenAt = QFileInfo(*folder + QLatin1Char('/') + aFace).lastModified();
  EXPECT_EQ(bundledFontFolder(root.path()), folder);
  EXPECT_EQ(QFileInfo(*folder + QLatin1Char('/') + aFace).lastModified(), writtenAt);

  // Another build's folders, one unused for 40 days and one used yesterday; this build's folder
  // no longer whole.
  const auto otherBuild = [&](const QString& name, int daysAgo) {
    const QString path = root.filePath(name);
    EXPECT_TRUE(QDir().mkpath(path));
    QFile marker(path + QStringLiteral("/complete"));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo),
                       QFileDevice::FileModificationTime);
    return path;
  };
  const QString unused = otherBuild(QStringLiteral("fonts-0000000000000000"), 40);
  const QString used = otherBuild(QStringLiteral("fonts-1111111111111111"), 1);
  ASSERT_TRUE(QFile::remove(*folder + QStringLiteral("/complete")));
  ASSERT_TRUE(QFile::remove(*folder + QLatin1Char('/') + aFace));
  EXPECT_EQ(bundledFontFolder(root.path()), folder);
  EXPECT_TRUE(QFileInfo::exists(*folder + QLatin1Char('/') + aFace));
  EXPECT_FALSE(QFileInfo::exists(unused));
  EXPECT_TRUE(QFileInfo::exists(used));
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

}  // namespace
}  // namespace mervo::app_fonts_test
