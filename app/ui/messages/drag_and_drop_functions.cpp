#include "ui/messages/drag_and_drop_functions.h"

#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"

#include <QDir>
#include <QIODevice>
#include <QUuid>

namespace mervo::drag_and_drop_functions {
namespace {
const Logger dragAndDropLogger(QStringLiteral("DragAndDropFunctions"));

QString bareUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
}  // namespace

std::optional<QString> dropBaseName(const QString& name) {
  const qsizetype separator =
      std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  const QString base = name.mid(separator + 1);
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
    return std::nullopt;
  }
  return base;
}

QCoro::Task<std::optional<QString>> copyFileToTemp(DropItemReader* reader,
                                                   std::optional<QString> fileName) {
  const bool hasFile = reader && reader->hasFile();
  dragAndDropLogger.info(QStringLiteral("copyFileToTemp: progress: ") +
                         (hasFile ? QStringLiteral("DropItemProgress") : QStringLiteral("null")) +
                         QStringLiteral(", fraction = ") +
                         (hasFile ? QStringLiteral("0.0") : QStringLiteral("null")));
  if (!hasFile) co_return std::nullopt;

  const std::optional<QString> name = fileName ? fileName : reader->fileName();
  const std::optional<qint64> size = reader->fileSize();
  dragAndDropLogger.info(QStringLiteral("copyFileToTemp: fileName = ") +
                         name.value_or(QStringLiteral("null")));
  dragAndDropLogger.info(QStringLiteral("copyFileToTemp: fileSize = ") +
                         (size ? QString::number(*size) : QStringLiteral("null")));
  std::unique_ptr<QIODevice> stream;
  try {
    stream = reader->takeStream();
  } catch (const std::exception& error) {
    dragAndDropLogger.info(QStringLiteral("copyFileToTemp: onFile error: ") +
                           QString::fromUtf8(error.what()));
    throw;
  }
  const std::optional<QString> cache = ovGetCacheDirectory();
  if (!cache) co_return std::nullopt;
  // A folder per item: two drops of "a.pdf" (at once or one after the other) stay two files.
  const QString folder = QDir(*cache).filePath(bareUuid());
  if (!makePrivateDirectory(folder)) co_return std::nullopt;
  const QString base = dropBaseName(name.value_or(QString())).value_or(bareUuid());
  const QString target = QDir(folder).filePath(base);
  const bool copied = co_await ovCopyStreamToFile(stream.get(), target);
  if (!copied) co_return std::nullopt;
  co_return target;
}

}  // namespace mervo::drag_and_drop_functions
