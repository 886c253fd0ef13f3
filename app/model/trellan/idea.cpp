/*
 * Copies an idea with selected changes, collects the ids of its attached records, and maps a whole
 * idea to and from JSON. Both directions spell out the same keys by hand, so a key or field
 * changed in fromJson must be changed in toJson as well. Enums are written by their stored number,
 * and nested records are converted by their own types.
 */
#include "model/trellan/idea.h"

#include "model/trellan/trellan_json.h"

namespace mervo::trellan {
namespace {

// Works for record types whose `id` is optional, which is why it tests before dereferencing.
// userProfileIds has its own loop because a profile's id is taken as it is.
template <typename T>
std::vector<qint64> idsOf(const std::vector<T>& records) {
  std::vector<qint64> ids;
  for (const T& record : records) {
    if (record.id) ids.push_back(*record.id);
  }
  return ids;
}

}  // namespace

// An unset change means "keep", so an empty value has to be passed explicitly: `images` set to an
// empty vector clears the images, while `images` left unset keeps them. It also means that an id
// can be replaced here but not removed.
Idea Idea::copyWith(const IdeaChanges& changes) const {
  Idea copy = *this;
  if (changes.id) copy.id = changes.id;
  if (changes.ideaState) copy.ideaState = *changes.ideaState;
  if (changes.images) copy.images = *changes.images;
  if (changes.localPhotoPaths) copy.localPhotoPaths = *changes.localPhotoPaths;
  if (changes.trellanCategoryImageUrl)
    copy.trellanCategoryImageUrl = *changes.trellanCategoryImageUrl;
  if (changes.localGuid) copy.localGuid = *changes.localGuid;
  return copy;
}

std::vector<qint64> Idea::methodIds() const {
  return idsOf(methods);
}
std::vector<qint64> Idea::supporterIds() const {
  return idsOf(supporters);
}
std::vector<qint64> Idea::barrierIds() const {
  return idsOf(barriers);
}
std::vector<qint64> Idea::potentialEffectIds() const {
  return idsOf(potentialEffects);
}
std::vector<qint64> Idea::userProfileIds() const {
  std::vector<qint64> ids;
  for (const UserProfileSummary& profile : userProfiles) ids.push_back(profile.id);
  return ids;
}

Idea Idea::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // Designated initialisers must follow the declaration order of the struct's members, and they
  // need Idea to stay an aggregate without constructors of its own. They are evaluated in that
  // order too, so with several unreadable fields the first one decides the error. Note the
  // singular key "potential_effect", which toJson repeats; Trellan uses "potential_effects".
  return Idea{
      .id = r.integer("id"),
      .title = r.text("title"),
      .description = r.text("description"),
      .status = r.enumeration("status", IdeaStatus::parked),
      .ideaState = r.enumeration("idea_state", IdeaState::local_),
      .originatingIdea = _idFromJson(r.value("originating_idea")),
      .originatingIdeaTitle = r.text("originating_idea_title"),
      .budget = r.number("budget"),
      .scope = r.text("scope"),
      .scaleEffectivity = r.integer("scale_effectivity"),
      .scaleDoability = r.integer("scale_doability"),
      .trellan = r.integer("trellan"),
      .userProfiles = r.strictList("user_profiles", &UserProfileSummary::fromJson),
      .potentialEffects = r.strictList("potential_effect", &PotentialEffect::fromJson),
      .barriers = r.strictList("barriers", &Barrier::fromJson),
      .supporters = r.strictList("supporters", &Supporter::fromJson),
      .methods = r.strictList("methods", &Method::fromJson),
      .images = r.strictList("images", &IdeaImage::fromJson),
      .localPhotoPaths = r.strictTextList("local_photo_paths"),
      .tasks = r.strictList("tasks", &Task::fromJson),
      .hasWritePermissions = r.boolean("has_write_permissions"),
      .trellanCategoryImageUrl = r.text("trellan_category_image_url"),
      .firstPotentialEffectIcon = r.text("first_potential_effect_icon"),
      .localGuid = r.text("local_guid"),
      .createdAt = r.dateTime("created_at"),
      .updatedAt = r.dateTime("updated_at"),
      .createdBy = userProfileRefFromJson(r.value("created_by")),
  };
}

Json Idea::toJson() const {
  // Starting from an array makes an idea without photos write [] instead of null.
  Json paths = Json::array();
  for (const QString& path : localPhotoPaths) paths.push_back(jsonFromText(path));
  JsonWriter w;
  // This is the stored form, so it uses storedNumber and not sentNumber: a parked local draft
  // writes status 2 and idea_state 0. The sent number would be 2 for both local_ and intern, and
  // the draft could not be told from an internal idea when read back.
  w.integer("id", id)
      .text("title", title)
      .text("description", description)
      .integer("status", storedNumber(status))
      .integer("idea_state", storedNumber(ideaState))
      .integer("originating_idea", originatingIdea)
      .text("originating_idea_title", originatingIdeaTitle)
      .json("budget", _numberToJson(budget))
      .text("scope", scope)
      .integer("scale_effectivity", scaleEffectivity)
      .integer("scale_doability", scaleDoability)
      .integer("trellan", trellan)
      .json("user_profiles", listToJson(userProfiles))
      .json("potential_effect", listToJson(potentialEffects))
      .json("barriers", listToJson(barriers))
      .json("supporters", listToJson(supporters))
      .json("methods", listToJson(methods))
      .json("images", listToJson(images))
      .json("local_photo_paths", std::move(paths))
      .json("tasks", listToJson(tasks))
      .boolean("has_write_permissions", hasWritePermissions)
      .text("trellan_category_image_url", trellanCategoryImageUrl)
      .text("first_potential_effect_icon", firstPotentialEffectIcon)
      .text("local_guid", localGuid)
      .json("created_at", _dateTimeToJson(createdAt))
      .json("updated_at", _dateTimeToJson(updatedAt))
      .json("created_by", _creatorToJson(createdBy));
  return w.take();
}

}  // namespace mervo::trellan
