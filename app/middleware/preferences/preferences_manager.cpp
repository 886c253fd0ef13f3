/*
 * Holds typed values in a map and mirrors the whole map to a JSON file. initialize fills the map
 * through load and must run before the first write, since a write replaces the file with what the
 * map holds. Setters change the map first and then call store, which notes in _unstored whether
 * memory is ahead of the file. They are plain functions that wrap a finished result in a task, so
 * their work is done on return, awaited or not.
 */
#include "middleware/preferences/preferences_manager.h"

#include "database/store_paths.h"
#include "functions/json.h"
#include "functions/logger.h"
#include "functions/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cmath>

namespace mervo {
namespace {

const Logger preferencesManagerLogger(QStringLiteral("PreferencesManager"));

using Json = nlohmann::ordered_json;

constexpr int kFormatVersion = 1;
// These tags are part of the file format: with one changed, load would skip the entries already
// stored under the old tag.
constexpr char kBool[] = "bool";
constexpr char kInt[] = "int";
constexpr char kDouble[] = "double";
constexpr char kString[] = "string";

QCoro::Task<bool> done(bool result) {
  co_return result;
}

}  // namespace

PreferencesManager& PreferencesManager::instance() {
  static PreferencesManager manager;
  return manager;
}

// An empty path means that there is no place to store: load then leaves the map empty and write
// fails.
QString PreferencesManager::storageFile() const {
  if (!_storageFile.isEmpty()) return _storageFile;
  const auto directory = store_paths::packageDirectory();
  if (!directory) return {};
  return QDir(*directory).filePath(QStringLiteral("preferences.json"));
}

void PreferencesManager::resetForTests(const QString& storageFile) {
  _storageFile = storageFile;
  _initialized = false;
  _unstored = false;
  _values.clear();
}

QCoro::Task<> PreferencesManager::initialize() {
  if (_initialized) co_return;
  // Set before loading and kept when loading fails, so a failed load is not retried and the store
  // goes on with an empty map.
  _initialized = true;
  load();
}

bool PreferencesManager::load() {
  const QString path = storageFile();
  if (path.isEmpty()) {
    preferencesManagerLogger.warning(
        QStringLiteral("initialize: no support directory, values stay in memory"));
    return false;
  }
  QFile file(path);
  // A missing file is the normal first start, not a failure.
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    preferencesManagerLogger.severe(QStringLiteral("initialize: cannot read ") + path +
                                    QStringLiteral(": ") + file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  // With exceptions switched off, a syntax error gives a discarded value, and a text refused by
  // the nesting check gives null. Neither is an object, so both end in the same branch as a
  // document without a "values" object.
  const Json document =
      jsonNestingWithin(bytes)
          ? Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false)
          : Json();
  const Json* values = nullptr;
  if (document.is_object()) {
    auto found = document.find("values");
    if (found != document.end() && found->is_object()) values = &*found;
  }
  if (!values) {
    // Keep the damaged file for inspection instead of overwriting it with the next write.
    const QString aside =
        path + QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QFile::rename(path, aside);
    preferencesManagerLogger.severe(QStringLiteral("initialize: ") + path +
                                    QStringLiteral(" is not a preferences file, moved to ") +
                                    aside);
    return false;
  }
  int skipped = 0;
  for (const auto& [name, entry] : values->items()) {
    const QString key = QString::fromStdString(name);
    // One bad entry does not spoil the rest. Both names must be present before the lookups below,
    // because operator[] on a const JSON object requires an existing key. A skipped entry is
    // absent from the map and so from the next file written.
    if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) {
      ++skipped;
      continue;
    }
    const Json& type = entry["type"];
    const Json& value = entry["value"];
    // The tag and the JSON kind must agree. An "int" entry with value 2.5 is skipped, while a
    // "double" entry with value 3 loads as 3.0, because is_number also accepts integers.
    if (type == kBool && value.is_boolean()) {
      _values.insert(key, value.get<bool>());
    } else if (type == kInt && value.is_number_integer()) {
      _values.insert(key, value.get<qint64>());
    } else if (type == kDouble && value.is_number()) {
      _values.insert(key, value.get<double>());
    } else if (type == kString && value.is_string()) {
      _values.insert(key, QString::fromStdString(value.get<std::string>()));
    } else {
      ++skipped;
    }
  }
  if (skipped > 0) {
    preferencesManagerLogger.warning(
        QStringLiteral("initialize: skipped %1 unreadable entries").arg(skipped));
  }
  return true;
}

bool PreferencesManager::store() {
  // Remembering the failure makes the next set write again, even for a value that memory already
  // holds.
  _unstored = !write();
  return !_unstored;
}

bool PreferencesManager::write() const {
  const QString path = storageFile();
  if (path.isEmpty()) return false;
  // The document is rebuilt from the map on each write, which is how removed keys leave the file.
  // QMap iterates in key order and ordered_json keeps insertion order, so entries stand sorted by
  // key.
  Json values = Json::object();
  for (auto it = _values.cbegin(); it != _values.cend(); ++it) {
    Json entry = Json::object();
    const std::string key = it.key().toStdString();
    // The last branch relies on QString being the one kind left; a new alternative in Value needs
    // its own branch here, or std::get throws.
    if (const auto* b = std::get_if<bool>(&it.value())) {
      entry["type"] = kBool;
      entry["value"] = *b;
    } else if (const auto* i = std::get_if<qint64>(&it.value())) {
      entry["type"] = kInt;
      entry["value"] = *i;
    } else if (const auto* d = std::get_if<double>(&it.value())) {
      entry["type"] = kDouble;
      // JSON has no NaN or infinity; such a value is stored as null and reads back as absent.
      entry["value"] = std::isfinite(*d) ? Json(*d) : Json();
    } else {
      entry["type"] = kString;
      entry["value"] = std::get<QString>(it.value()).toStdString();
    }
    values[key] = std::move(entry);
  }
  const Json document = {{"version", kFormatVersion}, {"values", std::move(values)}};
  // The replace handler substitutes invalid UTF-8, where the default handler would throw out of
  // the write.
  const std::string text = document.dump(1, '\t', false, Json::error_handler_t::replace);

  // The folder must exist before the file is opened, because QSaveFile creates its temporary file
  // beside the target.
  makePrivateDirectory(QFileInfo(path).absolutePath());
  // The file holds the secure storage's entries: readable by the user only, from the start.
  QSaveFile file(path);
  if (!openPrivateSaveFile(file)) {
    preferencesManagerLogger.severe(QStringLiteral("store: cannot write ") + path +
                                    QStringLiteral(": ") + file.errorString());
    return false;
  }
  file.write(text.data(), qint64(text.size()));
  // QSaveFile remembers a failed write and makes commit fail, so the write above needs no check of
  // its own. Until commit succeeds, the previous file stays in place.
  if (!file.commit()) {
    preferencesManagerLogger.severe(QStringLiteral("store: cannot write ") + path +
                                    QStringLiteral(": ") + file.errorString());
    return false;
  }
  return true;
}

bool PreferencesManager::set(const QString& key, Value value) {
  // The file is replaced and synced on every write: a value it already holds (the last used
  // account at every start) is not written again.
  if (const auto found = _values.constFind(key);
      !_unstored && found != _values.cend() && *found == value) {
    return true;
  }
  _values.insert(key, std::move(value));
  return store();
}

std::optional<bool> PreferencesManager::getBool(const QString& key) const {
  // No conversion between kinds takes place, here or in the other getters: a value stored by
  // setInt gives nothing through getDouble.
  auto it = _values.constFind(key);
  if (it == _values.cend() || !std::holds_alternative<bool>(*it)) return std::nullopt;
  return std::get<bool>(*it);
}

std::optional<qint64> PreferencesManager::getInt(const QString& key) const {
  auto it = _values.constFind(key);
  if (it == _values.cend() || !std::holds_alternative<qint64>(*it)) return std::nullopt;
  return std::get<qint64>(*it);
}

std::optional<double> PreferencesManager::getDouble(const QString& key) const {
  auto it = _values.constFind(key);
  if (it == _values.cend() || !std::holds_alternative<double>(*it)) return std::nullopt;
  return std::get<double>(*it);
}

std::optional<QString> PreferencesManager::getString(const QString& key) const {
  auto it = _values.constFind(key);
  if (it == _values.cend() || !std::holds_alternative<QString>(*it)) return std::nullopt;
  return std::get<QString>(*it);
}

QCoro::Task<bool> PreferencesManager::setBool(QString key, bool value) {
  return done(set(key, value));
}

QCoro::Task<bool> PreferencesManager::setInt(QString key, qint64 value) {
  // The parameter's type picks the kind stored, whatever kind the key held before.
  return done(set(key, value));
}

QCoro::Task<bool> PreferencesManager::setDouble(QString key, double value) {
  return done(set(key, value));
}

QCoro::Task<bool> PreferencesManager::setString(QString key, QString value) {
  return done(set(key, std::move(value)));
}

// Changes the map for the whole batch, then writes the file once. An empty optional in before
// marks a key that did not exist. With a = "1" stored, a failed call for a = "2" and b = "3" puts
// a back to "1" and removes b.
QCoro::Task<bool> PreferencesManager::setStrings(QMap<QString, QString> values) {
  QMap<QString, std::optional<Value>> before;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    const auto found = _values.constFind(it.key());
    before.insert(it.key(), found == _values.cend() ? std::nullopt : std::optional<Value>(*found));
    _values.insert(it.key(), it.value());
  }
  if (store()) return done(true);
  // The rollback touches memory alone. _unstored stays set from the failed write, so the next set
  // writes the file even for an unchanged value.
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    if (*it) {
      _values.insert(it.key(), **it);
    } else {
      _values.remove(it.key());
    }
  }
  return done(false);
}

QCoro::Task<bool> PreferencesManager::removeEntry(QString key) {
  // The file is rewritten even when the key was absent. If that write fails, the value is still
  // gone from memory.
  _values.remove(key);
  return done(store());
}

}  // namespace mervo
