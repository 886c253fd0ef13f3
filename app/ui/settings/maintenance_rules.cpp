/*
 * Works out the values and texts of settings pages without touching a widget. The address and
 * password classes receive their effects as callbacks, and an empty callback merely skips its
 * step. The remaining functions keep no changing state: they turn times, sizes and permission
 * answers into text or hand out a fixed table.
 */
#include "ui/settings/maintenance_rules.h"

#include "generated/l10n/l10n.h"

#include <QDateTime>

namespace mervo {

QString TrellanAddressOnClose::initialAddress(const QString& stored, const QString& builtIn) {
  return stored.isEmpty() ? builtIn : stored;
}

QString TrellanAddressOnClose::save(const QString& address, const QString& stored,
                                    const QString& builtIn) const {
  QString value = address.trimmed();
  // The built-in address is kept as the empty text, so "use the default" has a single form.
  if (value == builtIn || value.isEmpty()) value.clear();
  // A page opened with nothing stored shows the built-in address; closed untouched, it gives ""
  // here, equal to `stored`, and so causes neither a write nor a logout.
  if (value == stored) return stored;
  if (_store) _store(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
  if (_logout) _logout();
  return value;
}

BackupLine::BackupLine(std::optional<QString> stored, std::function<QString()> randomPassword)
    : _stored(std::move(stored)), _random(std::move(randomPassword)) {
  // A stored password wins even when it is empty; the generator is asked only when there is none.
  if (_stored) {
    _password = *_stored;
  } else if (_random) {
    _password = _random();
  }
}

void BackupLine::passwordEdited(const QString& text) {
  _password = text;
  // A random password is not remembered here: clearing the field after a dice roll goes back to
  // the stored one.
  if (text.isEmpty()) _password = _stored.value_or(QString());
}

void BackupLine::dicePassword() {
  if (_random) _password = _random();
}

QString BackupLine::formatTime(qint64 microsSinceEpoch) {
  qint64 millis = microsSinceEpoch / 1000;
  qint64 micros = microsSinceEpoch % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 the
  // pair 0 and -1 becomes -1 ms and 999 µs, which prints as .999999 of the second before.
  if (micros < 0) {
    micros += 1000;
    --millis;
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
  QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  // Padding to three digits keeps the place value: 1234007 ends in "234" and "007", not "2347".
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

QString BackupLine::lastLine(const QString& label, std::optional<qint64> modifiedMicros,
                             std::optional<qint64> size) {
  QString line = label + QLatin1Char(' ') +
                 (modifiedMicros ? formatTime(*modifiedMicros) : QStringLiteral("-"));
  // Independent of the time: a size of 0 still prints " (0 bytes)".
  if (size) line += QStringLiteral(" (") + QString::number(*size) + QStringLiteral(" bytes)");
  return line;
}

QString StorageSizes::megabyteEntry(const QString& title, qint64 megabytes) {
  return title + QStringLiteral(" (") + QString::number(megabytes) + QStringLiteral(" MB)");
}

QString StorageSizes::kilobyteEntry(const QString& title, qint64 kilobytes) {
  return title + QStringLiteral(" (") + QString::number(kilobytes) + QStringLiteral(" KB)");
}

const QList<PermissionRow>& PermissionRows::rows() {
  static const QList<PermissionRow> table = [] {
    auto row = [](const char* name, std::function<QString()> text) {
      // "camera" gives "Permission.camera" and the key "PermStatus.Permission.camera".
      const QString permission = QStringLiteral("Permission.") + QLatin1String(name);
      return PermissionRow{permission, QStringLiteral("PermStatus.") + permission, std::move(text)};
    };
    // The texts are functions because the table is built once; each call then reads the current
    // language.
    return QList<PermissionRow>{
        row("notifications", [] { return l10n::S::current()->doctorPermissionNotifications(); }),
        row("contacts", [] { return l10n::S::current()->doctorPermissionContacts(); }),
        row("camera", [] { return l10n::S::current()->doctorPermissionCamera(); }),
        row("location", [] { return l10n::S::current()->doctorPermissionLocation(); }),
        row("media", [] { return l10n::S::current()->doctorPermissionMedia(); }),
        row("microphone", [] { return l10n::S::current()->doctorPermissionMicrophone(); }),
        row("bluetooth", [] { return l10n::S::current()->doctorPermissionBluetooth(); }),
    };
  }();
  return table;
}

std::optional<QString> PermissionRows::mark(std::optional<bool> answer) {
  // Tests whether an answer exists, not its value; a stored false goes on to the next line.
  if (!answer) return std::nullopt;
  return *answer ? QStringLiteral("✅") : QStringLiteral("🚫");
}

}  // namespace mervo
