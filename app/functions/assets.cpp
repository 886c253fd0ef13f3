/*
 * Turns an asset key into bytes: the key is checked, then tried under the override directory if
 * one is set, and last among the compiled-in resources. Text loading takes the same path and then
 * decodes the bytes as UTF-8.
 */
#include "functions/assets.h"

#include <QDir>
#include <QFile>

namespace mervo {
namespace {

QString& overrideDirectory() {
  static QString directory;
  return directory;
}

std::optional<QByteArray> readFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  return file.readAll();
}

}  // namespace

std::optional<QByteArray> loadAssetBytes(const QString& key, QString* error) {
  // Keys are fixed names of the program; never let one climb out of the asset folder.
  if (key.isEmpty() || key.contains(QStringLiteral("..")) || key.startsWith(QLatin1Char('/'))) {
    if (error) *error = QStringLiteral("Unable to load asset: ") + key;
    return std::nullopt;
  }
  if (!overrideDirectory().isEmpty()) {
    const QString path = QDir(overrideDirectory()).filePath(key);
    // A key with no file here falls through to the compiled-in asset, but a file that exists and
    // cannot be opened ends the load with its own error.
    if (QFile::exists(path)) return readFile(path, error);
  }
  const QString resource = QStringLiteral(":/assets/") + key;
  if (!QFile::exists(resource)) {
    if (error) *error = QStringLiteral("Unable to load asset: ") + key;
    return std::nullopt;
  }
  return readFile(resource, error);
}

std::optional<QString> loadAssetString(const QString& key, QString* error) {
  const auto bytes = loadAssetBytes(key, error);
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

void setAssetOverrideDirectoryForTests(const QString& directory) {
  overrideDirectory() = directory;
}

}  // namespace mervo
