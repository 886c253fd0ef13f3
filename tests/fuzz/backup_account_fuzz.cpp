// The account file of a backup ("acc.data"): the account with its keys and the local storage
// key, read as the restore reads it.
#include "fuzz_target.h"

#include "middleware/backup.h"

#include <QFileInfo>

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(backup_account) {
  const QString file = mervo::fuzz::writeWorkFile(QStringLiteral("account/acc.data"),
                                                  mervo::fuzz::bytesOf(data, size));
  const QString folder = QFileInfo(file).path();
  mervo::Backup backup(QStringLiteral("restore"));
  backup.setBackupDir(folder);
  if (QCoro::waitFor(backup.accountFromFile())) {
    MERVO_FUZZ_CHECK(backup.account().has_value() && backup.localCrypto().has_value());
    const auto object = mervo::Backup::accountObject(*backup.account());
    if (object) MERVO_FUZZ_CHECK(mervo::Backup::accountFromObject(*object).has_value());
  }
}
