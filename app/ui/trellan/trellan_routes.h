// The module's pages that later screens fill in: their route names, placeholder pages until
// then, and the one way the module's screens push them.
#pragma once

#include "ui/widgets/navigator.h"

#include <QString>
#include <QVariant>

#include <map>

namespace mervo::trellan {

// The idea form; its argument is the programme id, its result a saved idea (any valid value).
inline const QString kAddIdeaRoute = QStringLiteral("AddIdeaWidget");
// The idea and task details; their argument is the fetched item.
inline const QString kIdeaDetailsRoute = QStringLiteral("IdeaDetailsWidget");
inline const QString kTaskDetailsRoute = QStringLiteral("TaskDetailsWidget");

// The routes for the root component's table.
std::map<QString, RouteBuilder> trellanRoutes();

// Pushes a module page on the root navigator: the registered route, else its placeholder.
QCoro::Task<QVariant> pushTrellanPage(QString route, QVariant arguments = {});

}  // namespace mervo::trellan
