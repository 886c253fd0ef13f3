// The zip module: the archives' reading and writing over libzip.
#include "functions/zip_module.h"

#include "functions/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace mervo {
namespace {

// Size of the read buffer, which one unpacking run allocates once and reuses for its entries.
constexpr qint64 kOutputBuffer = 1024 * 1024;

// libzip encrypts through OpenSSL, which keeps per-thread state; pool threads outlive the
// call, so the worker frees it itself.
struct OpenSslThreadState {
  OpenSslThreadState() = default;
  // A copy would run the destructor's cleanup a second time, so copying is ruled out.
  OpenSslThreadState(const OpenSslThreadState&) = delete;
  OpenSslThreadState& operator=(const OpenSslThreadState&) = delete;
  ~OpenSslThreadState() { OPENSSL_thread_stop(); }
};

QString zipErrorText(zip_t* za) {
  return QString::fromUtf8(zip_strerror(za));
}

// For a failed zip_open, where there is no archive handle to ask and only the code is known. The
// text belongs to the error object, so it is copied before zip_error_fini.
QString zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

// The worker that writes an archive; touches nothing but its arguments.
ZipOutcome writeArchive(const std::vector<ZipEntrySource>& entries, const QString& archive,
                        const std::optional<QString>& password, bool exclusive) {
  // Declared first so that it is destroyed last, after the archive work on this thread has ended.
  const OpenSslThreadState threadState;
  int errorCode = 0;
  const QByteArray archivePath = QFile::encodeName(archive);
  // With ZIP_EXCL an existing file makes the open fail; with ZIP_TRUNCATE its old contents are
  // ignored and the new archive takes its place.
  zip_t* za = zip_open(archivePath.constData(), ZIP_CREATE | (exclusive ? ZIP_EXCL : ZIP_TRUNCATE),
                       &errorCode);
  if (!za)
    return {kZipError, QStringLiteral("cannot create ") + archive + QStringLiteral(": ") +
                           zipErrorText(errorCode)};
  const QByteArray secret = password ? password->toUtf8() : QByteArray();
  auto failWith = [&](const QString& what) {
    // The error text is read before zip_discard, which frees the handle it comes from. Discarding
    // drops the pending entries without writing an archive.
    const ZipOutcome outcome{kZipError, what + QStringLiteral(": ") + zipErrorText(za)};
    zip_discard(za);
    return outcome;
  };
  for (const ZipEntrySource& entry : entries) {
    zip_source_t* source = nullptr;
    if (entry.data) {
      // The buffer lives in `entries` until zip_close below has read it.
      source = zip_source_buffer(za, entry.data->constData(), zip_uint64_t(entry.data->size()), 0);
    } else {
      const QByteArray path = QFile::encodeName(entry.filePath);
      // A start of 0 and a length of -1 mean the whole file. Its contents are read during
      // zip_close, so the file has to stay in place until then.
      source = zip_source_file(za, path.constData(), 0, -1);
    }
    if (!source) return failWith(QStringLiteral("cannot read source of ") + entry.name);
    const QByteArray name = entry.name.toUtf8();
    // ZIP_FL_OVERWRITE replaces an earlier entry of the same name instead of failing on it.
    const zip_int64_t index =
        zip_file_add(za, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A successful zip_file_add takes over the source; after a failure it still belongs to this
      // function and has to be freed here.
      zip_source_free(source);
      return failWith(QStringLiteral("cannot add ") + entry.name);
    }
    if (!entry.data) {
      // Entries from memory have no file to take a time from and are left out.
      const QFileInfo info(entry.filePath);
      zip_file_set_mtime(za, zip_uint64_t(index), time_t(info.lastModified().toSecsSinceEpoch()),
                         0);
    }
    if (password &&
        zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, secret.constData()) < 0) {
      return failWith(QStringLiteral("cannot encrypt ") + entry.name);
    }
  }
  // This is where the data is compressed, encrypted and written. A failed zip_close leaves the
  // handle open, so failWith can still read the error and discard it.
  if (zip_close(za) < 0) return failWith(QStringLiteral("cannot write ") + archive);
  // libzip creates the archive 0666 less the process's mask (restricted at start).
  QFile::setPermissions(archive, kOwnerOnlyFile);
  return {kZipOk, {}};
}

// True when `name` may be written below `directory`.
bool entryStaysInside(const QString& directory, const QString& name) {
  // Two dots are refused anywhere in the name, not only as a path component, so "a..b" is turned
  // down as well.
  if (name.contains(QStringLiteral(".."))) return false;
  if (QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('/')) ||
      name.startsWith(QLatin1Char('\\'))) {
    return false;
  }
  const QString root = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
  const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
  // The slash ends the root's last component: for the root "/tmp/out", "/tmp/out/a.txt" passes,
  // whereas a bare prefix would also accept "/tmp/outside".
  return target.startsWith(root + QLatin1Char('/'));
}

UnzipResult readArchive(const QString& directory, const QString& archive,
                        const std::optional<QString>& password, const QStringList& keepInMemory,
                        qint64 memoryLimit, const UnzipLimits& limits) {
  const OpenSslThreadState threadState;
  // The code starts as kZipError, so the early returns set only the text. Files finished before a
  // later entry fails stay in the directory.
  UnzipResult result;
  int errorCode = 0;
  const QByteArray archivePath = QFile::encodeName(archive);
  zip_t* za = zip_open(archivePath.constData(), ZIP_RDONLY, &errorCode);
  if (!za) {
    result.error =
        QStringLiteral("cannot open ") + archive + QStringLiteral(": ") + zipErrorText(errorCode);
    return result;
  }
  // zip_discard fits an archive that was only read, as there are no changes to write. The closer
  // is declared before the one for entries, so an open entry is closed ahead of its archive.
  std::unique_ptr<zip_t, void (*)(zip_t*)> closer(za, [](zip_t* z) { zip_discard(z); });
  const QByteArray secret = password ? password->toUtf8() : QByteArray();
  if (password) zip_set_default_password(za, secret.constData());

  const zip_int64_t count = zip_get_num_entries(za, 0);
  QByteArray buffer(kOutputBuffer, Qt::Uninitialized);
  qint64 total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(za, zip_uint64_t(i), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_NAME)) {
      result.error = QStringLiteral("cannot read entry %1: ").arg(i) + zipErrorText(za);
      return result;
    }
    const QString name = QString::fromUtf8(stat.name);
    // Folders are not created from their own entries but from the paths of the files in them, so
    // an empty folder does not appear.
    if (name.endsWith(QLatin1Char('/'))) continue;  // a directory entry
    if (!entryStaysInside(directory, name)) {
      result.code = kZipInjection;
      result.error = QStringLiteral("entry leaves the target: ") + name;
      return result;
    }
    // The declared size first; the bytes read are counted as well, since it may lie.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(limits.maxEntryBytes)) {
      result.error = QStringLiteral("entry too large: ") + name;
      return result;
    }
    // libzip 1.7 leaks the entry's reader when it opens one of a method it does not know.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE &&
        !zip_encryption_method_supported(stat.encryption_method, 0)) {
      result.error = QStringLiteral("entry encrypted with an unknown method: ") + name;
      return result;
    }
    // A missing compressed size counts as 0, and the ratio check below raises it to 1.
    const qint64 compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    zip_file_t* file = zip_fopen_index(za, zip_uint64_t(i), 0);
    if (!file) {
      result.error =
          QStringLiteral("cannot open entry ") + name + QStringLiteral(": ") + zipErrorText(za);
      return result;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> fileCloser(file, zip_fclose);
    // The name has to match the archive's spelling exactly, including the case and any folder
    // part.
    const bool inMemory = keepInMemory.contains(name);
    QByteArray memory;
    QFile out;
    // A half-written entry is not left behind.
    auto fail = [&result, &out](const QString& error) {
      result.error = error;
      if (out.isOpen()) {
        out.close();
        out.remove();
      }
      return result;
    };
    if (!inMemory) {
      const QString target = QDir(directory).filePath(name);
      // Opening a QFile does not create missing folders, so the parent has to exist first.
      if (!makePrivateDirectory(QFileInfo(target).absolutePath())) {
        result.error = QStringLiteral("cannot create the folder of ") + target;
        return result;
      }
      out.setFileName(target);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnlyFile)) {
        result.error =
            QStringLiteral("cannot write ") + target + QStringLiteral(": ") + out.errorString();
        return result;
      }
    }
    qint64 written = 0;
    for (;;) {
      const zip_int64_t read = zip_fread(file, buffer.data(), zip_uint64_t(buffer.size()));
      if (read < 0) {
        return fail(QStringLiteral("cannot read entry ") + name + QStringLiteral(": ") +
                    QString::fromUtf8(zip_file_strerror(file)));
      }
      if (read == 0) break;
      // Both counters grow before the chunk is stored, so a chunk that passes a limit is never
      // written out.
      written += read;
      total += read;
      if (written > limits.maxEntryBytes) return fail(QStringLiteral("entry too large: ") + name);
      // With the default limits, an entry of 1 MiB compressed fails beyond 100 MiB. One of 100 KiB
      // would reach its ratio below 10 MiB, but fails only beyond the floor of 16 MiB.
      if (written > limits.ratioFloor &&
          written > limits.maxRatio * std::max<qint64>(compressed, 1)) {
        return fail(QStringLiteral("entry expands more than %1 times: ").arg(limits.maxRatio) +
                    name);
      }
      if (total > limits.maxTotalBytes) {
        return fail(QStringLiteral("archive expands beyond %1 bytes").arg(limits.maxTotalBytes));
      }
      if (inMemory) {
        // The limit holds for each entry by itself and is tested before the append, so the buffer
        // never grows past it.
        if (memory.size() + read > memoryLimit) {
          return fail(QStringLiteral("entry too large: ") + name);
        }
        memory.append(buffer.constData(), qsizetype(read));
      } else if (out.write(buffer.constData(), read) != read) {
        return fail(QStringLiteral("cannot write ") + out.fileName() + QStringLiteral(": ") +
                    out.errorString());
      }
    }
    if (inMemory) {
      result.kept.insert(name, memory);
    } else if (!out.flush()) {
      return fail(QStringLiteral("cannot flush ") + out.fileName());
    }
  }
  result.code = kZipOk;
  return result;
}

// The order has to follow the fields of ZipModule. The table has static storage, so the pointer
// handed out stays valid while the module is loaded.
constexpr ZipModule kModule{&writeArchive, &readArchive};

}  // namespace
}  // namespace mervo

// C linkage keeps the symbol name plain, because zipModule() looks it up by the string
// "mervo_zip_module"; the two have to change together.
extern "C" const mervo::ZipModule* mervo_zip_module() {
  return &mervo::kModule;
}
