// The settings of one account: an insertion-ordered map from key to JSON value with a hash
// index, since getters run for every bubble drawn. Values are whatever the document held (flags,
// numbers, texts, null, and any other JSON value that arrived from another device); a null
// keeps its key.
#pragma once

#include "functions/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace mervo {

class SettingsMap {
 public:
  using Entry = std::pair<QString, Json>;

  // Null when the key is not in the map (a stored null is a value).
  const Json* find(const QString& key) const;
  bool contains(const QString& key) const { return _index.contains(key); }
  // A new key goes last; an existing key keeps its place.
  void put(const QString& key, Json value);
  bool remove(const QString& key);
  // Keeps, in their order, the entries for which `keep` holds.
  void retain(const std::function<bool(const QString& key)>& keep);
  void clear();

  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }
  QStringList keys() const;

  // The JSON object of the entries, in map order.
  Json toJson() const;
  // The members of a JSON object, in document order; anything else gives an empty map.
  static SettingsMap fromJson(const Json& object);

 private:
  void reindex();

  std::vector<Entry> _entries;
  QHash<QString, qsizetype> _index;
};

}  // namespace mervo
