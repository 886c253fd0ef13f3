/*
 * Checks that the media code stays split in two: the main library must not link the large media
 * libraries, and the separate module beside it must. One test reads the needed-library lists of
 * both files without calling into the module; the other obtains the module through mediaModule and
 * checks its entries.
 */
#include "platform/media_module.h"

#include "support/elf_needed.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

namespace mervo::media_module_test {
namespace {

QString libraryPath() {
  // The address of a function inside the library identifies the file it was loaded from, so no
  // build path is written down here.
  return test::loadedFileOf(reinterpret_cast<void*>(&mediaModule));
}

// Prefixes are compared because the needed names carry a suffix such as .so and a version number.
bool isLarge(const QString& name) {
  static const QStringList prefixes = {
      QStringLiteral("libQt6WebEngine"), QStringLiteral("libQt6Multimedia"),
      QStringLiteral("libQt6Pdf"),       QStringLiteral("libmpv"),
      QStringLiteral("libavcodec"),      QStringLiteral("libavformat"),
      QStringLiteral("libswresample")};
  return test::startsWithAny(name, prefixes);
}

// Loading the library must not load the large media libraries: only the module needs them.
TEST(MediaModuleTest, OnlyTheModuleNeedsTheLargeLibraries) {
  const QString library = libraryPath();
  ASSERT_FALSE(library.isEmpty());
  const QStringList ours = test::neededLibraries(library);
  ASSERT_FALSE(ours.isEmpty()) << library.toStdString();
  for (const QString& name : ours) EXPECT_FALSE(isLarge(name)) << name.toStdString();

  const QString module =
      QFileInfo(library).absoluteDir().filePath(QStringLiteral("libmervo_media.so"));
  const QStringList its = test::neededLibraries(module);
  // This also guards the loop above: if the prefixes matched nothing, the main library would pass
  // without proof.
  EXPECT_TRUE(std::any_of(its.begin(), its.end(), isLarge)) << its.join(' ').toStdString();
}

TEST(MediaModuleTest, LoadsOnceWithEveryEntry) {
  QString error;
  const MediaModule* module = mediaModule(&error);
  ASSERT_NE(module, nullptr) << error.toStdString();
  // The same pointer must come back, so callers share one loaded module.
  EXPECT_EQ(mediaModule(), module);
  EXPECT_TRUE(module->soundPlayer && module->mediaPlayer && module->pdfContent &&
              module->waveformFromFile && module->waveformFromBytes && module->aacEncoder);
}

}  // namespace
}  // namespace mervo::media_module_test
