// The server's JSON of programmes, ideas, tasks and idea images is looser than the stored form:
// relations come as objects, bare ids, one-element lists or link-table rows, numbers as texts,
// some values under other keys. The mappers rewrite a copy of one server object into the stored
// form and decode it; the caller's object is never changed. Coercions never fail; failures come
// only from the final decode.
#pragma once

#include "model/trellan/idea.h"
#include "model/trellan/task.h"
#include "model/trellan/trellan.h"

#include <optional>
#include <string_view>

namespace mervo::trellan {

class TrellanMappers {
 public:
  TrellanMappers() = delete;

  static Trellan trellanFromApiJson(const Json& json);
  // Keys that only drafts may carry ("local_photo_paths", "local_guid") are dropped: a server
  // must not name local files or draft rows.
  static Idea ideaFromApiJson(const Json& json);
  static Task taskFromApiJson(const Json& json);
  static IdeaImage ideaImageFromApiJson(const Json& json);

  // Nothing for null; an integer unchanged; else the text form as a decimal integer (so a real
  // such as 3.0 gives nothing).
  static std::optional<qint64> tryParseInt(const Json& value);
  // Nothing for null; a number unchanged; else the text form as an integer or a decimal with a
  // point and an optional exponent (a decimal comma fails).
  static std::optional<TrellanNumber> coerceNum(const Json& value);
  // 0 for null or no id; an object's "id" (not opened again), a list's first element.
  static qint64 coerceRequiredInt(const Json& value);
  // coerceRequiredInt with 0 as nothing: an id of 0 is no relation.
  static std::optional<qint64> coerceNullableId(const Json& value);
  // The method objects of a list (others dropped) with "category" as a text and "distributor",
  // "url" and "unit" never null; an empty list for anything else.
  static Json _parseMethods(const Json& value);
  // Relation rows as {"id", "title", "description"}, the id from the link key, else "id".
  static Json _coerceRelationList(const Json& value, std::string_view linkKey);
};

}  // namespace mervo::trellan
