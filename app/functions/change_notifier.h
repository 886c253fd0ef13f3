// Base of the long-lived objects that others observe: listeners are plain callbacks, and every
// notification carries a short reason text that is only logged.
#pragma once

#include "functions/logger.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mervo {

class ChangeNotifier {
 public:
  using ListenerId = quint64;

  // Notifications are logged on `logger` (the subclass's module logger, which must outlive the
  // object); without one on "ChangeNotifier".
  explicit ChangeNotifier(const Logger* logger = nullptr);
  virtual ~ChangeNotifier();

  // Observed objects are shared by identity; a copy would silently lose or share listeners.
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  ListenerId addListener(std::function<void()> listener);
  // Unknown or already removed ids are ignored.
  void removeListener(ListenerId id);
  bool hasListeners() const { return !_listeners.empty(); }

  // Logs "_notifyListeners: " + reason, then calls the listeners registered at this moment in
  // registration order. A listener added meanwhile is not called this time; one removed
  // meanwhile is not called any more. Listeners may destroy this object. A listener that throws
  // is logged and the others still run.
  void notifyListeners(const QString& reason, LogLevel level = LogLevel::Fine);

  // Expires with the object: an observer that may outlive it checks this before touching it.
  std::weak_ptr<const void> lifetime() const { return _lifetime; }

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> callback;
    bool removed = false;
  };

  const Logger* _logger;
  ListenerId _nextId = 1;
  std::vector<std::shared_ptr<Entry>> _listeners;
  std::shared_ptr<const void> _lifetime = std::make_shared<char>();
};

}  // namespace mervo
