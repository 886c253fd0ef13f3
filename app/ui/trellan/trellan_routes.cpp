/*
 * Turns route names and QVariant arguments into the module's screens and pushes them on the root
 * navigator. The table for registration and the direct push of an unregistered route both use
 * routeBuilder, so they build the same screens. For a linked item, openLinkedItem picks a fetch
 * and a failure text by kind and hands both to openItemBehindOverlay. The fetch loads the item by
 * id and returns a function that pushes its page.
 */
#include "ui/trellan/trellan_routes.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/trellan/add_idea_widget.h"
#include "ui/trellan/add_task_widget.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/task_details_widget.h"
#include "ui/trellan/trellan_detail_widget.h"
#include "ui/trellan/trellan_login_screen.h"

namespace mervo::trellan {

namespace {
RouteBuilder routeBuilder(const QString& route) {
  if (route == kAddIdeaRoute) {
    return [](const QVariant& arguments) -> QWidget* {
      // The exact type is tested first, as the fallback below reads the argument as a number: 42
      // opens a new idea for programme 42. An invalid or null argument leaves the id empty rather
      // than 0.
      if (arguments.metaType() == QMetaType::fromType<AddIdeaRequest>()) {
        const auto request = arguments.value<AddIdeaRequest>();
        return new AddIdeaWidget(request.trellanId, request.idea);
      }
      std::optional<qint64> trellanId;
      if (arguments.isValid() && !arguments.isNull()) trellanId = arguments.toLongLong();
      return new AddIdeaWidget(trellanId, nullptr);
    };
  }
  if (route == kAddTaskRoute) {
    return [](const QVariant& arguments) -> QWidget* {
      // Any other argument, a bare id included, is dropped for an empty request, which opens a
      // blank form.
      const auto request = arguments.metaType() == QMetaType::fromType<AddTaskRequest>()
                               ? arguments.value<AddTaskRequest>()
                               : AddTaskRequest{};
      return new AddTaskWidget(request.trellanId, request.task);
    };
  }
  if (route == kTrellanDetailsRoute) {
    return [](const QVariant& arguments) -> QWidget* {
      // value() doesn't fail on an argument it can't convert; it gives a default-constructed item,
      // so callers must pass the matching pointer type. The same holds for the two routes below.
      return new TrellanDetailWidget(TrellanDetailData{arguments.value<TrellanPtr>()});
    };
  }
  if (route == kTaskDetailsRoute) {
    return [](const QVariant& arguments) -> QWidget* {
      return new TaskDetailsWidget(TaskDetailData{arguments.value<TaskPtr>()});
    };
  }
  if (route == kIdeaDetailsRoute) {
    return [](const QVariant& arguments) -> QWidget* {
      return new IdeaDetailsWidget(IdeaDetailData{arguments.value<IdeaPtr>()});
    };
  }
  return [route](const QVariant&) -> QWidget* { return trellanPlaceholderPage(QString(), route); };
}
}  // namespace

std::map<QString, RouteBuilder> trellanRoutes() {
  std::map<QString, RouteBuilder> routes;
  for (const QString& route :
       {kAddIdeaRoute, kAddTaskRoute, kTrellanDetailsRoute, kIdeaDetailsRoute, kTaskDetailsRoute}) {
    routes[route] = routeBuilder(route);
  }
  return routes;
}

// The service lives in the coroutine's frame and so outlasts the load it started. The push is
// returned instead of done here, which leaves the moment to the caller.
QCoro::Task<std::function<void()>> fetchIdeaPage(qint64 id) {
  TrellanService service;
  auto load = service.loadIdeaById(id);
  IdeaPtr idea = co_await std::move(load);
  co_return std::function<void()>([idea] {
    // The returned function is a plain one and can't await, so the push runs detached and the
    // page's result is dropped.
    runDetached(pushTrellanPage(kIdeaDetailsRoute, QVariant::fromValue(idea)),
                QStringLiteral("IdeaDetailsWidget"));
  });
}

QCoro::Task<std::function<void()>> fetchTaskPage(qint64 id) {
  TrellanService service;
  auto load = service.loadTaskById(id);
  TaskPtr task = co_await std::move(load);
  co_return std::function<void()>([task] {
    runDetached(pushTrellanPage(kTaskDetailsRoute, QVariant::fromValue(task)),
                QStringLiteral("TaskDetailsWidget"));
  });
}

QCoro::Task<std::function<void()>> fetchTrellanPage(qint64 id) {
  TrellanService service;
  auto load = service.loadTrellanById(id);
  TrellanPtr trellan = co_await std::move(load);
  co_return std::function<void()>([trellan] {
    runDetached(pushTrellanPage(kTrellanDetailsRoute, QVariant::fromValue(trellan)),
                QStringLiteral("TrellanDetailWidget"));
  });
}

// Finishes with the result of the push, or with an invalid QVariant when there is no root
// navigator.
QCoro::Task<QVariant> pushTrellanPage(QString route, QVariant arguments) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return QVariant();
  if (navigator->hasRoute(route)) {
    auto named = navigator->pushNamed(route, arguments);
    QVariant result = co_await std::move(named);
    co_return result;
  }
  auto pushed = navigator->push(route, routeBuilder(route), RouteOptions{}, arguments);
  QVariant result = co_await std::move(pushed);
  co_return result;
}

void openLinkedItem(QWidget* screen, LinkedItem kind, qint64 id, const QString& caller) {
  QString failurePrefix;
  ItemFetch fetch;
  // Each kind sets both the text and the fetch; a new LinkedItem value needs its own case, or
  // `fetch` stays empty.
  switch (kind) {
    case LinkedItem::trellan:
      failurePrefix = QStringLiteral("Trellan konnte nicht geladen werden: ");
      fetch = [id] { return fetchTrellanPage(id); };
      break;
    case LinkedItem::idea:
      failurePrefix = QStringLiteral("Idee konnte nicht geladen werden: ");
      fetch = [id] { return fetchIdeaPage(id); };
      break;
    case LinkedItem::task:
      failurePrefix = QStringLiteral("Aufgabe konnte nicht geladen werden: ");
      fetch = [id] { return fetchTaskPage(id); };
      break;
  }
  // The screen is passed as a QPointer because it may be deleted while the item loads.
  runDetached(openItemBehindOverlay(QPointer<QWidget>(screen), failurePrefix, std::move(fetch)),
              caller);
}

}  // namespace mervo::trellan
