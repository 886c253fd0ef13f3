// One task of the module.
#pragma once

#include "model/trellan/trellan_number.h"
#include "model/trellan/trellan_records.h"

#include <memory>

namespace mervo::trellan {

// A plain aggregate that Task::fromJson fills by designated initialisers, so moving a member here
// means moving its initialiser there.
struct Task {
  std::optional<qint64> id;
  QString title;
  QString description;
  std::optional<DateTime> date;  // a calendar day; written without time
  TaskStatus status = TaskStatus::none;
  TrellanState state = TrellanState::private_;
  QString controlMethod;
  QString additionalInfo;
  std::optional<TrellanNumber> budget;
  std::optional<qint64> unit;
  // The trellan, idea and workstep ids each have a display name beside them. Id and name are read
  // from separate keys, so replacing one does not update the other.
  std::optional<qint64> trellan;
  QString trellanDisplayName;
  std::optional<qint64> idea;
  QString ideaDisplayName;
  std::optional<qint64> workstep;
  QString workstepDisplayName;
  std::optional<Method> method;
  std::optional<TaskType> type;
  std::vector<qint64> users;  // user-profile ids
  std::vector<TaskUser> taskUsers;
  // Read on its own, not derived from `status` or `completedAt`; code that changes one of the
  // three must set the others itself.
  bool completed = false;
  std::optional<DateTime> completedAt;
  bool hasWritePermissions = false;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<UserProfileSummary> createdBy;

  static Task fromJson(const Json& json);
  Json toJson() const;
};

using TaskPtr = std::shared_ptr<const Task>;

}  // namespace mervo::trellan
