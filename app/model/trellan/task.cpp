/*
 * Maps a task to and from JSON, with its optional method and type as nested objects and its users
 * both as bare ids and as task-user records. The two directions mirror each other key by key and
 * have to be changed together. Enums use their stored numbers, and unset nested objects are
 * written as null, which optionalObject reads back as none.
 */
#include "model/trellan/task.h"

#include "model/trellan/trellan_json.h"

namespace mervo::trellan {
namespace {

// "method" and "type": null gives none; anything else must be an object.
template <typename T>
std::optional<T> optionalObject(const TrellanJsonReader& r, std::string_view key) {
  const Json& value = r.value(key);
  // Null has to be tested first, because it is not an object either and would otherwise end in the
  // type error. So null gives no value, {...} goes to T::fromJson, and a 5 or a text is reported
  // under its key.
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) throwTypeError(key, "an object", &value);
  return T::fromJson(value);
}

}  // namespace

Task Task::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // The initialisers must stay in the member order of Task. "status" and "state" pass none and
  // private_ as their fallbacks, the same values as the member defaults.
  return Task{
      .id = r.integer("id"),
      .title = r.text("title"),
      .description = r.text("description"),
      .date = r.dateTime("date"),
      .status = r.enumeration("status", TaskStatus::none),
      .state = r.enumeration("state", TrellanState::private_),
      .controlMethod = r.text("control_method"),
      .additionalInfo = r.text("additional_info"),
      .budget = r.number("budget"),
      .unit = r.integer("unit"),
      .trellan = r.integer("trellan"),
      .trellanDisplayName = r.text("trellan_display_name"),
      .idea = r.integer("idea"),
      .ideaDisplayName = r.text("idea_display_name"),
      .workstep = r.integer("workstep"),
      .workstepDisplayName = r.text("workstep_display_name"),
      .method = optionalObject<Method>(r, "method"),
      .type = optionalObject<TaskType>(r, "type"),
      .users = _idListFromJson(r.value("users")),
      .taskUsers = r.strictList("task_users", &TaskUser::fromJson),
      .completed = r.boolean("completed"),
      .completedAt = r.dateTime("completed_at"),
      .hasWritePermissions = r.boolean("has_write_permissions"),
      .createdAt = r.dateTime("created_at"),
      .updatedAt = r.dateTime("updated_at"),
      .createdBy = userProfileRefFromJson(r.value("created_by")),
  };
}

Json Task::toJson() const {
  Json userIds = Json::array();
  // qint64 and std::int64_t can be different C++ types of the same width; the cast hands the JSON
  // value the standard one without changing the number.
  for (const qint64 user : users) userIds.push_back(std::int64_t(user));
  JsonWriter w;
  // "date" is written by the day-only helper, while the three timestamps go through
  // _dateTimeToJson; using that helper here would add a time to a calendar day. The enums are
  // stored numbers: a private task in progress writes status 2 and state 1.
  w.integer("id", id)
      .text("title", title)
      .text("description", description)
      .json("date", date ? jsonFromText(_dateToJson(*date)) : Json())
      .integer("status", storedNumber(status))
      .integer("state", storedNumber(state))
      .text("control_method", controlMethod)
      .text("additional_info", additionalInfo)
      .json("budget", _numberToJson(budget))
      .integer("unit", unit)
      .integer("trellan", trellan)
      .text("trellan_display_name", trellanDisplayName)
      .integer("idea", idea)
      .text("idea_display_name", ideaDisplayName)
      .integer("workstep", workstep)
      .text("workstep_display_name", workstepDisplayName)
      .json("method", method ? method->toJson() : Json())
      .json("type", type ? type->toJson() : Json())
      .json("users", std::move(userIds))
      .json("task_users", listToJson(taskUsers))
      .boolean("completed", completed)
      .json("completed_at", _dateTimeToJson(completedAt))
      .boolean("has_write_permissions", hasWritePermissions)
      .json("created_at", _dateTimeToJson(createdAt))
      .json("updated_at", _dateTimeToJson(updatedAt))
      .json("created_by", _creatorToJson(createdBy));
  return w.take();
}

}  // namespace mervo::trellan
