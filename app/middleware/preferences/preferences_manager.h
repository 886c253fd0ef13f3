// The application-wide store of named values (bool, 64-bit integer, double, text), kept in
// memory and in one JSON file that records each value's kind; the file is replaced atomically
// on every write.
#pragma once

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace mervo {

class PreferencesManager {
 public:
  static PreferencesManager& instance();

  // Loads the file once; later calls do nothing.
  QCoro::Task<> initialize();
  bool initialized() const { return _initialized; }

  // Nothing when the key holds no value or a value of another kind.
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  bool containsKey(const QString& key) const { return _values.contains(key); }

  // The value is current in memory at once; the result says whether the file took it.
  QCoro::Task<bool> setBool(QString key, bool value);
  QCoro::Task<bool> setInt(QString key, qint64 value);
  QCoro::Task<bool> setDouble(QString key, double value);
  QCoro::Task<bool> setString(QString key, QString value);
  QCoro::Task<bool> removeEntry(QString key);
  // All the texts or none: on a failed write the values before the call come back, in memory
  // as in the file.
  QCoro::Task<bool> setStrings(QMap<QString, QString> values);

  // The file: "preferences.json" in the package folder of the support directory, unless set.
  QString storageFile() const;
  // For tests: another file, and back to the state before `initialize`.
  void resetForTests(const QString& storageFile);

 private:
  using Value = std::variant<bool, qint64, double, QString>;

  PreferencesManager() = default;
  bool load();
  bool store();
  bool write() const;
  bool set(const QString& key, Value value);

  bool _initialized = false;
  QString _storageFile;
  QMap<QString, Value> _values;
  // A failed write leaves values in memory that the file lacks.
  bool _unstored = false;
};

}  // namespace mervo
