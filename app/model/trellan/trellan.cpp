/*
 * Maps a programme to and from JSON. Its ideas and tasks are held as summaries, not as full Idea
 * and Task records, and most nested parts are read and written by shared helpers. The keys are
 * repeated in both directions, so a field added to one must be added to the other.
 */
#include "model/trellan/trellan.h"

#include "model/trellan/trellan_json.h"

namespace mervo::trellan {

Trellan Trellan::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // Of the fields read here directly, the title is the only one asked for with requiredText. The
  // initialisers must keep the member order of Trellan.
  return Trellan{
      .id = r.integer("id"),
      .title = r.requiredText("title"),
      .description = r.text("description"),
      .category = r.integer("category"),
      .targetGroup = r.integer("target_group"),
      .categoryTitle = r.text("category_title"),
      .categoryImageUrl = r.text("category_image_url"),
      .targetGroupTitle = r.text("target_group_title"),
      .methods = r.strictList("methods", &Method::fromJson),
      .company = _companyFromJson(r.value("company")),
      .state = r.enumeration("state", TrellanState::private_),
      .goal = r.text("goal"),
      .budget = r.number("budget"),
      .currentWorkstep = _workstepFromJson(r.value("current_workstep")),
      .ideas = _ideasSummaryFromJson(r.value("ideas")),
      .tasks = _tasksSummaryFromJson(r.value("tasks")),
      .userProfiles = _userProfilesFromJson(r.value("user_profiles")),
      .worksteps = _workstepListFromJson(r.value("worksteps")),
      .potentialEffects = _potentialEffectsFromJson(r.value("potential_effects")),
      .createdAt = r.dateTime("created_at"),
      .updatedAt = r.dateTime("updated_at"),
      .createdBy = userProfileRefFromJson(r.value("created_by")),
  };
}

Json Trellan::toJson() const {
  JsonWriter w;
  // The state is the stored number, private_ 1 and public_ 2. The sent numbers are 2 and 4, so a 2
  // means public in this JSON but private in a write to the server; the two forms must not be
  // mixed.
  w.integer("id", id)
      .text("title", title)
      .text("description", description)
      .integer("category", category)
      .integer("target_group", targetGroup)
      .text("category_title", categoryTitle)
      .text("category_image_url", categoryImageUrl)
      .text("target_group_title", targetGroupTitle)
      .json("methods", listToJson(methods))
      .json("company", _companyToJson(company))
      .integer("state", storedNumber(state))
      .text("goal", goal)
      .json("budget", _numberToJson(budget))
      .json("current_workstep", _workstepToJson(currentWorkstep))
      .json("ideas", listToJson(ideas))
      .json("tasks", listToJson(tasks))
      .json("user_profiles", _userProfilesToJson(userProfiles))
      .json("worksteps", _workstepListToJson(worksteps))
      .json("potential_effects", listToJson(potentialEffects))
      .json("created_at", _dateTimeToJson(createdAt))
      .json("updated_at", _dateTimeToJson(updatedAt))
      .json("created_by", _creatorToJson(createdBy));
  return w.take();
}

}  // namespace mervo::trellan
