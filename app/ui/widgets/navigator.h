// The application's one navigator: a stack of named routes (pages, and dialogs and sheets shown
// over the main window), each push awaiting the result its pop hands back. The stack rules work
// without a window; a host widget, when set, shows the routes' widgets.
#pragma once

#include "state/root_navigation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QStackedWidget;
class QWidget;

namespace mervo {

enum class RouteKind { page, dialog, sheet };

struct RouteOptions {
  RouteKind kind = RouteKind::page;
  // The user's back action (Escape, a back button) leaves such a route in place; pop() still
  // removes it.
  bool refusesBack = false;
};

// Builds the widget of a route from the push's arguments; the navigator owns what it returns.
using RouteBuilder = std::function<QWidget*(const QVariant& arguments)>;

namespace detail {
struct RouteResultState {
  std::coroutine_handle<> waiter;
  bool done = false;
  QVariant result;
};
// Holds only a pointer: QCoro copies awaited lvalues.
struct RouteResultAwaiter {
  RouteResultState* state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  void await_resume() const noexcept {}
};
}  // namespace detail

class Navigator : public QObject, public RootNavigation {
  Q_OBJECT

 public:
  explicit Navigator(QObject* parent = nullptr);
  ~Navigator() override;

  void addRoute(const QString& name, RouteBuilder builder, RouteOptions options = {});
  bool hasRoute(const QString& name) const;

  // Pages go into the host's stack; dialogs and sheets are laid over its window.
  void setHost(QStackedWidget* host);
  QStackedWidget* host() const;

  // Pushes a registered route; the task ends with the result of its pop (an empty QVariant when
  // it was removed without one). Unknown names push nothing and end at once.
  QCoro::Task<QVariant> pushNamed(QString name, QVariant arguments = {});
  // Pushes a route that is not in the table (a dialog or sheet built on the spot).
  QCoro::Task<QVariant> push(QString name, RouteBuilder builder, RouteOptions options,
                             QVariant arguments = {});
  // Removes every route above the one named `untilName` (all routes when there is none), then
  // pushes `name`.
  QCoro::Task<QVariant> pushNamedAndRemoveUntil(QString name, QString untilName,
                                                QVariant arguments = {});

  // Puts a route in place of the top one, whose widget is destroyed and whose waiter gets an
  // empty result; on an empty stack it is a push. The task ends with the new route's result.
  QCoro::Task<QVariant> replace(QString name, RouteBuilder builder, RouteOptions options = {},
                                QVariant arguments = {});

  // Pops the top route with a result; false when the stack is empty.
  bool pop(QVariant result = {});
  // The user's back action: refused by a route that refuses back, and for the last route.
  bool maybePop(QVariant result = {});
  // Removes the one route whose widget holds `widget`, wherever it lies, with a result; the
  // routes above it stay. False when no route holds it.
  bool removeRouteOf(const QWidget* widget, QVariant result = {});
  // Pops routes until the top one is named `name`; stops at the last route when none is.
  void popUntil(const QString& name);

  QStringList routeNames() const;
  QString currentRouteName() const;
  int depth() const { return static_cast<int>(_stack.size()); }
  bool canPop() const { return _stack.size() > 1; }
  // The widget of the top route, when a host is set.
  QWidget* currentWidget() const;
  // The name of the route whose widget holds `widget` (not necessarily the top route's).
  QString routeNameOf(const QWidget* widget) const;

  // RootNavigation, for the state machine: pushes run on without being awaited.
  void showRoute(const QString& name) override;
  void replaceRoutesAbove(const QString& name, const QString& untilName) override;
  void popRoutesUntil(const QString& name) override { popUntil(name); }
  void popRoute() override { pop(); }
  bool holdsRoute(const QString& name) const override { return routeNames().contains(name); }

  // The process-wide navigator through which dialogs and screen changes find the window.
  static Navigator* root();
  static void setRoot(Navigator* navigator);

 Q_SIGNALS:
  void routesChanged();

 private:
  struct Entry {
    QString name;
    RouteOptions options;
    QPointer<QWidget> widget;
    std::shared_ptr<detail::RouteResultState> result;
  };
  struct Registered {
    RouteBuilder builder;
    RouteOptions options;
  };

  std::shared_ptr<detail::RouteResultState> pushEntry(const QString& name,
                                                      const RouteBuilder& builder,
                                                      RouteOptions options,
                                                      const QVariant& arguments);
  Entry takeTop();
  void dispose(Entry& entry);
  static void complete(const std::shared_ptr<detail::RouteResultState>& state, QVariant result);
  void layoutOverlays();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::map<QString, Registered> _routes;
  std::vector<Entry> _stack;
  QPointer<QStackedWidget> _host;
};

}  // namespace mervo
