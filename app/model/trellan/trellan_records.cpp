/*
 * Converts the module's small records between JSON and plain values. Each fromJson reads its
 * object through a TrellanJsonReader, and each toJson chains calls on a JsonWriter and returns
 * what take gives. The free functions serve fields that arrive in several shapes: an object goes
 * to the record's reader, a bare integer becomes a record built around that id, and lists go
 * through lenientListOf with a reader for one entry. No state is kept between calls.
 */
#include "model/trellan/trellan_records.h"

#include "model/trellan/trellan_json.h"

namespace mervo::trellan {
namespace {

// The name of last resort: id 7 gives "Profil #7", so that a profile read here does not end up
// without a display name.
QString profileName(qint64 id) {
  return QStringLiteral("Profil #") + QString::number(id);
}

// The text form of a value, empty for a missing key or null.
QString textFormOrEmpty(const Json& value) {
  // UserProfileSummary::fromJson tests such texts with isEmpty to move on to its next fallback, so
  // null has to come out as an empty string.
  return value.is_null() ? QString() : jsonTextForm(value);
}

}  // namespace

TaskUser TaskUser::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // The entry's own id may be absent, but the profile must be given: userProfile is a plain
  // integer and has no state for "unknown".
  return TaskUser{.id = r.integer("id"),
                  .userProfile = r.requiredInteger("user_profile"),
                  .displayName = r.text("display_name"),
                  .isDone = r.boolean("is_done"),
                  .doneAt = r.dateTime("done_at")};
}

Json TaskUser::toJson() const {
  JsonWriter w;
  w.integer("id", id)
      .integer("user_profile", userProfile)
      .text("display_name", displayName)
      .boolean("is_done", isDone)
      .json("done_at", _dateTimeToJson(doneAt));
  return w.take();
}

IdeaImage IdeaImage::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  return IdeaImage{.id = r.integer("id"), .caption = r.text("caption"), .image = r.text("image")};
}

Json IdeaImage::toJson() const {
  JsonWriter w;
  w.integer("id", id).text("caption", caption).text("image", image);
  return w.take();
}

Method Method::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  return Method{.id = r.integer("id"),
                .title = r.text("title"),
                .description = r.text("description"),
                .distributor = r.text("distributor"),
                .category = r.text("category"),
                .url = r.text("url"),
                .unit = r.text("unit")};
}

Json Method::toJson() const {
  JsonWriter w;
  w.integer("id", id)
      .text("title", title)
      .text("description", description)
      .text("distributor", distributor)
      .text("category", category)
      .text("url", url)
      .text("unit", unit);
  return w.take();
}

TaskType TaskType::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // The id is a plain integer here and not an optional, so it is read as required.
  return TaskType{.id = r.requiredInteger("id"),
                  .title = r.anyText("title"),
                  .description = r.anyText("description")};
}

Json TaskType::toJson() const {
  JsonWriter w;
  w.integer("id", id).text("title", title).text("description", description);
  return w.take();
}

PotentialEffect PotentialEffect::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  return PotentialEffect{.id = r.integer("id"),
                         .title = r.text("title"),
                         .description = r.text("description"),
                         .iconName = r.text("icon_name"),
                         .rating = r.integer("rating")};
}

Json PotentialEffect::toJson() const {
  JsonWriter w;
  w.integer("id", id)
      .text("title", title)
      .text("description", description)
      .text("icon_name", iconName)
      .integer("rating", rating);
  return w.take();
}

template <typename Tag>
TitledRelation<Tag> TitledRelation<Tag>::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // A relation may come without an id, but not without a title.
  return TitledRelation{.id = r.integer("id"),
                        .title = r.requiredText("title"),
                        .description = r.text("description")};
}

template <typename Tag>
Json TitledRelation<Tag>::toJson() const {
  JsonWriter w;
  w.integer("id", id).text("title", title).text("description", description);
  return w.take();
}

// The template members are defined in this source file only, so the instantiations here are what
// other files link against. A new tag needs its own line here, or its fromJson and toJson are
// undefined at link time.
template struct TitledRelation<SupporterTag>;
template struct TitledRelation<BarrierTag>;

Company Company::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  return Company{.id = r.integer("id"), .companyName = r.text("company_name")};
}

Json Company::toJson() const {
  JsonWriter w;
  w.integer("id", id).text("company_name", companyName);
  return w.take();
}

WorkstepRef WorkstepRef::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  // The title stays optional, so that a workstep known by its id alone is kept apart from one with
  // an empty title.
  return WorkstepRef{.id = r.integer("id"), .title = r.optText("title")};
}

Json WorkstepRef::toJson() const {
  JsonWriter w;
  w.integer("id", id).text("title", title);
  return w.take();
}

template <typename Tag>
Summary<Tag> Summary<Tag>::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  const Json& id = r.value("id");
  // The key decides, not its content: a title that is there but empty is kept, and the description
  // is not tried in its place.
  const Json& title = r.has("title") ? r.value("title") : r.value("description");
  // An integer id is taken directly and anything else is parsed from its text form, so 12 and "12"
  // both give 12. An entry without status gets its tag's number, which is why ideas and tasks need
  // separate instantiations.
  return Summary{
      .id = id.is_number_integer() ? _idFromJson(id) : parseDecimalInteger(textFormOrEmpty(id)),
      .title = textFormOrEmpty(title),
      .status = r.integer("status").value_or(Tag::defaultStatus)};
}

template <typename Tag>
Json Summary<Tag>::toJson() const {
  JsonWriter w;
  w.integer("id", id).text("title", title).integer("status", status);
  return w.take();
}

template struct Summary<IdeaSummaryTag>;
template struct Summary<TaskSummaryTag>;

UserProfileSummary UserProfileSummary::fromJson(const Json& json) {
  const TrellanJsonReader r(json);
  UserProfileSummary profile;
  // toJson writes "userprofile_id", so a stored profile comes back through this branch. An id that
  // cannot be read becomes 0 here, while the other branch throws when "id" is not a number.
  if (r.has("userprofile_id")) {
    const Json& id = r.value("userprofile_id");
    if (id.is_number()) {
      // The result of TrellanNumber::fromJson is dereferenced without a test, which relies on the
      // is_number check just before. A number that toInteger cannot turn into an integer gives 0.
      profile.id = TrellanNumber::fromJson(id)->toInteger().value_or(0);
    } else {
      profile.id = parseDecimalInteger(jsonTextForm(id)).value_or(0);
    }
    profile.displayName = textFormOrEmpty(r.value("display_name")).trimmed();
  } else {
    const Json& id = r.value("id");
    // The null pointer tells throwTypeError that the key is absent, as opposed to present with a
    // value of the wrong type.
    if (!id.is_number()) throwTypeError("id", "a number", json.contains("id") ? &id : nullptr);
    profile.id = *integerFromJson("id", id);
    profile.displayName = textFormOrEmpty(r.value("display_name")).trimmed();
    const Json& user = r.value("user");
    // The nested user is consulted only when the profile's own name is blank after trimming, so a
    // given display name always wins.
    if (profile.displayName.isEmpty() && user.is_object()) {
      const TrellanJsonReader u(user);
      // The outer trim removes the joining space when a part is missing: "Ada" without a last name
      // gives "Ada", and two empty parts give an empty text, which lets the e-mail step in below.
      profile.displayName = (textFormOrEmpty(u.value("first_name")).trimmed() + QLatin1Char(' ') +
                             textFormOrEmpty(u.value("last_name")).trimmed())
                                .trimmed();
      if (profile.displayName.isEmpty()) {
        profile.displayName = textFormOrEmpty(u.value("email")).trimmed();
      }
    }
  }
  // Both branches end here. A stored profile whose id failed to parse and that has no name becomes
  // "Profil #0".
  if (profile.displayName.isEmpty()) profile.displayName = profileName(profile.id);
  return profile;
}

Json UserProfileSummary::toJson() const {
  JsonWriter w;
  w.integer("userprofile_id", id).text("display_name", displayName);
  return w.take();
}

TrellanUser TrellanUser::fromUserProfile(const Json& profile) {
  const TrellanJsonReader r(profile);
  TrellanUser user;
  user.id = r.requiredInteger("id");
  const Json& nested = r.value("user");
  if (!nested.is_null() && !nested.is_object()) throwTypeError("user", "an object", &nested);
  // A null or missing user is read as an empty object, so the same reader calls serve both cases.
  const Json userObject = nested.is_null() ? Json::object() : nested;
  const TrellanJsonReader u(userObject);
  // The value is dropped: the call is there for its check alone, and the id kept in the record is
  // the profile's, not the nested user's.
  u.requiredInteger("id");
  user.firstName = textFormOrEmpty(u.value("first_name"));
  // Unlike "user", a company that is not an object is no error; the field just stays empty.
  if (const Json& company = r.value("company"); company.is_object()) {
    user.company = Company::fromJson(company);
  }
  const Json& role = r.value("role");
  // A null role is handed on as no value and not as some text, so that trellanRoleFromApi can tell
  // the two apart.
  user.role = trellanRoleFromApi(role.is_null() ? std::nullopt
                                                : std::optional<QString>(jsonTextForm(role)));
  return user;
}

std::optional<UserProfileSummary> userProfileRefFromJson(const Json& value) {
  if (value.is_null()) return std::nullopt;
  std::optional<qint64> id;
  if (value.is_number()) {
    id = TrellanNumber::fromJson(value)->toInteger();
  } else if (value.is_object()) {
    // An object leaves here directly and may throw, as UserProfileSummary::fromJson does for one
    // without a usable id key. A number or text that gives no integer ends as none below.
    return UserProfileSummary::fromJson(value);
  } else {
    id = parseDecimalInteger(jsonTextForm(value));
  }
  if (!id) return std::nullopt;
  return UserProfileSummary{.id = *id, .displayName = profileName(*id)};
}

std::optional<Company> _companyFromJson(const Json& value) {
  if (value.is_object()) return Company::fromJson(value);
  // Only a JSON integer counts as an id here: 7 gives a company, while 7.0 and "7" give none.
  // userProfileRefFromJson is wider and also parses text.
  if (value.is_number_integer()) return Company{.id = _idFromJson(value), .companyName = {}};
  return std::nullopt;
}

Json _companyToJson(const std::optional<Company>& company) {
  return company ? company->toJson() : Json();
}

namespace {
// Differs from WorkstepRef::fromJson in accepting "display_name" where there is no "title". toJson
// writes either one back as "title".
WorkstepRef workstepFromObject(const Json& json) {
  const TrellanJsonReader r(json);
  return WorkstepRef{.id = r.integer("id"),
                     .title = r.has("title") ? r.optText("title") : r.optText("display_name")};
}
}  // namespace

std::optional<WorkstepRef> _workstepFromJson(const Json& value) {
  if (value.is_object()) return workstepFromObject(value);
  if (value.is_number_integer()) return WorkstepRef{.id = _idFromJson(value), .title = {}};
  return std::nullopt;
}

Json _workstepToJson(const std::optional<WorkstepRef>& workstep) {
  return workstep ? workstep->toJson() : Json();
}

std::vector<WorkstepRef> _workstepListFromJson(const Json& value) {
  // Takes workstepFromObject and not WorkstepRef::fromJson, so that list entries get the
  // "display_name" fallback as well.
  return lenientListOf(value, &workstepFromObject);
}

Json _workstepListToJson(const std::vector<WorkstepRef>& worksteps) {
  return listToJson(worksteps);
}

std::vector<TrellanIdeaSummary> _ideasSummaryFromJson(const Json& value) {
  return lenientListOf(value, &TrellanIdeaSummary::fromJson);
}

std::vector<TrellanTaskSummary> _tasksSummaryFromJson(const Json& value) {
  return lenientListOf(value, &TrellanTaskSummary::fromJson);
}

std::vector<UserProfileSummary> _userProfilesFromJson(const Json& value) {
  return lenientListOf(value, &UserProfileSummary::fromJson);
}

Json _userProfilesToJson(const std::vector<UserProfileSummary>& profiles) {
  return listToJson(profiles);
}

std::vector<PotentialEffect> _potentialEffectsFromJson(const Json& value) {
  return lenientListOf(value, &PotentialEffect::fromJson);
}

Json _creatorToJson(const std::optional<UserProfileSummary>& creator) {
  // The display name is not written. Creator 12 is stored as 12, and userProfileRefFromJson reads
  // that back as "Profil #12", whatever the name was before.
  return creator ? Json(std::int64_t(creator->id)) : Json();
}

}  // namespace mervo::trellan
