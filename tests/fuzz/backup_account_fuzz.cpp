// The account file of a backup ("acc.data"): the account with its keys and the local storage
// key, read as the restore reads it.
#include "fuzz_target.h"

#include "middleware/backup.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(backup_account) {
  const QString folder = mervo::fuzz::workDirectory() + QStringLiteral("/account");
  QDir().mkpath(folder);
  {
    QFile file(folder + QStringLiteral("/acc.data"));
    MERVO_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(mervo::fuzz::bytesOf(data, size));
  }
  mervo::Backup backup(QStringLiteral("restore"));
  backup.setBackupDir(folder);
  if (QCoro::waitFor(backup.accountFromFile())) {
    MERVO_FUZZ_CHECK(backup.account().has_value() && backup.localCrypto().has_value());
    const auto object = mervo::Backup::accountObject(*backup.account());
    if (object) MERVO_FUZZ_CHECK(mervo::Backup::accountFromObject(*object).has_value());
  }
}
