// A map that keeps its entries in the order they were first inserted, for answers whose order
// is observable.
#pragma once

#include <QHash>

#include <cstddef>
#include <utility>
#include <vector>

namespace mervo {

template <class Key, class Value>
class OrderedMap {
 public:
  // A key already present keeps its place and takes the new value.
  void insert(const Key& key, Value value) {
    if (const auto it = _index.constFind(key); it != _index.cend()) {
      _entries[*it].second = std::move(value);
      return;
    }
    _index.insert(key, _entries.size());
    _entries.emplace_back(key, std::move(value));
  }
  // Later entries move up one place; false when the key is not there.
  bool remove(const Key& key) {
    const auto it = _index.constFind(key);
    if (it == _index.cend()) return false;
    const std::size_t position = *it;
    _index.erase(it);
    _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < _entries.size(); ++i) _index[_entries[i].first] = i;
    return true;
  }
  void clear() {
    _entries.clear();
    _index.clear();
  }
  const Value* find(const Key& key) const {
    const auto it = _index.constFind(key);
    return it == _index.cend() ? nullptr : &_entries[*it].second;
  }
  bool contains(const Key& key) const { return _index.contains(key); }
  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  const std::vector<std::pair<Key, Value>>& entries() const { return _entries; }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }

 private:
  std::vector<std::pair<Key, Value>> _entries;
  QHash<Key, std::size_t> _index;
};

}  // namespace mervo
