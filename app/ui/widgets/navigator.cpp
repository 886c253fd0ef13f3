/*
 * Keeps a stack of routes and ties each one to a coroutine that waits for its result. A push
 * builds the widget, adds an entry and suspends on the entry's shared result state; a removal
 * takes the entry off the stack, disposes of its widget and then completes that state, which
 * resumes the waiter. Completion runs the waiter's code inside the call, so the stack is brought
 * into its final shape first. Back actions from the Escape shortcut and the mouse go through
 * maybePop, which can refuse, while pop does not ask.
 */
#include "ui/widgets/navigator.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "ui/widgets/back_guard.h"

#include <QEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QWidget>

namespace mervo {

namespace {
const Logger navigatorLogger("Navigator");
// The QPointer turns null when the navigator is destroyed, so root() then gives null and not a
// dangling pointer.
QPointer<Navigator>& rootSlot() {
  static QPointer<Navigator> slot;
  return slot;
}
}  // namespace

Navigator::Navigator(QObject* parent) : QObject(parent) {}

Navigator::~Navigator() {
  // Whoever still awaits a route gets an empty result instead of waiting forever.
  while (!_stack.empty()) {
    Entry entry = takeTop();
    dispose(entry);
    complete(entry.result, {});
  }
}

Navigator* Navigator::root() {
  return rootSlot().data();
}
void Navigator::setRoot(Navigator* navigator) {
  rootSlot() = navigator;
}

void Navigator::showRoute(const QString& name) {
  runDetached(pushNamed(name), QStringLiteral("showRoute"));
}

void Navigator::replaceRoutesAbove(const QString& name, const QString& untilName) {
  runDetached(pushNamedAndRemoveUntil(name, untilName), QStringLiteral("replaceRoutesAbove"));
}

void Navigator::addRoute(const QString& name, RouteBuilder builder, RouteOptions options) {
  // Registering a name again replaces its builder and options; entries already on the stack keep
  // their own options.
  _routes[name] = Registered{std::move(builder), options};
}

bool Navigator::hasRoute(const QString& name) const {
  return _routes.count(name) > 0;
}

QStackedWidget* Navigator::host() const {
  return _host;
}

void Navigator::setHost(QStackedWidget* host) {
  _host = host;
  if (!host) return;
  // The filter sits on the window, not on the host, because overlays cover the window's whole area
  // and have to follow its size.
  host->window()->installEventFilter(this);
  auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), host->window());
  back->setObjectName(QStringLiteral("navigatorBack"));
  connect(back, &QShortcut::activated, this, [this] { maybePop(); });
}

std::shared_ptr<detail::RouteResultState> Navigator::pushEntry(const QString& name,
                                                               const RouteBuilder& builder,
                                                               RouteOptions options,
                                                               const QVariant& arguments) {
  // The entry is stacked even without a host or when the builder returns null, so names and
  // results work the same with no widget to show.
  Entry entry{name, options, nullptr, std::make_shared<detail::RouteResultState>()};
  if (_host && builder) {
    QWidget* widget = builder(arguments);
    if (widget) {
      if (options.kind == RouteKind::page) {
        _host->addWidget(widget);
        _host->setCurrentWidget(widget);
      } else {
        // An overlay becomes a child of the window and not a page of the host, so the page below
        // stays visible. No layout sizes it, hence the explicit geometry here and in
        // layoutOverlays.
        widget->setParent(_host->window());
        widget->setGeometry(_host->window()->rect());
        widget->show();
        widget->raise();
        widget->setFocus();
      }
      entry.widget = widget;
    }
  }
  navigatorLogger.fine(QStringLiteral("push: ") + name);
  // Copied before the entry is moved into the stack, which leaves the entry's own pointer empty.
  auto state = entry.result;
  _stack.push_back(std::move(entry));
  Q_EMIT routesChanged();
  return state;
}

QCoro::Task<QVariant> Navigator::pushNamed(QString name, QVariant arguments) {
  auto found = _routes.find(name);
  if (found == _routes.end()) {
    navigatorLogger.warning(QStringLiteral("pushNamed: unknown route ") + name);
    co_return QVariant();
  }
  // The coroutine holds its own share of the state, so the result can still be read after the
  // entry has left the stack. The awaiter itself has only a raw pointer and relies on this share.
  auto state = pushEntry(name, found->second.builder, found->second.options, arguments);
  detail::RouteResultAwaiter awaiter{state.get()};
  co_await awaiter;
  co_return QVariant(state->result);
}

QCoro::Task<QVariant> Navigator::push(QString name, RouteBuilder builder, RouteOptions options,
                                      QVariant arguments) {
  auto state = pushEntry(name, builder, options, arguments);
  detail::RouteResultAwaiter awaiter{state.get()};
  co_await awaiter;
  co_return QVariant(state->result);
}

QCoro::Task<QVariant> Navigator::pushNamedAndRemoveUntil(QString name, QString untilName,
                                                         QVariant arguments) {
  if (!hasRoute(name)) {
    navigatorLogger.warning(QStringLiteral("pushNamedAndRemoveUntil: unknown route ") + name);
    co_return QVariant();
  }
  std::vector<std::shared_ptr<detail::RouteResultState>> removed;
  // With home, a, b on the stack and home as `untilName`, b and a go and the new route lands on
  // home. If no entry has that name, the stack is emptied, the last route included.
  while (!_stack.empty() && _stack.back().name != untilName) {
    Entry entry = takeTop();
    dispose(entry);
    removed.push_back(entry.result);
  }
  const auto& route = _routes.at(name);
  auto state = pushEntry(name, route.builder, route.options, arguments);
  // Waiters resume only once the stack is consistent again.
  for (auto& r : removed) complete(r, {});
  detail::RouteResultAwaiter awaiter{state.get()};
  co_await awaiter;
  co_return QVariant(state->result);
}

QCoro::Task<QVariant> Navigator::replace(QString name, RouteBuilder builder, RouteOptions options,
                                         QVariant arguments) {
  std::shared_ptr<detail::RouteResultState> replaced;
  if (!_stack.empty()) {
    Entry entry = takeTop();
    navigatorLogger.fine(QStringLiteral("replace: ") + entry.name);
    dispose(entry);
    // The old waiter is kept back until the new route is stacked, so its code sees the replacement
    // on top. On an empty stack this stays null, which complete ignores.
    replaced = entry.result;
  }
  auto state = pushEntry(name, builder, options, arguments);
  complete(replaced, {});
  detail::RouteResultAwaiter awaiter{state.get()};
  co_await awaiter;
  co_return QVariant(state->result);
}

Navigator::Entry Navigator::takeTop() {
  Entry entry = std::move(_stack.back());
  _stack.pop_back();
  return entry;
}

void Navigator::dispose(Entry& entry) {
  if (entry.widget) {
    // Only pages were added to the host's stack; overlays are merely hidden and deleted.
    if (_host && entry.options.kind == RouteKind::page) _host->removeWidget(entry.widget);
    entry.widget->hide();
    // Deletion waits for the event loop, since a pop is often called from a handler of the very
    // widget being removed.
    entry.widget->deleteLater();
  }
}

void Navigator::complete(const std::shared_ptr<detail::RouteResultState>& state, QVariant result) {
  if (!state || state->done) return;
  // State and result are set before the resume because the waiter reads them at once. The exchange
  // clears the handle first, and `done` makes a second completion do nothing.
  state->done = true;
  state->result = std::move(result);
  if (auto handle = std::exchange(state->waiter, nullptr)) handle.resume();
}

bool Navigator::pop(QVariant result) {
  if (_stack.empty()) return false;
  Entry entry = takeTop();
  navigatorLogger.fine(QStringLiteral("pop: ") + entry.name);
  dispose(entry);
  // Listeners hear of the change before the waiter resumes, as the waiter may push or pop again
  // and change the stack further.
  Q_EMIT routesChanged();
  complete(entry.result, std::move(result));
  return true;
}

bool Navigator::removeRouteOf(const QWidget* widget, QVariant result) {
  if (!widget) return false;
  // Searches from the top, so the uppermost route that holds the widget is the one removed.
  for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
    const QWidget* holder = it->widget.data();
    if (!holder || (holder != widget && !holder->isAncestorOf(widget))) continue;
    Entry entry = std::move(*it);
    // A reverse iterator's base lies one element further on, so next(it).base() points at the
    // entry itself: for the top of three entries, it.base() is the end and next(it).base() is
    // index 2.
    _stack.erase(std::next(it).base());
    navigatorLogger.fine(QStringLiteral("removeRoute: ") + entry.name);
    dispose(entry);
    if (_host && entry.options.kind == RouteKind::page && !_stack.empty()) {
      // The page below the top one may have been the one removed: show the top page.
      for (auto top = _stack.rbegin(); top != _stack.rend(); ++top) {
        if (top->options.kind == RouteKind::page && top->widget) {
          _host->setCurrentWidget(top->widget);
          break;
        }
      }
    }
    Q_EMIT routesChanged();
    complete(entry.result, std::move(result));
    return true;
  }
  return false;
}

bool Navigator::maybePop(QVariant result) {
  // A single remaining route is never left by a back action, though pop() would remove it.
  if (_stack.size() < 2 || _stack.back().options.refusesBack) return false;
  // A widget that implements BackGuard has the last word. A route without a widget casts to null
  // and is not asked.
  if (auto* guard = dynamic_cast<BackGuard*>(_stack.back().widget.data())) {
    if (!guard->allowBack()) return false;
  }
  return pop(std::move(result));
}

void Navigator::popUntil(const QString& name) {
  std::vector<std::shared_ptr<detail::RouteResultState>> removed;
  // From home, a, b, popping until a removes b alone; popping until an unknown name leaves home.
  while (_stack.size() > 1 && _stack.back().name != name) {
    Entry entry = takeTop();
    dispose(entry);
    removed.push_back(entry.result);
  }
  // No signal goes out when the stack did not change.
  if (removed.empty()) return;
  Q_EMIT routesChanged();
  for (auto& r : removed) complete(r, {});
}

QStringList Navigator::routeNames() const {
  QStringList names;
  for (const auto& entry : _stack) names << entry.name;
  return names;
}

QString Navigator::currentRouteName() const {
  return _stack.empty() ? QString() : _stack.back().name;
}

QWidget* Navigator::currentWidget() const {
  return _stack.empty() ? nullptr : _stack.back().widget.data();
}

QString Navigator::routeNameOf(const QWidget* widget) const {
  for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
    const QWidget* holder = it->widget.data();
    if (holder && widget && (holder == widget || holder->isAncestorOf(widget))) return it->name;
  }
  return {};
}

void Navigator::layoutOverlays() {
  if (!_host) return;
  for (auto& entry : _stack) {
    // Pages are skipped, since the stacked widget sizes them itself.
    if (entry.widget && entry.options.kind != RouteKind::page) {
      entry.widget->setGeometry(_host->window()->rect());
    }
  }
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (_host && watched == _host->window() && event->type() == QEvent::Resize) layoutOverlays();
  // The mouse's back button is the user's back action too (what no widget took reaches here).
  if (_host && watched == _host->window() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
    maybePop();
    // The release counts as handled even when the route refused to go back.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace mervo
