// Base of the long-lived objects that others observe: listeners are plain callbacks, and every
// notification carries a short reason text that is only logged.
#pragma once

#include "functions/logger.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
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

  bool hasListeners() const { return !_listeners.empty(); }

  // Logs "_notifyListeners: " + reason, then calls the listeners registered at this moment in
  // registration order. A listener added meanwhile is not called this time; one removed
  // meanwhile is not called any more. Listeners may destroy this object. A listener that throws
  // is logged and the others still run.
  void notifyListeners(const QString& reason, LogLevel level = LogLevel::Fine);

  // Expires with the object: an observer that may outlive it checks this before touching it.
  std::weak_ptr<const void> lifetime() const { return _lifetime; }

 private:
  // Listening goes through ChangeSubscription only, so that no listener outlives its owner.
  friend class ChangeSubscription;
  ListenerId addListener(std::function<void()> listener);
  // Unknown or already removed ids are ignored.
  void removeListener(ListenerId id);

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

// One listener on a notifier that may end before its observer (a service shut down under a
// window still open): it is added only while the notifier lives, and removed when the
// subscription ends only if the notifier still does. Made while the notifier is known to live.
// Ending it inside a notification (the observer destroyed by its own listener) is safe.
class [[nodiscard]] ChangeSubscription {
 public:
  // Listens to nothing until listen(notifier, listener).
  ChangeSubscription() = default;
  explicit ChangeSubscription(ChangeNotifier* notifier)
      : _notifier(notifier), _lifetime(notifier->lifetime()) {}
  ChangeSubscription(ChangeNotifier* notifier, std::function<void()> listener)
      : ChangeSubscription(notifier) {
    listen(std::move(listener));
  }
  ChangeSubscription(ChangeSubscription&& other) noexcept
      : _notifier(other._notifier),
        _lifetime(std::move(other._lifetime)),
        _id(std::exchange(other._id, 0)) {}
  ChangeSubscription& operator=(ChangeSubscription&& other) noexcept;
  ChangeSubscription(const ChangeSubscription&) = delete;
  ChangeSubscription& operator=(const ChangeSubscription&) = delete;
  ~ChangeSubscription() { stop(); }

  // False when the notifier has ended (or none was given). A second call replaces the first
  // listener.
  bool listen(std::function<void()> listener);
  // Leaves the current notifier and listens to `notifier` (null: to nothing).
  bool listen(ChangeNotifier* notifier, std::function<void()> listener);
  void stop();
  bool listening() const { return _id != 0 && !_lifetime.expired(); }
  // Null once the notifier has ended.
  ChangeNotifier* notifier() const { return _lifetime.expired() ? nullptr : _notifier; }

 private:
  ChangeNotifier* _notifier = nullptr;
  std::weak_ptr<const void> _lifetime;
  ChangeNotifier::ListenerId _id = 0;  // ids start at 1
};

}  // namespace mervo
