/*
 * Calls listeners from a list that may change while it is being walked. Each listener sits in a
 * shared entry, so a notification walks a copy of the list and skips entries whose removed flag
 * was set by removal or destruction. A subscription holds its listener's id and a weak pointer to
 * the notifier's lifetime token, and checks that token before it adds or removes the listener.
 */
#include "functions/change_notifier.h"

#include <algorithm>
#include <exception>

namespace mervo {
namespace {
const Logger defaultLogger(QStringLiteral("ChangeNotifier"));
}

ChangeNotifier::ChangeNotifier(const Logger* logger) : _logger(logger ? logger : &defaultLogger) {}

ChangeNotifier::~ChangeNotifier() {
  // A notification still running over its copy must not call into a dead object.
  for (const auto& entry : _listeners) entry->removed = true;
}

ChangeNotifier::ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
  const ListenerId id = _nextId++;
  _listeners.push_back(std::make_shared<Entry>(Entry{id, std::move(listener)}));
  return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
  const auto it = std::find_if(_listeners.begin(), _listeners.end(),
                               [id](const auto& entry) { return entry->id == id; });
  if (it == _listeners.end()) return;
  (*it)->removed = true;
  // Erasing alone would not stop a notification under way, whose copy shares this entry; the flag
  // set above does.
  _listeners.erase(it);
}

void ChangeNotifier::notifyListeners(const QString& reason, LogLevel level) {
  // Only locals from here on: a listener may remove listeners or destroy this object.
  const Logger* logger = _logger;
  logger->log(level, QStringLiteral("_notifyListeners: ") + reason);
  // Copies the pointers, not the callbacks: flags stay common to both lists, and a callback that
  // removes itself stays allocated until it returns.
  const auto listeners = _listeners;
  for (const auto& entry : listeners) {
    if (entry->removed) continue;
    try {
      entry->callback();
    } catch (const std::exception& e) {
      logger->severe(QStringLiteral("_notifyListeners: listener failed: ") +
                     QString::fromUtf8(e.what()));
    }
  }
}

ChangeSubscription& ChangeSubscription::operator=(ChangeSubscription&& other) noexcept {
  if (this != &other) {
    // Must come before the members are overwritten, since removal needs the old notifier, token
    // and id.
    stop();
    _notifier = other._notifier;
    _lifetime = std::move(other._lifetime);
    _id = std::exchange(other._id, 0);
  }
  return *this;
}

bool ChangeSubscription::listen(std::function<void()> listener) {
  stop();
  // The earlier listener is already gone by now, so a false return leaves this subscription
  // listening to nothing.
  if (_lifetime.expired()) return false;
  _id = _notifier->addListener(std::move(listener));
  return true;
}

bool ChangeSubscription::listen(ChangeNotifier* notifier, std::function<void()> listener) {
  stop();
  _notifier = notifier;
  _lifetime = notifier ? notifier->lifetime() : std::weak_ptr<const void>();
  return listen(std::move(listener));
}

void ChangeSubscription::stop() {
  // Zeroing the id first makes a repeated stop() do nothing.
  const ChangeNotifier::ListenerId id = std::exchange(_id, 0);
  if (id != 0 && !_lifetime.expired()) _notifier->removeListener(id);
}

}  // namespace mervo
