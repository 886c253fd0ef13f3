// The stored preferences file as the next start finds it: read (or set aside when damaged),
// then a value written and read back after a restart.
#include "fuzz_target.h"

#include "middleware/preferences/preferences_manager.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(preferences_file) {
  const QString folder = mervo::fuzz::workDirectory() + QStringLiteral("/preferences");
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("/preferences.json");
  {
    QFile file(path);
    MERVO_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
    file.write(mervo::fuzz::bytesOf(data, size));
  }
  auto& preferences = mervo::PreferencesManager::instance();
  preferences.resetForTests(path);
  QCoro::waitFor(preferences.initialize());
  MERVO_FUZZ_CHECK(
      QCoro::waitFor(preferences.setString(QStringLiteral("fuzz"), QStringLiteral("x"))));
  preferences.resetForTests(path);
  QCoro::waitFor(preferences.initialize());
  MERVO_FUZZ_CHECK(preferences.getString(QStringLiteral("fuzz")) == QStringLiteral("x"));
}
