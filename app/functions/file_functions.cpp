/*
 * Resolves the platform directories once into a shared state and builds the program's file paths,
 * copies, size counts and clean-ups on them. ovInitFileFunctions has to run first: the directory
 * getters read that state and give none until then, which the functions above them pass on as
 * none, 0, no action or, for temporary names, an exception. Copies run through one chunked loop,
 * and writers open their target through one helper. Most failures end in a log line and a plain
 * result. Size formatting, name cleaning and the lookup of localised text assets need no
 * directories.
 */
#include "functions/file_functions.h"

#include "functions/assets.h"
#include "functions/errors.h"
#include "functions/guid_functions.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "functions/package_info.h"
#include "functions/private_files.h"
#include "functions/safe_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cstdio>

namespace mervo {
namespace {

const Logger fileFunctionsLogger(QStringLiteral("FileFunctions"));

// The state that ovInitFileFunctions fills and the getters read. `forTests` is an input to that
// step and not a result of it, so setting it changes no directory already resolved.
struct FileFunctionsState {
  bool initialized = false;
  QString documents;
  QString support;
  QString cache;
  QString temporary;
  std::optional<PlatformDirectories> forTests;
};

FileFunctionsState& state() {
  static FileFunctionsState s;
  return s;
}

// Throws when a needed directory is empty. With test directories set, the platform is not asked at
// all and `support` alone is checked; an empty test cache shows up later as none from its getter.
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

void fileFunctionsPrintLine(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
}

// Gives none both before initialisation and for a directory that was resolved as empty, so callers
// have one case to handle.
std::optional<QString> known(const QString& directory) {
  if (!state().initialized || directory.isEmpty()) return std::nullopt;
  return directory;
}

}  // namespace

QCoro::Task<bool> ovInitFileFunctions() {
  // Resolved before the state is touched: when this throws, the earlier directories and the
  // `initialized` flag stay as they were, and the exception reaches the caller on awaiting the
  // task.
  const PlatformDirectories d = platformDirectories();
  FileFunctionsState& s = state();
  s.documents = d.support;
  s.support = d.support;
  s.cache = d.cache;
  s.temporary = d.temporary;
  fileFunctionsPrintLine(QStringLiteral("The following paths are known to us:"));
  fileFunctionsPrintLine(QStringLiteral("Us = ") + QCoreApplication::applicationFilePath());
  fileFunctionsPrintLine(QStringLiteral("Current working dir = ") + QDir::currentPath());
  fileFunctionsPrintLine(QStringLiteral("ApplicationDocumentsDirectory = ") + s.documents);
  fileFunctionsPrintLine(QStringLiteral("ApplicationSupportDirectory = ") + s.support);
  fileFunctionsPrintLine(QStringLiteral("ApplicationCacheDirectory = ") + s.cache);
  fileFunctionsPrintLine(QStringLiteral("TemporaryDirectory = ") + s.temporary +
                         QStringLiteral(" (not used)"));
  // fileFunctionsPrintLine does not flush, so this one call pushes out the whole block.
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
  fileFunctionsLogger.warning(QStringLiteral("_safeGetCreateDirectory: Error creating ") + path);
  return std::nullopt;
}

std::optional<QString> ovGetLogDirectory() {
  const auto support = ovApplicationSupportDirectory();
  if (!support) return std::nullopt;
  // ovEmptyLogDirectory builds the same path by itself; a change to one must be made in the other,
  // or it would delete a different directory from the one in use.
  return safeGetCreateDirectory(QDir::cleanPath(*support + QLatin1Char('/') +
                                                packageNameOrUnknown() + QStringLiteral("/logs")));
}

std::optional<QString> ovGetCacheDirectory() {
  const auto cache = ovApplicationCacheDirectory();
  if (!cache) return std::nullopt;
  return safeGetCreateDirectory(*cache);
}

QString ovFileExtension(const QString& path) {
  // Both separators count, so a point in a directory name is not taken for an extension: "a.b/c"
  // gives the empty text and "a.b/C.TAR.GZ" gives ".gz". Without a separator both searches give
  // -1, and mid(0) takes the whole path. A leading point counts as well: ".profile" is returned
  // whole.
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
  // QFileInfo follows links, so a link to a file counts as a file, while a dangling link and a
  // directory give false.
  return info.exists() && info.isFile();
}

void ovSafeDeleteFileSync(const QString& path) {
  // A missing file is no error: the wanted state is already reached, and nothing is logged.
  if (!ovFileExists(path)) return;
  QFile file(path);
  if (!file.remove()) {
    fileFunctionsLogger.warning(QStringLiteral("Can't SafeDeleteFileSync, ") + path +
                                QStringLiteral(", e=") + file.errorString());
  }
}

QCoro::Task<> ovSafeDeleteFile(QString path) {
  if (ovFileExists(path)) {
    QFile file(path);
    if (!file.remove()) {
      fileFunctionsLogger.warning(QStringLiteral("Can't SafeDeleteFileAsync: ") + path +
                                  QStringLiteral(", e=") + file.errorString());
    }
  }
  co_return;
}

QCoro::Task<bool> ovCopyFile(QString source, QString target, bool append) {
  // The source is opened before the target is touched, so a source that cannot be opened leaves an
  // existing target as it was. `in` lives in the coroutine frame, which keeps the pointer passed
  // below valid across the await.
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    fileFunctionsLogger.warning(QStringLiteral("ovCopyFileObject: error: ") + in.errorString());
    co_return false;
  }
  const bool copied = co_await ovCopyStreamToFile(&in, target, append);
  co_return copied;
}

// Makes a name and no file, though the cache directory is created when missing. The name depends
// on the GUID alone, so the same GUID leads to the same path each time.
QString ovNewTemporaryFilename(const QString& guid) {
  const auto cache = ovGetCacheDirectory();
  if (!cache)
    throw MervoError(QStringLiteral("ovNewTemporaryFilename: file functions not initialised"));
  // The GUID may come from a message: only a canonical one names a file in the cache.
  const auto uuid = canonicalUuidFromGuid(guid);
  const auto path = uuid ? pathInsideDirectory(*cache, *uuid) : std::nullopt;
  if (!path)
    throw MervoError(QStringLiteral("ovNewTemporaryFilename: refused a non-canonical GUID"));
  return *path;
}

namespace {

bool copyDevice(QIODevice& in, QFile& out, QString* error) {
  // Chunks of 1,048,576 bytes bound the memory needed, whatever the length of the stream.
  constexpr qint64 kChunk = 1 << 20;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(kChunk);
    // The device has just said that it is not at its end, so an empty read is taken as a read
    // error; without this test the loop could spin for ever.
    if (chunk.isEmpty()) {
      *error = in.errorString();
      return false;
    }
    if (out.write(chunk) != chunk.size()) {
      *error = out.errorString();
      return false;
    }
  }
  // QFile buffers writes, so a failure may show up first here. Flushing before close lets it be
  // reported while the result can still be false.
  if (!out.flush()) {
    *error = out.errorString();
    return false;
  }
  out.close();
  return true;
}

bool openTarget(QFile& out, bool append) {
  // Append keeps the present content and writes behind it; Truncate drops it. The permissions
  // passed to open apply when it creates the file, and an existing target keeps its own.
  const QIODevice::OpenMode mode =
      QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
  return out.open(mode, kOwnerOnlyFile);
}

}  // namespace

QCoro::Task<bool> ovCopyStreamToFile(QIODevice* stream, QString target, bool append) {
  QFile out(target);
  QString error;
  // Each step runs only if the one before it succeeded, and each failing step leaves its text in
  // `error` for the single warning below. The null test must come first. A copy that fails midway
  // leaves the bytes written so far in the target.
  if (!stream || !stream->isReadable()) {
    error = QStringLiteral("stream not readable");
  } else if (!openTarget(out, append)) {
    error = out.errorString();
  } else if (copyDevice(*stream, out, &error)) {
    co_return true;
  }
  fileFunctionsLogger.warning(QStringLiteral("ovCopyStreamToFile: error: ") + error);
  co_return false;
}

QCoro::Task<std::optional<QString>> ovCopyStreamToTempFile(QIODevice* stream,
                                                           std::optional<QString> guid) {
  // A GUID used before names the same file, whose content is then replaced. The MervoError of a
  // refused GUID or a missing initialisation is not caught here and reaches the awaiting caller.
  const QString path = ovNewTemporaryFilename(guid ? *guid : ovNewGuid());
  const bool copied = co_await ovCopyStreamToFile(stream, path);
  if (!copied) co_return std::nullopt;
  co_return path;
}

QCoro::Task<bool> ovWriteBufferToFile(QByteArray bytes, QString path) {
  const QString size = QString::number(bytes.size());
  fileFunctionsLogger.info(QStringLiteral("Will write to ") + path +
                           QStringLiteral(", bufferSize: ") + size);
  QFile out(path);
  // The order matters: open, then write, then flush, stopping at the first failure. A short write
  // counts as a failure too, hence the comparison with the full size.
  if (!openTarget(out, false) || out.write(bytes) != bytes.size() || !out.flush()) {
    fileFunctionsLogger.warning(QStringLiteral("ovWriteBufferToFile: error: ") + out.errorString());
    co_return false;
  }
  out.close();
  fileFunctionsLogger.info(QStringLiteral("Did write to ") + path +
                           QStringLiteral(", bufferSize: ") + size);
  co_return true;
}

QCoro::Task<qint64> generateAttachment(QString target, FileEncryption crypto, QString source) {
  bool encrypted = false;
  try {
    // `crypto` is a by-value parameter and so lives in the coroutine frame until this await is
    // done, as FileEncryption requires. A std::exception from the cipher is logged and treated
    // like a result of false.
    encrypted = co_await crypto.encryptFile(source, target);
  } catch (const std::exception& error) {
    fileFunctionsLogger.warning(QStringLiteral("generateAttachment: ") +
                                QString::fromUtf8(error.what()));
  }
  if (!encrypted) {
    fileFunctionsLogger.severe(QStringLiteral("Could not encrypt; return 0 as length"));
    co_return 0;
  }
  // Measured on the written target, since the encrypted length may differ from the source's.
  co_return QFileInfo(target).size();
}

QCoro::Task<qint64> getDirectorySize(std::optional<QString> path) {
  if (!path || path->isEmpty()) co_return 0;
  qint64 sum = 0;
  // Hidden and System have to be asked for, or such files would be missing from the sum. Links are
  // left out, and without FollowSymlinks the walk does not enter linked directories, so it cannot
  // run in circles through them. A directory that does not exist yields no entries and gives 0.
  QDirIterator it(*path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (!info.isFile() || info.isSymLink()) continue;
    const qint64 size = info.size();
    if (size < 0) {
      fileFunctionsLogger.warning(QStringLiteral("getDirectorySize: ") + *path +
                                  QStringLiteral(" -> ") + QStringLiteral("cannot read ") +
                                  info.filePath());
      break;
    }
    sum += size;
  }
  co_return sum;
}

QCoro::Task<qint64> getLogDirectorySize() {
  // Asking for the size creates a missing log directory as a side effect, through
  // ovGetLogDirectory; getCacheDirectorySize does the same for the cache.
  const auto directory = ovGetLogDirectory();
  const qint64 size = co_await getDirectorySize(directory);
  co_return size;
}

QCoro::Task<qint64> getCacheDirectorySize() {
  const auto directory = ovGetCacheDirectory();
  const qint64 size = co_await getDirectorySize(directory);
  co_return size;
}

namespace {

bool removeEntry(const QFileInfo& info) {
  // isDir follows links, so a link to a directory would pass as one. The second test sends it to
  // QFile::remove, which takes away the link and leaves the directory behind it alone.
  if (info.isDir() && !info.isSymLink()) return QDir(info.filePath()).removeRecursively();
  return QFile::remove(info.filePath());
}

void emptyDirectory(const std::optional<QString>& directory) {
  if (!directory || !QFileInfo(*directory).isDir()) return;
  // The list is complete before the first deletion, so removing entries does not disturb the walk.
  // NoDotAndDotDot is essential: without it the directory itself and its parent would be among the
  // entries to delete.
  const QFileInfoList entries =
      QDir(*directory)
          .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // exists() follows links and is false for a dangling one, which must still be deleted; the
    // link test keeps it. An entry that has vanished in the meantime fails both and is skipped.
    if (!entry.exists() && !entry.isSymLink()) continue;
    fileFunctionsLogger.info(QStringLiteral("_emptyDirectoryDelete Entry: ") + entry.filePath());
    if (!removeEntry(entry)) {
      fileFunctionsLogger.info(QStringLiteral("Nothing to do here: cannot delete ") +
                               entry.filePath());
      return;
    }
  }
}

}  // namespace

QCoro::Task<> ovEmptyLogDirectory() {
  const auto support = ovApplicationSupportDirectory();
  if (!support) co_return;
  // Built here and not taken from ovGetLogDirectory, which would create the directory just to have
  // it deleted.
  const QString path = QDir::cleanPath(*support + QLatin1Char('/') + packageNameOrUnknown() +
                                       QStringLiteral("/logs"));
  if (QFileInfo(path).isDir() && !QDir(path).removeRecursively()) {
    fileFunctionsLogger.info(QStringLiteral("Error while emptying exportsDir: cannot delete ") +
                             path);
  }
}

QCoro::Task<> ovEmptyCacheDirectory() {
  emptyDirectory(ovApplicationCacheDirectory());
  co_return;
}

QCoro::Task<> emptyApplicationDataDirectory() {
  emptyDirectory(ovApplicationDocumentsDirectory());
  co_return;
}

namespace {

QString formatDecimal(double value, int maxFractionDigits) {
  QString id = AppLocale::current();
  // ICU's own form of a locale id uses underscores: "de-DE" becomes "de_DE".
  id.replace(QLatin1Char('-'), QLatin1Char('_'));
  const icu::Locale locale(id.toLatin1().constData());
  UErrorCode status = U_ZERO_ERROR;
  // maxFraction sets an upper limit and drops trailing zeros, so 1.50 shows as 1.5. Half-even
  // rounding sends ties to the even digit: without fraction digits 2.5 becomes 2 and 3.5 becomes
  // 4.
  const icu::UnicodeString text =
      icu::number::NumberFormatter::withLocale(locale)
          .precision(icu::number::Precision::maxFraction(maxFractionDigits))
          .roundingMode(UNUM_ROUND_HALFEVEN)
          .formatDouble(value, status)
          .toString(status);
  // The fallback has no locale separators and pads to the full number of digits: 1.5 with two
  // digits gives "1.50".
  if (U_FAILURE(status)) return QString::number(value, 'f', maxFractionDigits);
  // This constructor copies the characters, so the result may outlive the local `text`.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString _filesize(qint64 bytes) {
  constexpr qint64 kKilo = 1000;
  constexpr qint64 kMega = kKilo * 1000;
  constexpr qint64 kGiga = kMega * 1000;
  constexpr qint64 kTera = kGiga * 1000;
  constexpr qint64 kPeta = kTera * 1000;
  if (bytes < kKilo) return formatDecimal(double(bytes), 0) + QStringLiteral(" B");
  // The unit is chosen before rounding, so 999,999 stays in KB: 999.999 rounds to 1000 and shows
  // as "1,000 KB" in English. 2,500 is a tie and gives "2 KB".
  if (bytes < kMega) return formatDecimal(double(bytes) / kKilo, 0) + QStringLiteral(" KB");
  // A fraction only where it says something: 1.5 MB, but 2 MB for 2,000,000.
  const auto scaled = [bytes](qint64 unit, const char* suffix) {
    // 1,234,567 leaves a remainder and gets two digits, "1.23 MB" in English. 2,000,001 gets two
    // as well, yet shows "2 MB" because trailing zeros are dropped.
    const int digits = bytes % unit == 0 ? 0 : 2;
    return formatDecimal(double(bytes) / double(unit), digits) + QLatin1String(suffix);
  };
  if (bytes < kGiga) return scaled(kMega, " MB");
  if (bytes < kTera) return scaled(kGiga, " GB");
  if (bytes < kPeta) return scaled(kTera, " TB");
  // No larger unit follows, so the number itself grows: the largest qint64 shows as "9,223.37 PB"
  // in English.
  return scaled(kPeta, " PB");
}

QString sanitizeFilename(const QString& name) {
  static const QString kReplaced = QStringLiteral(":\\/?><*|\"{}[] \n\t");
  QString out = name;
  for (QChar& c : out) {
    // One character replaces one, so the length is kept and runs are not merged: "a/b: c" becomes
    // "a_b__c". Different names can end up the same.
    if (kReplaced.contains(c)) c = QLatin1Char('_');
  }
  return out;
}

QCoro::Task<std::optional<QString>> loadResourceFile(QString name) {
  const QString locale = AppLocale::current();
  // Cuts at either separator, so "de_DE" and "de-DE" both give "de"; an id without one is used
  // whole.
  const QString language = locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
  const QString localized = QStringLiteral("rsrc/texts/") + language + QLatin1Char('/') + name;
  fileFunctionsLogger.fine(QStringLiteral("loadResourceFile: checking ") + localized);
  QString error;
  if (auto text = loadAssetString(localized, &error)) co_return text;
  fileFunctionsLogger.info(QStringLiteral("loadResourceFile: No localized ") + localized +
                           QStringLiteral(" - trying en as default"));
  const QString english = QStringLiteral("rsrc/texts/en/") + name;
  fileFunctionsLogger.fine(QStringLiteral("loadResourceFile: checking ") + english);
  if (auto text = loadAssetString(english, &error)) co_return text;
  const QString root = QStringLiteral("rsrc/texts/") + name;
  fileFunctionsLogger.info(QStringLiteral("loadResourceFile: No en ") + english +
                           QStringLiteral(" - trying root path"));
  fileFunctionsLogger.fine(QStringLiteral("loadResourceFile: checking ") + root);
  if (auto text = loadAssetString(root, &error)) co_return text;
  fileFunctionsLogger.severe(QStringLiteral("loadResourceFile: ") + root +
                             QStringLiteral(" not found: ") + error);
  co_return std::nullopt;
}

void setPlatformDirectoriesForTests(std::optional<PlatformDirectories> directories) {
  // Takes effect at the next ovInitFileFunctions, which copies the directories into the state.
  state().forTests = std::move(directories);
}

void resetFileFunctionsForTests() {
  // Saved first because the fresh state would clear it; the next ovInitFileFunctions thus still
  // finds the test directories.
  auto forTests = state().forTests;
  state() = FileFunctionsState{};
  state().forTests = std::move(forTests);
}

}  // namespace mervo
