// The rules of the extended, backup and diagnostics pages that can be decided without drawing:
// the partner server address saved when the extended page closes, the backup page's "Last:"
// line and password, the diagnostics page's sizes and permission rows.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mervo {

// The partner module's stored server address, normalised when the extended page closes.
class TrellanAddressOnClose {
 public:
  // `store` with none removes the preference.
  using Store = std::function<void(const std::optional<QString>& address)>;
  TrellanAddressOnClose(Store store, std::function<void()> logout)
      : _store(std::move(store)), _logout(std::move(logout)) {}

  // The text the page's address holds: the stored address, else the built-in one.
  static QString initialAddress(const QString& stored, const QString& builtIn);
  // Trimmed; the built-in address or nothing gives the empty text. When that differs from
  // `stored` it is stored (or the preference removed) and the module logged out once. Returns
  // the stored address afterwards.
  QString save(const QString& address, const QString& stored, const QString& builtIn) const;

 private:
  Store _store;
  std::function<void()> _logout;
};

// The backup page's password and its "Last:" line.
class BackupLine {
 public:
  // `stored`: the password of the last backup started; without one a random password.
  BackupLine(std::optional<QString> stored, std::function<QString()> randomPassword);

  // The password the next backup uses.
  const QString& password() const { return _password; }
  // The field's text; emptied, the stored password (or the empty text) comes back.
  void passwordEdited(const QString& text);
  // A new random password; the field's own text stays.
  void dicePassword();
  // A backup started with the current password, which becomes the stored one.
  void backupStarted() { _stored = _password; }

  // "YYYY-MM-DD HH:MM:SS.mmm" in local time, three more digits when the microseconds are not 0.
  static QString formatTime(qint64 microsSinceEpoch);
  // `label`, a blank, the time or "-", then " (", the size, " bytes)"; without an archive (no
  // size) the size part is left out.
  static QString lastLine(const QString& label, std::optional<qint64> modifiedMicros,
                          std::optional<qint64> size);

 private:
  std::optional<QString> _stored;
  std::function<QString()> _random;
  QString _password;
};

// The diagnostics page's sizes: whole megabytes and kilobytes of 1,000,000 and 1,000 bytes.
struct StorageSizes {
  static qint64 megabytes(qint64 bytes) { return bytes > 0 ? bytes / 1000000 : 0; }
  static qint64 kilobytes(qint64 bytes) { return bytes > 0 ? bytes / 1000 : 0; }
  // "<title> (<n> MB)" and "<title> (<n> KB)".
  static QString megabyteEntry(const QString& title, qint64 megabytes);
  static QString kilobyteEntry(const QString& title, qint64 kilobytes);
};

// The permission answers the diagnostics page can forget.
struct PermissionRow {
  // "Permission.notifications" ...
  QString permission;
  // "PermStatus." and the permission.
  QString key;
  std::function<QString()> text;
};

struct PermissionRows {
  // In the page's order: notifications, contacts, camera, location, media, microphone, bluetooth.
  static const QList<PermissionRow>& rows();
  // "✅" for true, "🚫" for false, nothing without a stored answer.
  static std::optional<QString> mark(std::optional<bool> answer);
};

}  // namespace mervo
