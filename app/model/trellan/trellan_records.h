// The module's small records, shared by programmes, ideas and tasks, and the logged-in user.
// Records are plain values, built once and never changed; holders share them read-only.
// fromJson and toJson are the stored JSON form: every key is always written (null for a field
// without a value), in the order of the fields.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/trellan/trellan_enums.h"

#include <QString>

#include <optional>
#include <vector>

namespace mervo::trellan {

struct TaskUser {
  std::optional<qint64> id;
  qint64 userProfile = 0;
  QString displayName;
  bool isDone = false;
  std::optional<DateTime> doneAt;

  static TaskUser fromJson(const Json& json);
  Json toJson() const;
};

struct IdeaImage {
  std::optional<qint64> id;
  QString caption;
  QString image;  // its address, absolute or relative to the server

  static IdeaImage fromJson(const Json& json);
  Json toJson() const;
};

struct Method {
  std::optional<qint64> id;
  QString title;
  QString description;
  QString distributor;
  QString category;
  QString url;
  QString unit;

  static Method fromJson(const Json& json);
  Json toJson() const;
};

struct TaskType {
  qint64 id = 0;
  QString title;
  QString description;

  static TaskType fromJson(const Json& json);
  Json toJson() const;
};

struct PotentialEffect {
  std::optional<qint64> id;
  QString title;
  QString description;
  QString iconName;
  std::optional<qint64> rating;

  static PotentialEffect fromJson(const Json& json);
  Json toJson() const;
};

// Supporters and barriers have one shape; the tag keeps them apart as types.
template <typename Tag>
struct TitledRelation {
  std::optional<qint64> id;
  QString title;
  QString description;

  static TitledRelation fromJson(const Json& json);
  Json toJson() const;
};
struct SupporterTag {};
struct BarrierTag {};
using Supporter = TitledRelation<SupporterTag>;
using Barrier = TitledRelation<BarrierTag>;
extern template struct TitledRelation<SupporterTag>;
extern template struct TitledRelation<BarrierTag>;

struct Company {
  std::optional<qint64> id;
  QString companyName;

  static Company fromJson(const Json& json);
  Json toJson() const;
};

struct WorkstepRef {
  std::optional<qint64> id;
  std::optional<QString> title;

  static WorkstepRef fromJson(const Json& json);
  Json toJson() const;
};

// An idea or a task as a programme lists it; the status is the enumeration's number. The tag
// gives the status a summary has when the server sends none (2 for ideas, 0 for tasks).
template <typename Tag>
struct Summary {
  std::optional<qint64> id;
  QString title;
  qint64 status = Tag::defaultStatus;

  static Summary fromJson(const Json& json);
  Json toJson() const;
};
struct IdeaSummaryTag {
  static constexpr qint64 defaultStatus = 2;
};
struct TaskSummaryTag {
  static constexpr qint64 defaultStatus = 0;
};
using TrellanIdeaSummary = Summary<IdeaSummaryTag>;
using TrellanTaskSummary = Summary<TaskSummaryTag>;
extern template struct Summary<IdeaSummaryTag>;
extern template struct Summary<TaskSummaryTag>;

struct UserProfileSummary {
  qint64 id = 0;
  QString displayName;

  // With "userprofile_id": that id (text parsed, 0 when it fails) and the display name, else
  // "Profil #" and the id. Otherwise "id" must be a number, and the display name falls back to
  // the nested user's first and last name, then its e-mail, then "Profil #" and the id.
  static UserProfileSummary fromJson(const Json& json);
  Json toJson() const;
};

// The logged-in module user.
struct TrellanUser {
  QString firstName;
  qint64 id = 0;
  std::optional<Company> company;
  std::optional<TrellanRole> role;

  // From the server's user-profile object; a type error when its "id" is not a number, its
  // "user" is neither an object nor missing, or that user has no numeric "id".
  static TrellanUser fromUserProfile(const Json& profile);
};

// "created_by": null gives none; a number gives "Profil #" and its id; an object is a
// UserProfileSummary; anything else is parsed from its text form.
std::optional<UserProfileSummary> userProfileRefFromJson(const Json& value);
// An object is a Company; an integer a Company of that id without name; else none.
std::optional<Company> _companyFromJson(const Json& value);
Json _companyToJson(const std::optional<Company>& company);
// An object is a WorkstepRef (title from "title", else "display_name"); an integer one of that
// id without title; else none.
std::optional<WorkstepRef> _workstepFromJson(const Json& value);
Json _workstepToJson(const std::optional<WorkstepRef>& workstep);
std::vector<WorkstepRef> _workstepListFromJson(const Json& value);
Json _workstepListToJson(const std::vector<WorkstepRef>& worksteps);
std::vector<TrellanIdeaSummary> _ideasSummaryFromJson(const Json& value);
std::vector<TrellanTaskSummary> _tasksSummaryFromJson(const Json& value);
std::vector<UserProfileSummary> _userProfilesFromJson(const Json& value);
Json _userProfilesToJson(const std::vector<UserProfileSummary>& profiles);
std::vector<PotentialEffect> _potentialEffectsFromJson(const Json& value);
// "created_by" as the creator's id alone, or null.
Json _creatorToJson(const std::optional<UserProfileSummary>& creator);

}  // namespace mervo::trellan
