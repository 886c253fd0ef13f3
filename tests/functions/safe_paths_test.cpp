/*
 * Pins down which ids and names may become part of a path. canonicalUuidFromGuid runs over a table
 * of accepted and refused ids, isSafeFileName over lists of bad and good names, and
 * pathInsideDirectory must give no path when the joined result would leave the folder or when no
 * folder is given.
 */
#include "functions/safe_paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::safe_paths_test {
namespace {

const QString kUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

TEST(SafePathsTest, OnlyCanonicalGuidsGiveAUuid) {
  // nullopt marks a refusal. A bare uuid passes, and so does one in braces after 6: or 0:, with
  // its letter case kept. The prefixes 105: and 42:, braces without a prefix, a prefix without
  // braces, and text after the closing brace are refused.
  const struct {
    QString guid;
    std::optional<QString> uuid;
  } cases[] = {
      {QStringLiteral("6:{") + kUuid + QStringLiteral("}"), kUuid},
      {QStringLiteral("0:{") + kUuid.toUpper() + QStringLiteral("}"), kUuid.toUpper()},
      {kUuid, kUuid},
      {QStringLiteral("6:{../elsewhere/dropped}"), std::nullopt},
      {QStringLiteral("../../x"), std::nullopt},
      {QStringLiteral("6:{") + kUuid + QStringLiteral("}/../x"), std::nullopt},
      {QStringLiteral("6:{") + kUuid + QStringLiteral("}\n7:{x}"), std::nullopt},
      {QStringLiteral("105:{") + kUuid + QStringLiteral("}"), std::nullopt},
      {QStringLiteral("42:{") + kUuid + QStringLiteral("}"), std::nullopt},
      {QStringLiteral("6:") + kUuid, std::nullopt},
      {QStringLiteral("{") + kUuid + QStringLiteral("}"), std::nullopt},
      {QStringLiteral("6:{}"), std::nullopt},
      {QStringLiteral("0f8fad5bd9cb469fa16570867728950e"), std::nullopt},
      {QString(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalUuidFromGuid(c.guid), c.uuid) << c.guid.toStdString();
  }
}

TEST(SafePathsTest, FileNamesAndJoinedPathsStayInTheirFolder) {
  for (const char* bad :
       {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "C:x", "a\nb", "\\\\server\\share"}) {
    EXPECT_FALSE(isSafeFileName(QString::fromUtf8(bad))) << bad;
  }
  // The NUL is appended as a QChar because the C strings in the list above would end at it.
  QString withNul = QStringLiteral("a");
  withNul.append(QChar(0)).append(QStringLiteral("b"));
  EXPECT_FALSE(isSafeFileName(withNul));
  // Dots at the edge of a longer name do no harm: only . and .. as whole names are refused.
  for (const char* good : {"a", "..a", "a..", ".profile", "Holiday photo.jpg", "Äpfel.txt"}) {
    EXPECT_TRUE(isSafeFileName(QString::fromUtf8(good))) << good;
  }

  const QTemporaryDir dir;
  EXPECT_EQ(pathInsideDirectory(dir.path(), QStringLiteral("x.bin")),
            QDir::toNativeSeparators(dir.path() + QStringLiteral("/x.bin")));
  EXPECT_FALSE(pathInsideDirectory(dir.path(), QStringLiteral("../x.bin")));
  EXPECT_FALSE(pathInsideDirectory(dir.path(), QStringLiteral("/tmp/x.bin")));
  EXPECT_FALSE(pathInsideDirectory(QString(), QStringLiteral("x.bin")));
}

}  // namespace
}  // namespace mervo::safe_paths_test
