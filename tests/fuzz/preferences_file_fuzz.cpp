// The stored preferences file as the next start finds it: read (or set aside when damaged),
// then a value written and read back after a restart.
#include "fuzz_target.h"

#include "middleware/preferences/preferences_manager.h"

#include <QDir>

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(preferences_file) {
  // A file set aside as damaged must not pile up.
  QDir(mervo::fuzz::workDirectory() + QStringLiteral("/preferences")).removeRecursively();
  const QString path = mervo::fuzz::writeWorkFile(QStringLiteral("preferences/preferences.json"),
                                                  mervo::fuzz::bytesOf(data, size));
  auto& preferences = mervo::PreferencesManager::instance();
  preferences.resetForTests(path);
  QCoro::waitFor(preferences.initialize());
  MERVO_FUZZ_CHECK(
      QCoro::waitFor(preferences.setString(QStringLiteral("fuzz"), QStringLiteral("x"))));
  preferences.resetForTests(path);
  QCoro::waitFor(preferences.initialize());
  MERVO_FUZZ_CHECK(preferences.getString(QStringLiteral("fuzz")) == QStringLiteral("x"));
}
