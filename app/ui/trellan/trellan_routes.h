// The module's pages pushed over the root navigator: their route names, the builders of their
// screens, and the one way the module's screens push them.
#pragma once

#include "model/trellan/idea.h"
#include "model/trellan/task.h"
#include "ui/widgets/navigator.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <map>

namespace mervo::trellan {

// The idea form; its argument is the programme id or an AddIdeaRequest, its result the saved
// idea (an IdeaPtr).
inline const QString kAddIdeaRoute = QStringLiteral("AddIdeaWidget");
// The task form; its argument is nothing or an AddTaskRequest, its result the saved task (a
// TaskPtr).
inline const QString kAddTaskRoute = QStringLiteral("AddTaskWidget");
// The programme, idea and task details; their argument is the fetched item.
inline const QString kTrellanDetailsRoute = QStringLiteral("TrellanDetailWidget");
inline const QString kIdeaDetailsRoute = QStringLiteral("IdeaDetailsWidget");
inline const QString kTaskDetailsRoute = QStringLiteral("TaskDetailsWidget");

struct AddIdeaRequest {
  std::optional<qint64> trellanId;
  IdeaPtr idea;  // the idea to edit; null for a new one
};

struct AddTaskRequest {
  std::optional<qint64> trellanId;
  TaskPtr task;  // the task to edit; null for a new one
};

// The routes for the root component's table.
std::map<QString, RouteBuilder> trellanRoutes();

// The fetches of a linked item for openItemBehindOverlay: the item by id, then its page pushed.
QCoro::Task<std::function<void()>> fetchIdeaPage(qint64 id);
QCoro::Task<std::function<void()>> fetchTaskPage(qint64 id);
QCoro::Task<std::function<void()>> fetchTrellanPage(qint64 id);

enum class LinkedItem { trellan, idea, task };
// Opens a linked item of a details page behind the loading overlay; its kind's failure text on
// a failure. `caller` names the detached task in the log.
void openLinkedItem(QWidget* screen, LinkedItem kind, qint64 id, const QString& caller);

// Pushes a module page on the root navigator: the registered route, else one built here (a
// route of none of these names gets a placeholder page).
QCoro::Task<QVariant> pushTrellanPage(QString route, QVariant arguments = {});

}  // namespace mervo::trellan
