#include "functions/file_functions.h"

#include "functions/assets.h"
#include "functions/errors.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "functions/package_info.h"
#include "functions/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace mervo {
namespace {

const Logger logger(QStringLiteral("FileFunctions"));

struct State {
  bool initialized = false;
  QString documents;
  QString support;
  QString cache;
  QString temporary;
  std::optional<PlatformDirectories> forTests;
};

State& state() {
  static State s;
  return s;
}

PlatformDirectories platformDirectories() {
  if (state().forTests) {
    if (state().forTests->support.isEmpty()) {
      throw MervoError(QStringLiteral("No application support directory"));
    }
    return *state().forTests;
  }
  PlatformDirectories d;
  d.support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  d.cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  d.temporary = QDir::tempPath();
  if (d.support.isEmpty()) throw MervoError(QStringLiteral("No application support directory"));
  if (d.cache.isEmpty()) throw MervoError(QStringLiteral("No application cache directory"));
  return d;
}

void printLine(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
}

std::optional<QString> known(const QString& directory) {
  if (!state().initialized || directory.isEmpty()) return std::nullopt;
  return directory;
}

}  // namespace

QCoro::Task<bool> ovInitFileFunctions() {
  const PlatformDirectories d = platformDirectories();
  State& s = state();
  s.documents = d.support;
  s.support = d.support;
  s.cache = d.cache;
  s.temporary = d.temporary;
  printLine(QStringLiteral("The following paths are known to us:"));
  printLine(QStringLiteral("Us = ") + QCoreApplication::applicationFilePath());
  printLine(QStringLiteral("Current working dir = ") + QDir::currentPath());
  printLine(QStringLiteral("ApplicationDocumentsDirectory = ") + s.documents);
  printLine(QStringLiteral("ApplicationSupportDirectory = ") + s.support);
  printLine(QStringLiteral("ApplicationCacheDirectory = ") + s.cache);
  printLine(QStringLiteral("TemporaryDirectory = ") + s.temporary + QStringLiteral(" (not used)"));
  std::fflush(stdout);
  s.initialized = true;
  co_return true;
}

bool fileFunctionsAreInitialized() {
  return state().initialized;
}

std::optional<QString> ovApplicationSupportDirectory() {
  return known(state().support);
}
std::optional<QString> ovApplicationDocumentsDirectory() {
  return known(state().documents);
}
std::optional<QString> ovApplicationCacheDirectory() {
  return known(state().cache);
}
std::optional<QString> ovTemporaryDirectory() {
  return known(state().temporary);
}

std::optional<QString> safeGetCreateDirectory(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  if (makePrivateDirectory(path)) return path;
  logger.warning(QStringLiteral("_safeGetCreateDirectory: Error creating ") + path);
  return std::nullopt;
}

std::optional<QString> ovGetLogDirectory() {
  const auto support = ovApplicationSupportDirectory();
  if (!support) return std::nullopt;
  return safeGetCreateDirectory(QDir::cleanPath(*support + QLatin1Char('/') +
                                                packageNameOrUnknown() + QStringLiteral("/logs")));
}

std::optional<QString> ovGetCacheDirectory() {
  const auto cache = ovApplicationCacheDirectory();
  if (!cache) return std::nullopt;
  return safeGetCreateDirectory(*cache);
}

QString ovFileExtension(const QString& path) {
  const qsizetype slash =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return name.mid(dot).toLower();
}

bool ovFileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

void ovSafeDeleteFileSync(const QString& path) {
  if (!ovFileExists(path)) return;
  QFile file(path);
  if (!file.remove()) {
    logger.warning(QStringLiteral("Can't SafeDeleteFileSync, ") + path + QStringLiteral(", e=") +
                   file.errorString());
  }
}

QCoro::Task<> ovSafeDeleteFile(QString path) {
  if (ovFileExists(path)) {
    QFile file(path);
    if (!file.remove()) {
      logger.warning(QStringLiteral("Can't SafeDeleteFileAsync: ") + path + QStringLiteral(", e=") +
                     file.errorString());
    }
  }
  co_return;
}

QCoro::Task<bool> ovCopyFile(QString source, QString target, bool append) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    logger.warning(QStringLiteral("ovCopyFileObject: error: ") + in.errorString());
    co_return false;
  }
  QFile out(target);
  const QIODevice::OpenMode mode =
      QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
  if (!out.open(mode, kOwnerOnlyFile)) {
    logger.warning(QStringLiteral("ovCopyStreamToFile: error: ") + out.errorString());
    co_return false;
  }
  constexpr qint64 kChunk = 1 << 20;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(kChunk);
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
      logger.warning(QStringLiteral("ovCopyFileObject: error: ") + in.errorString());
      co_return false;
    }
    if (out.write(chunk) != chunk.size()) {
      logger.warning(QStringLiteral("ovCopyStreamToFile: error: ") + out.errorString());
      co_return false;
    }
  }
  if (!out.flush()) {
    logger.warning(QStringLiteral("ovCopyStreamToFile: error: ") + out.errorString());
    co_return false;
  }
  co_return true;
}

QString sanitizeFilename(const QString& name) {
  static const QString kReplaced = QStringLiteral(":\\/?><*|\"{}[] \n\t");
  QString out = name;
  for (QChar& c : out) {
    if (kReplaced.contains(c)) c = QLatin1Char('_');
  }
  return out;
}

QCoro::Task<std::optional<QString>> loadResourceFile(QString name) {
  const QString locale = AppLocale::current();
  const QString language = locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
  const QString localized = QStringLiteral("rsrc/texts/") + language + QLatin1Char('/') + name;
  logger.fine(QStringLiteral("loadResourceFile: checking ") + localized);
  QString error;
  if (auto text = loadAssetString(localized, &error)) co_return text;
  logger.info(QStringLiteral("loadResourceFile: No localized ") + localized +
              QStringLiteral(" - trying en as default"));
  const QString english = QStringLiteral("rsrc/texts/en/") + name;
  logger.fine(QStringLiteral("loadResourceFile: checking ") + english);
  if (auto text = loadAssetString(english, &error)) co_return text;
  const QString root = QStringLiteral("rsrc/texts/") + name;
  logger.info(QStringLiteral("loadResourceFile: No en ") + english +
              QStringLiteral(" - trying root path"));
  logger.fine(QStringLiteral("loadResourceFile: checking ") + root);
  if (auto text = loadAssetString(root, &error)) co_return text;
  logger.severe(QStringLiteral("loadResourceFile: ") + root + QStringLiteral(" not found: ") +
                error);
  co_return std::nullopt;
}

void setPlatformDirectoriesForTests(std::optional<PlatformDirectories> directories) {
  state().forTests = std::move(directories);
}

void resetFileFunctionsForTests() {
  auto forTests = state().forTests;
  state() = State{};
  state().forTests = std::move(forTests);
}

}  // namespace mervo
