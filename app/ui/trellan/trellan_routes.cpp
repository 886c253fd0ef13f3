#include "ui/trellan/trellan_routes.h"

#include "ui/trellan/trellan_login_screen.h"

namespace mervo::trellan {

namespace {
RouteBuilder placeholderBuilder(const QString& route) {
  QString title;
  if (route == kAddIdeaRoute) title = QStringLiteral("Neue Idee");
  if (route == kIdeaDetailsRoute) title = QStringLiteral("Idee");
  if (route == kTaskDetailsRoute) title = QStringLiteral("Aufgabe");
  return [route, title](const QVariant&) -> QWidget* {
    return trellanPlaceholderPage(title, route);
  };
}
}  // namespace

std::map<QString, RouteBuilder> trellanRoutes() {
  std::map<QString, RouteBuilder> routes;
  for (const QString& route : {kAddIdeaRoute, kIdeaDetailsRoute, kTaskDetailsRoute}) {
    routes[route] = placeholderBuilder(route);
  }
  return routes;
}

QCoro::Task<QVariant> pushTrellanPage(QString route, QVariant arguments) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return QVariant();
  if (navigator->hasRoute(route)) {
    auto named = navigator->pushNamed(route, arguments);
    QVariant result = co_await std::move(named);
    co_return result;
  }
  auto pushed = navigator->push(route, placeholderBuilder(route), RouteOptions{}, arguments);
  QVariant result = co_await std::move(pushed);
  co_return result;
}

}  // namespace mervo::trellan
