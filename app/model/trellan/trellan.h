// One programme ("Trellan") of the module: it gathers ideas and tasks.
#pragma once

#include "model/trellan/trellan_number.h"
#include "model/trellan/trellan_records.h"

#include <memory>

namespace mervo::trellan {

// An aggregate filled by designated initialisers in Trellan::fromJson, so the order of the members
// matters there. A new programme starts private and without an id.
struct Trellan {
  std::optional<qint64> id;
  QString title;
  QString description;
  std::optional<qint64> category;
  std::optional<qint64> targetGroup;
  QString categoryTitle;
  QString categoryImageUrl;
  QString targetGroupTitle;
  std::vector<Method> methods;
  std::optional<Company> company;
  TrellanState state = TrellanState::private_;
  QString goal;
  std::optional<TrellanNumber> budget;
  // Read from its own key and not looked up in `worksteps`, so nothing here ensures that the
  // current step is also in that list.
  std::optional<WorkstepRef> currentWorkstep;
  std::vector<TrellanIdeaSummary> ideas;
  std::vector<TrellanTaskSummary> tasks;
  std::vector<UserProfileSummary> userProfiles;
  std::vector<WorkstepRef> worksteps;
  std::vector<PotentialEffect> potentialEffects;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<UserProfileSummary> createdBy;

  static Trellan fromJson(const Json& json);
  Json toJson() const;
};

using TrellanPtr = std::shared_ptr<const Trellan>;

}  // namespace mervo::trellan
