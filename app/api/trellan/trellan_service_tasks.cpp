// The writes of tasks and the assignment of their users.
#include "api/trellan/trellan_service.h"
#include "api/trellan/trellan_service_core.h"
#include "functions/debug_console.h"
#include "model/trellan/trellan_json.h"
#include "model/trellan/trellan_mappers.h"

#include <algorithm>

namespace mervo::trellan {
namespace {

QString taskPath(qint64 id) {
  return QStringLiteral("/api/trellan/tasks/") + QString::number(id) + QLatin1Char('/');
}

// Keeps the first occurrence and the order: 3, 1, 3 becomes 3, 1. The search is linear for each
// id, which suits short lists.
std::vector<qint64> distinct(const std::vector<qint64>& ids) {
  std::vector<qint64> out;
  for (const qint64 id : ids) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

bool contains(const std::vector<qint64>& ids, qint64 id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Ignores order and repeats, so 1, 1, 2 equals 2, 1. Both directions are needed: 1 lies within 1,
// 2, but the reverse fails.
bool setsEqual(const std::vector<qint64>& a, const std::vector<qint64>& b) {
  return std::all_of(a.begin(), a.end(), [&](qint64 id) { return contains(b, id); }) &&
         std::all_of(b.begin(), b.end(), [&](qint64 id) { return contains(a, id); });
}

// For the debug console: an answer's excerpt stays out.
QString withoutBody(const std::exception& error) {
  // Rebuilds an ApiException with all its parts except the excerpt, so the status and message
  // still reach the console. Other exceptions keep their usual text.
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) {
    return ApiException(api->uri(), api->method(), api->statusCode(), api->message(), std::nullopt)
        .toString();
  }
  return errorText(error);
}

TaskPtr decoded(const Json& json) {
  return std::make_shared<const Task>(TrellanMappers::taskFromApiJson(json));
}

// One attempt at adding or removing a user. A status that isn't a success is turned into an
// exception, which is how withPathRetry and then syncTaskUsers learn of it. A removal passes
// nullopt as the body.
QCoro::Task<> sendUserChange(CorePtr core, QString verb, QString path, std::optional<Json> body) {
  auto sending = core->api().sendJson(verb, path, std::move(body));
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) throw response.toException();
}

// Ends in one of three ways: it throws on an unsuccessful status, gives nullopt when the answer
// isn't an object, and otherwise gives the decoded task.
QCoro::Task<std::optional<TaskPtr>> reloadAction(CorePtr core, QString path) {
  ApiClient& api = core->api();
  auto sending = api.sendJson(QStringLiteral("GET"), path);
  const ApiResponse response = co_await sending;
  trellanServiceLog().fine(QStringLiteral("GET ") + response.uri.toString() +
                           QStringLiteral(" -> ") + QString::number(response.statusCode));
  if (!response.isSuccess()) throw response.toException();
  const Json json = response.decodeJson();
  if (!json.is_object()) co_return std::nullopt;
  co_return decoded(json);
}

// The task as the server holds it now; nothing on any failure.
QCoro::Task<TaskPtr> reloadTask(CorePtr core, qint64 id) {
  try {
    auto loading = withPathRetry<std::optional<TaskPtr>>(
        [core](QString path) { return reloadAction(core, std::move(path)); },
        QStringLiteral("Failed to reload task ") + QString::number(id), {taskPath(id)});
    // Turns the nullopt of a non-object answer into a null pointer, the same result as after an
    // exception, so callers have a single case to test.
    co_return (co_await loading).value_or(nullptr);
  } catch (const std::exception& e) {
    trellanServiceLog().fine(QStringLiteral("reload of task ") + QString::number(id) +
                             QStringLiteral(" failed: ") + errorText(e));
  }
  co_return TaskPtr();
}

// Adds, then removes task users one request at a time, until the server holds the wanted
// profiles. Failures go to the debug console; this never throws.
QCoro::Task<> syncTaskUsers(CorePtr core, qint64 taskId, std::vector<qint64> current,
                            std::vector<qint64> wanted) {
  // With current 1, 2 and wanted 2, 3 this sends a POST for 3, reloads the task, and then sends a
  // DELETE for the entry of 1. Repeats are removed first, since a profile listed twice would
  // otherwise be added twice.
  current = distinct(current);
  wanted = distinct(wanted);
  const QString task = QString::number(taskId);
  for (const qint64 profile : wanted) {
    if (contains(current, profile)) continue;
    const QString message = QStringLiteral("Failed to add task-user ") + QString::number(profile) +
                            QStringLiteral(" to task ") + task;
    // Each profile has its own try block, so one failed request doesn't keep the remaining ones
    // from being sent.
    try {
      auto adding = withPathRetry<void>(
          [core, profile](QString path) {
            return sendUserChange(core, QStringLiteral("POST"), std::move(path),
                                  Json{{"user_profile", std::int64_t(profile)}});
          },
          message, {taskPath(taskId) + QStringLiteral("users/")});
      co_await adding;
    } catch (const std::exception& e) {
      debugPrint(message + QStringLiteral(": ") + withoutBody(e));
    }
  }
  std::vector<qint64> removals;
  for (const qint64 profile : current) {
    if (!contains(wanted, profile)) removals.push_back(profile);
  }
  // Without removals the reload below would serve no purpose, so the request is saved.
  if (removals.empty()) co_return;
  // A DELETE is addressed by the id of the task-user entry, not by the profile id, and current
  // holds profiles only. The reload supplies these entry ids, after the additions have been made.
  auto reloading = reloadTask(core, taskId);
  const TaskPtr reloaded = co_await reloading;
  // Without the entry ids nothing can be removed. The additions already made stay in place.
  if (!reloaded) co_return;
  for (const qint64 profile : removals) {
    const auto user =
        std::find_if(reloaded->taskUsers.begin(), reloaded->taskUsers.end(),
                     [profile](const TaskUser& u) { return u.userProfile == profile; });
    // The profile is no longer on the task, or its entry carries no id to address, so there is
    // nothing to send.
    if (user == reloaded->taskUsers.end() || !user->id) continue;
    const QString message = QStringLiteral("Failed to remove task-user ") +
                            QString::number(*user->id) + QStringLiteral(" from task ") + task;
    try {
      auto removing = withPathRetry<void>(
          [core](QString path) {
            return sendUserChange(core, QStringLiteral("DELETE"), std::move(path), std::nullopt);
          },
          message,
          {taskPath(taskId) + QStringLiteral("users/") + QString::number(*user->id) +
           QLatin1Char('/')});
      co_await removing;
    } catch (const std::exception& e) {
      debugPrint(message + QStringLiteral(": ") + withoutBody(e));
    }
  }
}

QCoro::Task<TaskPtr> createTaskOn(CorePtr core, Task task, std::vector<qint64> userProfileIds) {
  auto sending = core->api().sendJson(QStringLiteral("POST"), QStringLiteral("/api/trellan/tasks/"),
                                      TrellanService::_buildTaskPayload(task));
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) throw response.toException();
  TaskPtr created = decoded(objectAnswer(response));
  // The task payload doesn't contain users, so they can be assigned only once the task exists and
  // its id is known. If the answer has no id, the task is returned without this step.
  if (!userProfileIds.empty() && created->id) {
    // The current list is passed as empty, so this call only adds and never gets as far as the
    // removals.
    auto syncing = syncTaskUsers(core, *created->id, {}, userProfileIds);
    co_await syncing;
    auto reloading = reloadTask(core, *created->id);
    // The task is read again because the POST answer dates from before the users were added. If
    // that fails, the POST answer is kept and cached.
    if (TaskPtr reloaded = co_await reloading) created = reloaded;
  }
  prependCached(trellanCaches().tasks, created);
  co_return created;
}

// The whole update as withPathRetry runs it: the PUT, the matching of users, and the cache. An
// exception from the PUT or from decoding its answer leaves the cache untouched, while failures in
// the user steps don't reach this far.
QCoro::Task<TaskPtr> updateAction(CorePtr core, QString path, Json payload,
                                  std::vector<qint64> wanted) {
  auto sending = core->api().sendJson(QStringLiteral("PUT"), path, payload);
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) throw response.toException();
  TaskPtr updated = decoded(objectAnswer(response));
  // The comparison starts from the users in the PUT answer, not from what the caller's task held.
  // If the sets already match, neither the sync nor the reload is sent.
  std::vector<qint64> current;
  for (const TaskUser& user : updated->taskUsers) current.push_back(user.userProfile);
  if (updated->id && !setsEqual(current, wanted)) {
    auto syncing = syncTaskUsers(core, *updated->id, current, wanted);
    co_await syncing;
    auto reloading = reloadTask(core, *updated->id);
    if (TaskPtr reloaded = co_await reloading) updated = reloaded;
  }
  replaceCached(trellanCaches().tasks, updated);
  co_return updated;
}

QCoro::Task<TaskPtr> updateTaskOn(CorePtr core, Task task, std::vector<qint64> userProfileIds) {
  // As with ideas, 0 counts as no id, and the error is raised before any request.
  if (!task.id || *task.id == 0) {
    throw TrellanArgumentError(QStringLiteral("task.id is required for PUT"));
  }
  const qint64 id = *task.id;
  const Json payload = TrellanService::_buildTaskPayload(task);
  // The payload and the profile ids are captured by value and not moved out, so every run of the
  // lambda starts from the same data.
  auto updating = withPathRetry<TaskPtr>(
      [core, payload, userProfileIds](QString path) {
        return updateAction(core, std::move(path), payload, userProfileIds);
      },
      QStringLiteral("Failed to update task ") + QString::number(id), {taskPath(id)});
  co_return co_await updating;
}

// Sends an empty object to a path such as "/api/trellan/tasks/9/complete/". The new state isn't
// worked out locally: the cached task is replaced by the one in the answer.
QCoro::Task<TaskPtr> completeTaskOn(CorePtr core, qint64 id) {
  auto sending = core->api().sendJson(QStringLiteral("POST"),
                                      taskPath(id) + QStringLiteral("complete/"), Json::object());
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) throw response.toException();
  TaskPtr completed = decoded(objectAnswer(response));
  replaceCached(trellanCaches().tasks, completed);
  co_return completed;
}

Json optionalNumber(const std::optional<qint64>& value) {
  return value ? Json(std::int64_t(*value)) : Json();
}

}  // namespace

// Every key is always present, with null where an optional value is missing. The assigned users
// are left out on purpose of this payload's scope: syncTaskUsers sends them one by one.
Json TrellanService::_buildTaskPayload(const Task& task) {
  Json payload = Json::object();
  payload["title"] = jsonFromText(task.title);
  payload["description"] = task.description.isEmpty() ? Json() : jsonFromText(task.description);
  payload["status"] = sentNumber(task.status);
  payload["state"] = sentNumber(task.state);
  payload["control_method"] = jsonFromText(task.controlMethod);
  payload["additional_info"] = jsonFromText(task.additionalInfo);
  const QString budget = task.budget ? task.budget->toText().trimmed() : QString();
  payload["budget"] = budget.isEmpty() ? Json() : jsonFromText(budget);
  payload["unit"] = optionalNumber(task.unit);
  payload["trellan"] = optionalNumber(task.trellan);
  payload["idea"] = optionalNumber(task.idea);
  payload["workstep"] = optionalNumber(task.workstep);
  // Two cases fall together here: a task without a method and a method without an id both give
  // null. The id of a type isn't optional, so only the type itself is tested.
  payload["method"] = optionalNumber(task.method ? task.method->id : std::nullopt);
  payload["type"] = task.type ? Json(std::int64_t(task.type->id)) : Json();
  payload["date"] = task.date ? jsonFromText(_dateToJson(*task.date)) : Json();
  return payload;
}

// As with createIdea, the free coroutine gets its own CorePtr and takes over the arguments, so it
// doesn't depend on the service object or the caller's variables.
QCoro::Task<TaskPtr> TrellanService::createTask(Task task, std::vector<qint64> userProfileIds) {
  return createTaskOn(_core, std::move(task), std::move(userProfileIds));
}

QCoro::Task<TaskPtr> TrellanService::updateTask(Task task, std::vector<qint64> userProfileIds) {
  return updateTaskOn(_core, std::move(task), std::move(userProfileIds));
}

QCoro::Task<TaskPtr> TrellanService::completeTask(qint64 taskId) {
  return completeTaskOn(_core, taskId);
}

}  // namespace mervo::trellan
