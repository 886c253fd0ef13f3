/*
 * Checks texts before they become part of a path. A GUID is reduced to its UUID and must survive a
 * round trip through QUuid; a file name is checked character by character. pathInsideDirectory
 * builds on the name check and then compares the cleaned parent folder as well.
 */
#include "functions/safe_paths.h"

#include "functions/guid_functions.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace mervo {

std::optional<QString> canonicalUuidFromGuid(const QString& guid) {
  QString uuid = guid;
  const qsizetype colon = guid.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    // With a colon the form must be a known prefix followed by "{uuid}"; without one the whole
    // text is taken as the UUID.
    if (guidType(guid) == GuidType::none) return std::nullopt;
    const QStringView braced = QStringView(guid).mid(colon + 1);
    if (braced.size() < 2 || !braced.startsWith(QLatin1Char('{')) ||
        !braced.endsWith(QLatin1Char('}'))) {
      return std::nullopt;
    }
    uuid = braced.mid(1, braced.size() - 2).toString();
  }
  const QUuid parsed = QUuid::fromString(uuid);
  // fromString gives a null UUID for text it cannot read, which then differs from the input.
  if (parsed.toString(QUuid::WithoutBraces) != uuid.toLower()) return std::nullopt;
  return uuid;
}

bool isSafeFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
        c.unicode() < 0x20 || c.unicode() == 0x7f) {
      return false;
    }
  }
  return !QDir::isAbsolutePath(name);
}

std::optional<QString> pathInsideDirectory(const QString& directory, const QString& name) {
  if (directory.isEmpty() || !isSafeFileName(name)) return std::nullopt;
  const QString root = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
  const QString joined = QDir::cleanPath(root + QLatin1Char('/') + name);
  // Both sides are absolute and cleaned, so comparing the strings is enough.
  if (QFileInfo(joined).absolutePath() != root) return std::nullopt;
  return QDir::toNativeSeparators(QDir(directory).filePath(name));
}

}  // namespace mervo
