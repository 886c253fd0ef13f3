/*
 * Holds the entries in a vector, which gives the order, and each key's position in a hash, which
 * gives the lookup. The two must change together: a new key is entered in both, and dropping
 * entries is followed by a rebuild of the hash.
 */
#include "middleware/settings/settings_map.h"

#include <QStringList>

namespace mervo {

const Json* SettingsMap::find(const QString& key) const {
  const auto it = _index.constFind(key);
  if (it == _index.constEnd()) return nullptr;
  // Points into the vector, so adding or removing an entry can leave it dangling; copy the value
  // to keep it.
  return &_entries[std::size_t(*it)].second;
}

void SettingsMap::put(const QString& key, Json value) {
  const auto it = _index.constFind(key);
  if (it != _index.constEnd()) {
    _entries[std::size_t(*it)].second = std::move(value);
    return;
  }
  // The size before the append is the new entry's position.
  _index.insert(key, qsizetype(_entries.size()));
  _entries.emplace_back(key, std::move(value));
}

bool SettingsMap::remove(const QString& key) {
  const auto it = _index.constFind(key);
  if (it == _index.constEnd()) return false;
  _entries.erase(_entries.begin() + *it);
  // Entries behind the erased one moved down: with a, b, c and b removed, c sits at 1 while the
  // hash still says 2.
  reindex();
  return true;
}

void SettingsMap::retain(const std::function<bool(const QString& key)>& keep) {
  std::erase_if(_entries, [&](const Entry& entry) { return !keep(entry.first); });
  reindex();
}

void SettingsMap::clear() {
  _entries.clear();
  _index.clear();
}

QStringList SettingsMap::keys() const {
  QStringList keys;
  keys.reserve(qsizetype(_entries.size()));
  for (const auto& [key, value] : _entries) keys << key;
  return keys;
}

Json SettingsMap::toJson() const {
  Json object = Json::object();
  for (const auto& [key, value] : _entries) object[key.toStdString()] = value;
  return object;
}

SettingsMap SettingsMap::fromJson(const Json& object) {
  SettingsMap map;
  if (!object.is_object()) return map;
  for (auto it = object.begin(); it != object.end(); ++it) {
    map.put(jsonToText(it.key()), it.value());
  }
  return map;
}

void SettingsMap::reindex() {
  _index.clear();
  _index.reserve(qsizetype(_entries.size()));
  for (std::size_t i = 0; i < _entries.size(); ++i) _index.insert(_entries[i].first, qsizetype(i));
}

}  // namespace mervo
