// A backup archive as the restore unpacks it: entries into a private folder, the account file
// into memory, under the backup password and the size limits.
#include "fuzz_target.h"

#include "functions/zip_functions.h"

#include <QDir>

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(backup_zip) {
  const QString folder = mervo::fuzz::workDirectory() + QStringLiteral("/zip");
  QDir(folder).removeRecursively();
  const QString archive = mervo::fuzz::writeWorkFile(QStringLiteral("zip/mervo-backup.zip"),
                                                     mervo::fuzz::bytesOf(data, size));
  const QString target = folder + QStringLiteral("/out");
  const mervo::UnzipResult result = QCoro::waitFor(mervo::unzipArchive(
      target, archive, QStringLiteral("backup password"), {QStringLiteral("acc.data")}));
  // Nothing may land outside the target folder.
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    MERVO_FUZZ_CHECK(name == QStringLiteral("mervo-backup.zip") || name == QStringLiteral("out"));
  }
  (void)result;
}
