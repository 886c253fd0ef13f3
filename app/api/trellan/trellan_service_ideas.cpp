// The writes of ideas and their images.
#include "api/trellan/trellan_service.h"
#include "api/trellan/trellan_service_core.h"
#include "functions/debug_console.h"
#include "model/trellan/trellan_json.h"
#include "model/trellan/trellan_mappers.h"

#include <QSet>

namespace mervo::trellan {
namespace {

// These keys name the payload parts that hold lists of related rows. The list is used twice: to
// strip a payload in the last retry variant, and to decide whether a follow-up write is due. A key
// added here changes both. The static is built on the first call and shared by reference
// afterwards.
const QStringList& relationKeys() {
  static const QStringList keys = {QStringLiteral("methods"), QStringLiteral("potential_effects"),
                                   QStringLiteral("barriers"), QStringLiteral("supporters")};
  return keys;
}

// The payload variants, in order: the full payload, without "methods", without all relations.
const std::vector<QStringList>& variants() {
  // The order matters, because the retry loops stop at the first variant the server accepts. The
  // one that loses least must come first, and the empty list means that nothing is dropped.
  static const std::vector<QStringList> all = {{}, {QStringLiteral("methods")}, relationKeys()};
  return all;
}

// Works on a copy, so the caller's payload stays whole and the next variant is again cut from the
// full one, not from what the previous variant left.
Json without(const Json& payload, const QStringList& keys) {
  Json copy = payload;
  for (const QString& key : keys) copy.erase(key.toStdString());
  return copy;
}

// Starting from an explicit array makes an empty id list come out as [] instead of null.
Json idArray(const std::vector<qint64>& ids) {
  Json array = Json::array();
  for (const qint64 id : ids) array.push_back(std::int64_t(id));
  return array;
}

// A missing id becomes a JSON null, so the key stays in the payload with no value.
Json optionalId(const std::optional<qint64>& id) {
  return id ? Json(std::int64_t(*id)) : Json();
}

QString dashWhenEmpty(const QString& text) {
  return text.isEmpty() ? QStringLiteral("-") : text;
}

// Decides whether a retry with fewer relations is worthwhile. Both the status and the wording must
// match: a 500 whose body says "many-to-many" counts, a 400 with the same words does not. The text
// comparison is case-sensitive.
bool mentionsManyToMany(const ApiResponse& response) {
  const QString text = response.bodyText();
  return response.statusCode >= 500 && (text.contains(QStringLiteral("many-to-many")) ||
                                        text.contains(QStringLiteral("many to many")));
}

struct IdeaWriteResult {
  ApiResponse response;
  // The keys missing from the variant that was accepted; empty when the full payload went through.
  // patchIdeaRelationsIfNeeded reads it to see what still has to be sent.
  QStringList droppedKeys;
};

// For id 7 this gives "/api/trellan/ideas/7/", or the same without the last slash when slash is
// false. The image paths append to the result directly, so they depend on the default.
QString ideaPath(qint64 id, bool slash = true) {
  return QStringLiteral("/api/trellan/ideas/") + QString::number(id) +
         (slash ? QStringLiteral("/") : QString());
}

// Sends at most three POSTs, one per variant, and moves to the next only after a many-to-many
// failure. Only 201 counts as created; any other status, 200 included, throws at once unless it is
// that failure. The parameters are taken by value so that they live in the coroutine across each
// co_await.
QCoro::Task<IdeaWriteResult> postIdeaWithRetries(CorePtr core, Json payload) {
  ApiClient& api = core->api();
  std::optional<ApiResponse> last;
  for (const QStringList& dropped : variants()) {
    const QString verb = QStringLiteral("POST");
    auto sending =
        api.sendJson(verb, QStringLiteral("/api/trellan/ideas/"), without(payload, dropped));
    ApiResponse response = co_await sending;
    if (response.statusCode == 201) co_return IdeaWriteResult{std::move(response), dropped};
    if (!mentionsManyToMany(response)) {
      throw ApiException(response.uri, verb, response.statusCode, QStringLiteral("request failed"),
                         response.snippet(800));
    }
    // The loop goes on only past this line, and variants() is not empty, so last is filled
    // whenever the throw after the loop is reached.
    last = std::move(response);
  }
  throw ApiException(last->uri, QStringLiteral("POST"), last->statusCode,
                     QStringLiteral("request failed"), last->snippet(800));
}

// Tries the path with a slash first, then without, and on each path the three variants, so at most
// six requests. In contrast to the POST, any success status is accepted.
QCoro::Task<IdeaWriteResult> putIdeaWithRetries(CorePtr core, qint64 id, Json payload) {
  ApiClient& api = core->api();
  std::optional<ApiResponse> last;
  std::optional<QString> lastExcerpt;
  for (const bool slash : {true, false}) {
    for (const QStringList& dropped : variants()) {
      const QString verb = QStringLiteral("PUT");
      auto sending = api.sendJson(verb, ideaPath(id, slash), without(payload, dropped));
      ApiResponse response = co_await sending;
      if (response.isSuccess()) co_return IdeaWriteResult{std::move(response), dropped};
      const int status = response.statusCode;
      // Copied rather than moved, because the response is still read below for the excerpt and the
      // many-to-many test.
      last = response;
      // A redirect, 404 or 405 is taken as a verdict on the path, not on the payload. The break
      // leaves only the inner loop, so the other path starts again with the full payload. On the
      // second path it leads to the final throw.
      if (status == 301 || status == 302 || status == 307 || status == 308 || status == 404 ||
          status == 405) {
        break;  // the other path
      }
      // Set only after the path check. If both paths answer 404, the final exception therefore
      // carries no excerpt.
      lastExcerpt = response.snippet(800);
      if (mentionsManyToMany(response)) continue;
      throw ApiException(response.uri, verb, status, QStringLiteral("request failed"), lastExcerpt);
    }
  }
  throw ApiException(last->uri, QStringLiteral("PUT"), last->statusCode,
                     QStringLiteral("request failed"), lastExcerpt);
}

// After a write that left relations out: sends them on their own. Never throws.
QCoro::Task<IdeaPtr> patchIdeaRelationsIfNeeded(CorePtr core, IdeaPtr written,
                                                std::optional<qint64> id, Idea passed,
                                                QStringList droppedKeys) {
  // Stays false when the full payload was accepted, since droppedKeys is then empty.
  bool droppedRelation = false;
  for (const QString& key : droppedKeys) droppedRelation |= relationKeys().contains(key);
  const bool hasRelationIds = !passed.methodIds().empty() || !passed.potentialEffectIds().empty() ||
                              !passed.barrierIds().empty() || !passed.supporterIds().empty();
  // A second request needs all three: a relation was left out, the passed idea has related ids,
  // and the id of the written idea is known. Otherwise the first answer is returned unchanged.
  if (!droppedRelation || !hasRelationIds || !id) co_return written;
  try {
    // Here the relations go as bare ids, not as the row objects of _buildIdeaPayload. With method
    // ids 3 and 5 the entry is "methods": [3,5]. All four lists are sent even if only "methods"
    // had been dropped, and one without ids goes as [].
    const Json body{{"methods", idArray(passed.methodIds())},
                    {"potential_effects", idArray(passed.potentialEffectIds())},
                    {"barriers", idArray(passed.barrierIds())},
                    {"supporters", idArray(passed.supporterIds())}};
    const QString verb = QStringLiteral("PUT");
    auto sending = core->api().sendJson(verb, ideaPath(*id), body);
    const ApiResponse response = co_await sending;
    if (response.isSuccess()) {
      const Json json = response.decodeJson();
      if (json.is_object())
        co_return std::make_shared<const Idea>(TrellanMappers::ideaFromApiJson(json));
      co_return written;
    }
    trellanServiceLog().fine(QStringLiteral("PUT /api/trellan/ideas/") + QString::number(*id) +
                             QStringLiteral("/ -> ") + QString::number(response.statusCode) +
                             QStringLiteral("; body: ") + response.snippet(800));
  } catch (const std::exception& e) {
    // The idea itself is already stored at this point, so a failed follow-up, or an answer that
    // can't be decoded, is only logged and the caller gets the idea from the first answer.
    trellanServiceLog().fine(QStringLiteral("PUT relations failed: ") + errorText(e));
  }
  co_return written;
}

QString lengthText(qsizetype length) {
  return QStringLiteral("(%1 characters)").arg(length);
}

QCoro::Task<IdeaPtr> createIdeaOn(CorePtr core, Idea idea, std::vector<qint64> userProfileIds) {
  auto posting = postIdeaWithRetries(core, TrellanService::_buildIdeaPayload(idea, userProfileIds));
  IdeaWriteResult result = co_await posting;
  // Lengths only: the answer holds the user's idea.
  debugPrint(QStringLiteral("[createIdea] POST response: ") +
             lengthText(result.response.bodyText().size()));
  const Json json = objectAnswer(result.response);
  auto created = std::make_shared<const Idea>(TrellanMappers::ideaFromApiJson(json));
  // The id may be missing from the body, in which case the Location header is tried. It serves
  // only to address the follow-up write; the created object is const and keeps the id it was
  // decoded with.
  std::optional<qint64> id = created->id;
  if (!id)
    id = TrellanService::_idFromLocationHeader(result.response.header(QStringLiteral("location")));
  // The idea and the dropped keys can be moved away here because the payload and the answer have
  // already been used.
  auto patching =
      patchIdeaRelationsIfNeeded(core, created, id, std::move(idea), std::move(result.droppedKeys));
  IdeaPtr written = co_await patching;
  // Cached last, so that the list receives the answer of the follow-up write when there was a
  // usable one.
  prependCached(trellanCaches().ideas, written);
  co_return written;
}

QCoro::Task<IdeaPtr> updateIdeaOn(CorePtr core, Idea idea, std::vector<qint64> userProfileIds) {
  // An id of 0 counts as missing. The check comes before any request, and since this is a
  // coroutine the error reaches the caller when the task is awaited.
  if (!idea.id || *idea.id == 0) {
    throw TrellanArgumentError(QStringLiteral("idea.id is required for PUT"));
  }
  const qint64 id = *idea.id;
  Json payload = TrellanService::_buildIdeaPayload(idea, userProfileIds);
  debugPrint(QStringLiteral("[updateIdea] PUT payload: ") + lengthText(toJsonText(payload).size()));
  auto putting = putIdeaWithRetries(core, id, std::move(payload));
  IdeaWriteResult result = co_await putting;
  debugPrint(QStringLiteral("[updateIdea] PUT response: ") +
             lengthText(result.response.bodyText().size()));
  const Json json = objectAnswer(result.response);
  auto updated = std::make_shared<const Idea>(TrellanMappers::ideaFromApiJson(json));
  // Uses the id the caller gave, not the one in the answer, so no Location header is needed as it
  // is for a create.
  auto patching =
      patchIdeaRelationsIfNeeded(core, updated, id, std::move(idea), std::move(result.droppedKeys));
  IdeaPtr written = co_await patching;
  replaceCached(trellanCaches().ideas, written);
  co_return written;
}

// The last component of a local path, "" when it ends in a separator.
QString lastComponent(const QString& path) {
  // Both separators are looked for and the later one wins: in C:\pics/a.png they sit at 2 and 7,
  // so the result starts at 8, "a.png". With no separator lastIndexOf gives -1 and the whole path
  // is returned.
  const qsizetype slash =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1);
}

// Blank paths are skipped after trimming. The other files go into one request, all under the field
// name "images" and with the same general content type, whatever their extension.
QCoro::Task<std::vector<IdeaImage>> uploadImagesOn(CorePtr core, qint64 ideaId, QStringList paths) {
  std::vector<MultipartFilePart> parts;
  for (const QString& given : paths) {
    const QString path = given.trimmed();
    if (path.isEmpty()) continue;
    parts.push_back(MultipartFilePart::fromPath(QStringLiteral("images"), path, lastComponent(path),
                                                QStringLiteral("application/octet-stream")));
  }
  auto sending =
      core->api().sendMultipart(ideaPath(ideaId) + QStringLiteral("images/"), std::move(parts));
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) throw response.toException();
  const Json json = response.decodeJson();
  // Anything but an array is an error, while array items that aren't objects are passed over, so
  // the result can be shorter than the answer.
  if (!json.is_array()) {
    throw response.toException(QStringLiteral("unexpected response type: ") + jsonTypeName(json));
  }
  std::vector<IdeaImage> images;
  for (const Json& item : json) {
    if (item.is_object()) images.push_back(TrellanMappers::ideaImageFromApiJson(item));
  }
  co_return images;
}

QCoro::Task<> deleteImageAction(CorePtr core, QString path) {
  auto sending = core->api().sendJson(QStringLiteral("DELETE"), path);
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) throw response.toException();
}

QCoro::Task<> deleteImageOn(CorePtr core, qint64 ideaId, qint64 imageId) {
  // The lambda holds its own copy of core and hands the path on by value, so the coroutine it
  // starts owns all it needs. Image 12 of idea 7 is addressed as
  // "/api/trellan/ideas/7/images/12/".
  auto deleting = withPathRetry<void>(
      [core](QString path) { return deleteImageAction(core, std::move(path)); },
      QStringLiteral("Failed to delete image ") + QString::number(imageId) +
          QStringLiteral(" for idea ") + QString::number(ideaId),
      {ideaPath(ideaId) + QStringLiteral("images/") + QString::number(imageId) + QLatin1Char('/')});
  co_await deleting;
}

}  // namespace

// Most keys are always present, with null or [] for a missing value. Only "user_profiles" and an
// effect's "rating" are left out when there is nothing to send.
Json TrellanService::_buildIdeaPayload(const Idea& idea,
                                       const std::vector<qint64>& userProfileIds) {
  Json payload = Json::object();
  payload["title"] = jsonFromText(idea.title);
  payload["description"] = idea.description.isEmpty() ? Json() : jsonFromText(idea.description);
  payload["trellan"] = optionalId(idea.trellan);
  payload["status"] = sentNumber(idea.status);
  payload["state"] = sentNumber(idea.ideaState);
  // No budget and a budget whose text is blank both end up as null.
  const QString budget = idea.budget ? idea.budget->toText().trimmed() : QString();
  payload["budget"] = budget.isEmpty() ? Json() : jsonFromText(budget);
  payload["scope"] = jsonFromText(idea.scope);
  payload["scale_effectivity"] = optionalId(idea.scaleEffectivity);
  payload["scale_doability"] = optionalId(idea.scaleDoability);
  if (!userProfileIds.empty()) {
    Json profiles = Json::array();
    for (const qint64 id : userProfileIds)
      profiles.push_back(Json{{"userprofile_id", std::int64_t(id)}});
    payload["user_profiles"] = std::move(profiles);
  }
  Json methods = Json::array();
  for (const qint64 id : idea.methodIds()) methods.push_back(Json{{"method_id", std::int64_t(id)}});
  payload["methods"] = std::move(methods);
  Json effects = Json::array();
  // Effects, barriers and supporters without an id are still sent, with a null id and their
  // description. An empty description goes as "-".
  for (const PotentialEffect& effect : idea.potentialEffects) {
    Json row{{"potential_effect_id", optionalId(effect.id)},
             {"description", jsonFromText(dashWhenEmpty(effect.description))}};
    if (effect.rating) row["rating"] = std::int64_t(*effect.rating);
    effects.push_back(std::move(row));
  }
  payload["potential_effects"] = std::move(effects);
  Json barriers = Json::array();
  for (const Barrier& barrier : idea.barriers) {
    barriers.push_back(Json{{"barrier_id", optionalId(barrier.id)},
                            {"description", jsonFromText(dashWhenEmpty(barrier.description))}});
  }
  payload["barriers"] = std::move(barriers);
  Json supporters = Json::array();
  for (const Supporter& supporter : idea.supporters) {
    supporters.push_back(Json{{"supporter_id", optionalId(supporter.id)},
                              {"description", jsonFromText(dashWhenEmpty(supporter.description))}});
  }
  payload["supporters"] = std::move(supporters);
  return payload;
}

// Takes the last non-empty path segment: "/api/trellan/ideas/42/" gives 42, with or without the
// final slash, and a query is ignored. Anything that can't be read as a number gives nullopt,
// never an exception.
std::optional<qint64> TrellanService::_idFromLocationHeader(
    const std::optional<QString>& location) {
  if (!location || location->trimmed().isEmpty()) return std::nullopt;
  const QUrl url(location->trimmed());
  if (!url.isValid()) return std::nullopt;
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 id = segments.last().toLongLong(&ok);
  // toLongLong alone would also accept "+42" or a number with spaces around it, so these forms are
  // refused separately.
  if (!ok || segments.last().startsWith(QLatin1Char('+')) ||
      segments.last().trimmed() != segments.last()) {
    return std::nullopt;
  }
  return id;
}

// The work is done by a free coroutine with its own CorePtr, so the running task doesn't reach
// back into the service object. The other public methods here follow the same pattern.
QCoro::Task<IdeaPtr> TrellanService::createIdea(Idea idea, std::vector<qint64> userProfileIds) {
  return createIdeaOn(_core, std::move(idea), std::move(userProfileIds));
}

QCoro::Task<IdeaPtr> TrellanService::updateIdea(Idea idea, std::vector<qint64> userProfileIds) {
  return updateIdeaOn(_core, std::move(idea), std::move(userProfileIds));
}

QCoro::Task<std::vector<IdeaImage>> TrellanService::uploadIdeaImages(qint64 ideaId,
                                                                     QStringList paths) {
  return uploadImagesOn(_core, ideaId, std::move(paths));
}

QCoro::Task<> TrellanService::deleteIdeaImage(qint64 ideaId, qint64 imageId) {
  return deleteImageOn(_core, ideaId, imageId);
}

}  // namespace mervo::trellan
