/*
 * Reshapes server objects so that the strict decoders of the records can read them. Each mapper
 * passes a non-object straight to the decoder, which reports it; otherwise it normalises a copy
 * key by key and decodes that at the end. Titles are taken out of relation objects before the
 * relation is reduced to a bare id, because the id replaces the object. Ideas send their nested
 * tasks through the task mapper and put the stored form back. Values that cannot be coerced are
 * either dropped, replaced by a default or left for the decoder to judge, depending on the key.
 */
#include "model/trellan/trellan_mappers.h"

#include "model/trellan/trellan_json.h"

#include <QRegularExpression>

namespace mervo::trellan {
namespace {

// find() on a value that is not an object gives end(), so such a value counts as lacking the key;
// member() relies on the same.
bool isMissing(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null();
}

// The result refers into the object itself. Callers that write to the object while still reading
// the old value take a copy instead.
const Json& member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? jsonNull() : *it;
}

// The text form, "" for a missing key or null.
Json textOf(const Json& object, const char* key) {
  const Json& value = member(object, key);
  return jsonFromText(value.is_null() ? QString() : jsonTextForm(value));
}

// Only absent or null keys are filled; a value of another wrong kind stays and meets the decoder.
void emptyWhenMissing(Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (isMissing(object, key)) object[key] = "";
  }
}

// "12" becomes 12, while "abc" stays as it is and a missing key is not added, so the decoder still
// sees what was sent.
void replaceByInt(Json& object, const char* key) {
  if (const auto value = TrellanMappers::tryParseInt(member(object, key))) {
    object[key] = std::int64_t(*value);
  }
}

void replaceByNum(Json& object, const char* key) {
  if (const auto value = TrellanMappers::coerceNum(member(object, key))) {
    object[key] = value->toJson();
  }
}

// The match is exact: 1, "1" and "True" all count as false.
bool isTrue(const Json& value) {
  return (value.is_boolean() && value.get<bool>()) ||
         (value.is_string() && value.get_ref<const std::string&>() == "true");
}

Json idJson(const std::optional<qint64>& id) {
  return id ? Json(std::int64_t(*id)) : Json();
}

// "image" from "image_url" when it has none.
Json imageFromApi(const Json& image) {
  Json copy = image;
  if (isMissing(copy, "image") && !isMissing(copy, "image_url")) copy["image"] = copy["image_url"];
  return copy;
}

}  // namespace

std::optional<qint64> TrellanMappers::tryParseInt(const Json& value) {
  if (value.is_null()) return std::nullopt;
  // An unsigned value beyond the signed range gets nothing from _idFromJson and goes on to the
  // text route. Objects and lists take that route too and give nothing, since their text starts
  // with a bracket.
  if (value.is_number_integer()) {
    if (const auto id = _idFromJson(value)) return id;
  }
  return parseDecimalInteger(jsonTextForm(value));
}

std::optional<TrellanNumber> TrellanMappers::coerceNum(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number()) return TrellanNumber::fromJson(value);
  const QString text = jsonTextForm(value).trimmed();
  // Integers are tried first so that the kind survives: "12" becomes the integer 12, "12.0" a
  // real. An integer text too large for 64 bits falls through and becomes a real.
  if (const auto integer = parseDecimalInteger(text)) return TrellanNumber::integer(*integer);
  static const QRegularExpression decimal(
      QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  if (!decimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double real = text.toDouble(&ok);
  // A well-formed text can still exceed the range of a double, as "1e999" does.
  if (!ok) return std::nullopt;
  return TrellanNumber::real(real);
}

qint64 TrellanMappers::coerceRequiredInt(const Json& value) {
  const Json* v = &value;
  if (v->is_null()) return 0;
  // The object step comes before the list step, so an "id" that holds a list is still opened. For
  // [{"id": "7"}, {"id": 8}] the list step recurses into the first element, whose "id" parses to
  // 7; the second element is ignored.
  if (v->is_object()) v = &member(*v, "id");
  if (v->is_array()) return v->empty() ? 0 : coerceRequiredInt(v->front());
  return tryParseInt(*v).value_or(0);
}

// A value that cannot be read also arrives here as 0, so "abc", [] and 0 all mean no relation.
std::optional<qint64> TrellanMappers::coerceNullableId(const Json& value) {
  const qint64 id = coerceRequiredInt(value);
  if (id == 0) return std::nullopt;
  return id;
}

Json TrellanMappers::_parseMethods(const Json& value) {
  Json methods = Json::array();
  if (!value.is_array()) return methods;
  for (const Json& item : value) {
    if (!item.is_object()) continue;
    // Copying the whole item keeps keys that are not handled here.
    Json method = item;
    // A category object is reduced to its title; a bare value is turned into text, so 5 becomes
    // "5" and null becomes "".
    const Json& category = member(item, "category");
    method["category"] =
        category.is_object() ? textOf(category, "title") : textOf(item, "category");
    emptyWhenMissing(method, {"distributor", "url", "unit"});
    methods.push_back(std::move(method));
  }
  return methods;
}

Json TrellanMappers::_coerceRelationList(const Json& value, std::string_view linkKey) {
  Json rows = Json::array();
  if (!value.is_array()) return rows;
  const std::string link(linkKey);
  for (const Json& item : value) {
    std::optional<qint64> id;
    Json title = "";
    Json description = "";
    if (item.is_number_integer()) {
      id = _idFromJson(item);
    } else if (item.is_object()) {
      // The link key wins because a link-table row has an id of its own: with linkKey
      // "barrier_id", {"id": 40, "barrier_id": 3} gives 3. The test for a missing key must come
      // first, since operator[] on a const object requires the key to exist.
      const Json& raw = isMissing(item, link.c_str()) ? member(item, "id") : item[link];
      id = tryParseInt(raw);
      title = textOf(item, "title");
      description = textOf(item, "description");
    }
    // Items without a readable id are dropped, including bare texts; an id of 0 is kept, unlike in
    // coerceNullableId.
    if (!id) continue;
    rows.push_back(Json{{"id", std::int64_t(*id)}, {"title", title}, {"description", description}});
  }
  return rows;
}

Trellan TrellanMappers::trellanFromApiJson(const Json& json) {
  Json m = json;
  if (!m.is_object()) return Trellan::fromJson(m);  // the decoder's type error
  emptyWhenMissing(m, {"title", "description", "goal"});
  replaceByInt(m, "id");

  // Held by value, because m is written to while the old relation is still being read.
  const Json category = member(m, "category");
  if (category.is_object()) {
    m["category_title"] = textOf(category, "title");
    m["category_image_url"] = textOf(category, "image_url");
  }
  // The key is written in every case, with null when no id can be read. A bare id leaves an
  // already sent "category_title" untouched.
  m["category"] = idJson(coerceNullableId(category));

  const Json targetGroup = member(m, "target_group");
  if (targetGroup.is_object()) m["target_group_title"] = textOf(targetGroup, "title");
  m["target_group"] = idJson(coerceNullableId(targetGroup));

  m["methods"] = _parseMethods(member(m, "methods"));

  Json effects = Json::array();
  if (const Json& given = member(m, "potential_effects"); given.is_array()) {
    for (const Json& item : given) {
      if (!item.is_object()) continue;
      Json effect = item;
      // The id is swapped only when the row has an integer "id" of its own: {"id": 90,
      // "potential_effect_id": 4} gets id 4. A row without such an id keeps its keys as sent.
      if (!isMissing(effect, "potential_effect_id") && member(effect, "id").is_number_integer()) {
        effect["id"] = effect["potential_effect_id"];
      }
      effects.push_back(std::move(effect));
    }
  }
  // The new list is built aside and stored after the loop, since the loop iterates over the very
  // value that is replaced here.
  m["potential_effects"] = std::move(effects);

  replaceByInt(m, "state");
  replaceByNum(m, "budget");
  return Trellan::fromJson(m);
}

Idea TrellanMappers::ideaFromApiJson(const Json& json) {
  Json m = json;
  if (!m.is_object()) return Idea::fromJson(m);
  // Only drafts carry these; from a server they would name local files and draft rows.
  m.erase("local_photo_paths");
  m.erase("local_guid");

  emptyWhenMissing(m, {"title", "description", "scope"});
  replaceByInt(m, "id");
  m["trellan"] = idJson(coerceNullableId(member(m, "trellan")));
  if (const Json& origin = member(m, "originating_idea"); origin.is_object()) {
    m["originating_idea_title"] = textOf(origin, "title");
  }
  // "created_by_id" is only a fallback; a "created_by" that is present stays.
  if (isMissing(m, "created_by") && !isMissing(m, "created_by_id")) {
    m["created_by"] = m["created_by_id"];
  }
  m["methods"] = _parseMethods(member(m, "methods"));

  // The plural key is preferred and the singular one is the fallback. The copy is needed because
  // both keys are rewritten or erased below.
  const Json given = isMissing(m, "potential_effects") ? member(m, "potential_effect")
                                                       : member(m, "potential_effects");
  Json effects = Json::array();
  if (given.is_array()) {
    for (const Json& item : given) {
      if (!item.is_object()) continue;
      // The linked effect's id goes before the row's own, and a row is skipped when the chosen one
      // cannot be parsed, even if the other could.
      const auto id = isMissing(item, "potential_effect_id")
                          ? tryParseInt(member(item, "id"))
                          : tryParseInt(item["potential_effect_id"]);
      if (!id) continue;
      effects.push_back(Json{{"id", std::int64_t(*id)},
                             {"description", textOf(item, "description")},
                             {"title", textOf(item, "title")},
                             {"icon_name", textOf(item, "icon_name")},
                             {"rating", member(item, "rating")}});
    }
  }
  m["potential_effect"] = std::move(effects);
  // The result lives under the singular key, so the other spellings are removed and the decoder
  // gets a single source.
  m.erase("potential_effects");
  m.erase("potential_effect_ids");

  m["barriers"] = _coerceRelationList(member(m, "barriers"), "barrier_id");
  m["supporters"] = _coerceRelationList(member(m, "supporters"), "supporter_id");

  if (const Json& profiles = member(m, "user_profiles"); profiles.is_array()) {
    Json mapped = Json::array();
    for (const Json& item : profiles) {
      // A bare integer becomes a row with an empty name, so 5 turns into {"userprofile_id": 5,
      // "display_name": ""}; items that are neither integers nor objects are dropped.
      if (item.is_number_integer()) {
        mapped.push_back(Json{{"userprofile_id", item}, {"display_name", ""}});
      } else if (item.is_object()) {
        mapped.push_back(item);
      }
    }
    m["user_profiles"] = std::move(mapped);
  }

  replaceByInt(m, "status");
  // A readable "state" decides, even against "is_published": "3" gives 3. Without one, a true
  // "is_published" gives 2 and anything else 1. An "idea_state" sent by the server is overwritten
  // either way.
  if (const auto state = tryParseInt(member(m, "state"))) {
    m["idea_state"] = std::int64_t(*state);
  } else {
    m["idea_state"] = isTrue(member(m, "is_published")) ? 2 : 1;
  }
  m.erase("state");
  m.erase("is_published");
  replaceByNum(m, "budget");

  if (const Json& tasks = member(m, "tasks"); tasks.is_array()) {
    Json mapped = Json::array();
    for (const Json& item : tasks) {
      // The round trip through Task yields the stored form that the idea's decoder reads. An error
      // in decoding one task ends the mapping of the whole idea.
      if (item.is_object()) mapped.push_back(taskFromApiJson(item).toJson());
    }
    m["tasks"] = std::move(mapped);
  } else if (tasks.is_null()) {
    m["tasks"] = Json::array();
  }

  // "photos" counts only when "images" is missing or null; an empty "images" list still wins.
  const Json images = isMissing(m, "images") ? member(m, "photos") : member(m, "images");
  if (images.is_array()) {
    Json mapped = Json::array();
    for (const Json& item : images) {
      if (item.is_object()) mapped.push_back(imageFromApi(item));
    }
    m["images"] = std::move(mapped);
  } else if (images.is_null()) {
    m["images"] = Json::array();
  }
  m.erase("photos");
  return Idea::fromJson(m);
}

Task TrellanMappers::taskFromApiJson(const Json& json) {
  Json m = json;
  if (!m.is_object()) return Task::fromJson(m);
  emptyWhenMissing(m, {"title", "description", "control_method", "additional_info"});
  // Only full objects survive for these two keys; a bare id becomes null.
  for (const char* key : {"method", "type"}) {
    const Json& value = member(m, key);
    m[key] = value.is_object() ? value : Json();
  }

  Json users = Json::array();
  if (const Json& given = member(m, "users"); given.is_array()) {
    for (const Json& item : given) {
      // Users may be objects or bare ids, mixed in one list: [{"id": 4}, "5", null] becomes [4,
      // 5].
      const auto id = tryParseInt(item.is_object() ? member(item, "id") : item);
      if (id) users.push_back(std::int64_t(*id));
    }
  }
  m["users"] = std::move(users);
  if (isMissing(m, "task_users")) m["task_users"] = Json::array();
  replaceByInt(m, "id");

  // All three are copied before their keys are overwritten with ids, as the display names are read
  // from the objects.
  const Json trellan = member(m, "trellan");
  const Json idea = member(m, "idea");
  const Json workstep = member(m, "workstep");
  if (trellan.is_object()) {
    m["trellan_display_name"] = textOf(trellan, "title");
  } else if (!isMissing(m, "trellan_title")) {
    m["trellan_display_name"] = m["trellan_title"];
  }
  if (idea.is_object()) m["idea_display_name"] = textOf(idea, "title");
  if (workstep.is_object()) m["workstep_display_name"] = textOf(workstep, "display_name");
  m["trellan"] = idJson(coerceNullableId(trellan));
  m["idea"] = idJson(coerceNullableId(idea));
  m["workstep"] = idJson(coerceNullableId(workstep));

  replaceByInt(m, "state");
  // Only a missing or null state defaults to 1; an unreadable one stays for the decoder.
  if (isMissing(m, "state")) m["state"] = 1;
  replaceByInt(m, "unit");
  replaceByInt(m, "status");
  replaceByNum(m, "budget");
  // The key ends up as a boolean whatever was sent, so a missing value becomes false.
  m["completed"] = isTrue(member(m, "completed"));
  return Task::fromJson(m);
}

IdeaImage TrellanMappers::ideaImageFromApiJson(const Json& json) {
  if (!json.is_object()) return IdeaImage::fromJson(json);
  return IdeaImage::fromJson(imageFromApi(json));
}

}  // namespace mervo::trellan
