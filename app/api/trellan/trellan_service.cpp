/*
 * Reads the partner server's lists, single items, images and profile through the core's ApiClient,
 * and runs login and logout. List loads end in loadListFromRest, which tries the candidate paths
 * through loadCandidate and turns failures into an empty list; single-item loads run under
 * withPathRetry and let their errors out. The templates carry a decoder down to the point where
 * JSON becomes a model. The list caches and the installed login belong to the whole process, while
 * the token set on an ApiClient belongs to one core. Login therefore sets the token in both places
 * before it asks for the user.
 */
#include "api/trellan/trellan_service.h"

#include "api/trellan/trellan_login.h"
#include "api/trellan/trellan_service_core.h"
#include "build_settings.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/trellan/trellan_json.h"
#include "model/trellan/trellan_mappers.h"

#include <QStringDecoder>

namespace mervo::trellan {

const Logger& trellanServiceLog() {
  static const Logger log(QStringLiteral("TrellanService"));
  return log;
}

namespace {

const Logger& log() {
  return trellanServiceLog();
}

// A plain function pointer, so it can be copied into coroutine frames without anything to keep
// alive.
template <typename T>
using Decoder = T (*)(const Json&);

// Copies the values out of the shared entries. An entry must not be null; loadListFromRest makes
// each one with make_shared.
template <typename T>
std::vector<T> valuesOf(const std::vector<std::shared_ptr<const T>>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(*item);
  return out;
}

// The result is a non-null pointer even for an empty list, which is how cachedList tells "loaded,
// 0 entries" from "not loaded".
template <typename T>
SharedList<T> shared(std::vector<std::shared_ptr<const T>> items) {
  return std::make_shared<const std::vector<std::shared_ptr<const T>>>(std::move(items));
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A later page's body by the charset of its Content-Type: UTF-8 for "application/json"
// without one, Latin-1 when none is named otherwise.
QString pageText(const ApiResponse& page) {
  const QString type = page.header(QStringLiteral("content-type")).value_or(QString());
  QString charset;
  // mid(1) skips the media type. For a second part of Charset="utf-8" the prefix matches in any
  // case, mid(8) leaves the quoted name, and removing the quotes gives utf-8.
  for (const QString& parameter : type.split(QLatin1Char(';')).mid(1)) {
    const QString p = parameter.trimmed();
    if (p.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
      charset = p.mid(8).remove(QLatin1Char('"')).trimmed();
    }
  }
  if (charset.isEmpty()) {
    const bool json = type.section(QLatin1Char(';'), 0, 0)
                          .trimmed()
                          .compare(QStringLiteral("application/json"), Qt::CaseInsensitive) == 0;
    charset = json ? QStringLiteral("utf-8") : QStringLiteral("latin1");
  }
  QStringDecoder decoder(charset.toLatin1().constData());
  // An unknown charset name gives an invalid decoder. Latin-1 maps every byte to a character, so
  // the page still becomes text and the JSON parser decides about it.
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Latin1);
  return decoder.decode(page.bodyBytes);
}

// The page address as the server named it, but on the first page's scheme, host and port: the
// token never goes to another origin, and proxies that write their inner address still page.
QUrl onFirstOrigin(const QUrl& first, const QString& next) {
  const QUrl named(next);
  QUrl url = first;
  // A next address with path /api/trellan/ideas/ and query page=2 on an inner host keeps just
  // those two parts. They are read fully encoded and set in tolerant mode so that an escape such
  // as %20 stays as it is; decoded mode would escape its percent sign again.
  url.setPath(named.path(QUrl::FullyEncoded), QUrl::TolerantMode);
  url.setQuery(named.query(QUrl::FullyEncoded), QUrl::TolerantMode);
  url.setFragment(QString());
  if (url.toString() != named.toString()) {
    log().fine(QStringLiteral("next page ") + named.toString() +
               QStringLiteral(" requested on the server's own origin as ") + url.toString());
  }
  return url;
}

// contributed stays false when the body offers neither a list nor a non-empty next address;
// loadCandidate then reports no items and the following path gets its turn.
struct ListPage {
  bool contributed = false;
  Json items;
  std::optional<QString> next;
};

ListPage firstPage(const Json& body) {
  ListPage page;
  if (body.is_array()) {
    page.contributed = true;
    page.items = body;
  } else if (body.is_object()) {
    const auto results = body.find("results");
    if (results != body.end() && results->is_array()) {
      page.contributed = true;
      page.items = *results;
    }
    // An object with a next address but no results still counts: it gives zero items and the
    // paging goes on from there.
    const auto next = body.find("next");
    if (next != body.end() && next->is_string() && !next->get_ref<const std::string&>().empty()) {
      page.contributed = true;
      page.next = jsonToText(next->get_ref<const std::string&>());
    }
  }
  if (page.items.is_null()) page.items = Json::array();
  return page;
}

// Three outcomes: rejected ends the whole load, absent items mean this path gave nothing usable,
// and present items, even none at all, are the final answer.
struct ListResult {
  bool rejected = false;  // 401: the login was dropped
  std::optional<std::vector<Json>> items;
};

// One candidate: the first page and the pages it names. Throws on any failure.
QCoro::Task<ListResult> loadCandidate(CorePtr core, QString path, HttpHeaders headers, bool auth) {
  // The coroutine frame holds core by value, so this reference stays valid across the waits even
  // when the service handle is gone.
  ApiClient& api = core->api();
  const QString verb = QStringLiteral("GET");
  auto sending = api.sendJson(verb, path, std::nullopt, headers);
  const ApiResponse response = co_await sending;
  const QString address = response.uri.toString();
  if (!response.isSuccess()) {
    log().fine(QStringLiteral("GET ") + address + QStringLiteral(" (auth=") + boolText(auth) +
               QStringLiteral(") -> ") + QString::number(response.statusCode) +
               QStringLiteral("; body: ") + response.snippet(400));
    // Reported apart from other failures because another path would not help: the caller drops the
    // login and stops.
    if (response.statusCode == 401) co_return ListResult{.rejected = true, .items = {}};
    co_return ListResult{};
  }
  ListPage page = firstPage(response.decodeJson());
  if (!page.contributed) co_return ListResult{};
  std::vector<Json> items;
  for (const Json& item : page.items) {
    // One bad item gives up the whole candidate, including the items already collected;
    // loadListFromRest catches this and goes on to the next path.
    if (!item.is_object()) throw TrellanTypeError(QStringLiteral("a list item is not an object"));
    items.push_back(item);
  }
  // An unsuccessful status, a body that is no object, or missing or empty results end the paging
  // quietly and keep what was collected: two pages of 20 items and a third answering 500 give 40.
  // An exception, for example from parsing, discards all of them instead. The origin comes from
  // the first response for every page.
  while (page.next) {
    const QUrl next = onFirstOrigin(response.uri, *page.next);
    auto fetching = api.getAbsolute(next, headers);
    const ApiResponse later = co_await fetching;
    if (!later.isSuccess()) break;
    const Json body = parseJson(pageText(later));
    if (!body.is_object()) break;
    const auto results = body.find("results");
    if (results == body.end() || !results->is_array() || results->empty()) break;
    for (const Json& item : *results) {
      if (!item.is_object()) throw TrellanTypeError(QStringLiteral("a list item is not an object"));
      items.push_back(item);
    }
    // Reads the next address of this page; its items were already added above, with the stricter
    // checks for later pages.
    page = firstPage(body);
  }
  log().fine(QStringLiteral("GET ") + address + QStringLiteral(" (auth=") + boolText(auth) +
             QStringLiteral(") -> ") + QString::number(items.size()) + QStringLiteral(" items"));
  co_return ListResult{.rejected = false, .items = std::move(items)};
}

// The list load over candidate paths; never throws.
template <typename T>
QCoro::Task<std::vector<std::shared_ptr<const T>>> loadListFromRest(CorePtr core, QStringList paths,
                                                                    Decoder<T> decode) {
  ApiClient& api = core->api();
  // Built once, so every candidate path and every page of this load is sent with the same headers,
  // even if the login changes during a wait.
  const HttpHeaders headers = api.headers(false);
  // Serves the log lines alone: it tells whether an Authorization value was sent without writing
  // the value.
  bool auth = false;
  for (const auto& [name, value] : headers) {
    if (name == QLatin1String("Authorization") && !value.isEmpty()) auth = true;
  }
  for (const QString& path : paths) {
    try {
      auto loading = loadCandidate(core, path, headers, auth);
      const ListResult result = co_await loading;
      if (result.rejected) {
        log().fine(QStringLiteral("Token invalid \u2013 triggering auto-logout"));
        // Ends the login for the whole process, not just for this handle. Listeners run inside
        // setToken, so at that moment they still see the old user and the old caches; both are
        // cleared right after.
        trellanLogin().setToken(std::nullopt);
        trellanLogin().clearUserSilently();
        TrellanService::clearCaches();
        co_return {};
      }
      // No usable answer, so the next path is tried. An empty but valid list does not come here
      // and ends the search.
      if (!result.items) continue;
      std::vector<std::shared_ptr<const T>> decoded;
      // If the decoder throws for one item, the whole list of this path is dropped and the catch
      // below moves on to the next path.
      for (const Json& item : *result.items)
        decoded.push_back(std::make_shared<const T>(decode(item)));
      co_return decoded;
    } catch (const std::exception& e) {
      log().fine(QStringLiteral("GET ") + api.resolve(path).toString() +
                 QStringLiteral(" failed: ") + errorText(e));
    }
  }
  // All paths failed or gave nothing usable. The caller cannot tell this from a server that holds
  // no entries; the log can.
  co_return {};
}

// Through a cache: the cached list unless forced; the load's result (also an empty one) is
// stored, the last load to finish winning.
template <typename T>
QCoro::Task<SharedList<T>> cachedList(CorePtr core, SharedList<T> TrellanCaches::*cache,
                                      bool forceReload, QStringList paths, Decoder<T> decode) {
  // Only a null pointer means "not loaded". A cached list of 0 entries is returned without a
  // request until a reload is forced or the caches are cleared.
  if (!forceReload) {
    if (SharedList<T> cached = trellanCaches().*cache) co_return cached;
  }
  auto loading = loadListFromRest<T>(core, paths, decode);
  SharedList<T> result = shared(co_await loading);
  // The pointer to member is applied again after the wait. The caches object is a static that
  // clearCaches refills in place, so no reference into it has to survive the wait.
  trellanCaches().*cache = result;
  co_return result;
}

QString idText(qint64 id) {
  return QString::number(id);
}

// The single-item action: a JSON object decoded by the mapper.
template <typename T>
QCoro::Task<std::shared_ptr<const T>> loadDetail(CorePtr core, QString path, Decoder<T> decode) {
  ApiClient& api = core->api();
  auto getting = api.getJson(path);
  const Json json = co_await getting;
  const QUrl address = api.resolve(path);
  log().fine(QStringLiteral("GET ") + address.toString() + QStringLiteral(" -> detail"));
  if (!json.is_object()) {
    // Thrown as an ApiException, with 0 in place of a status code, so that withPathRetry logs it
    // and tries the next path; another error type would leave the retry at once.
    throw ApiException(address, QStringLiteral("GET"), 0,
                       QStringLiteral("unexpected response type: ") + jsonTypeName(json),
                       std::nullopt);
  }
  co_return std::make_shared<const T>(decode(json));
}

template <typename T>
QCoro::Task<std::shared_ptr<const T>> loadById(CorePtr core, QString resource, qint64 id,
                                               QString message, Decoder<T> decode) {
  // For the resource "ideas/" and id 7 the path is /api/trellan/ideas/7/ and the logged message
  // ends in "idea 7". The lambda is no coroutine itself; it hands copies of its captures to
  // loadDetail, whose frame then owns them.
  auto loading = withPathRetry<std::shared_ptr<const T>>(
      [core, decode](QString path) { return loadDetail<T>(core, std::move(path), decode); },
      message + idText(id), apiPaths(resource + idText(id)));
  co_return co_await loading;
}

QCoro::Task<std::vector<IdeaImage>> loadImagesAction(CorePtr core, QString path) {
  ApiClient& api = core->api();
  auto getting = api.getJson(path);
  const Json json = co_await getting;
  const QUrl address = api.resolve(path);
  // Points into json, which must therefore stay alive until the loop below is done. Null means
  // that the answer was neither an array nor an object with a results array.
  const Json* items = nullptr;
  if (json.is_array()) {
    items = &json;
  } else if (json.is_object()) {
    const auto results = json.find("results");
    if (results != json.end() && results->is_array()) items = &*results;
  }
  log().fine(QStringLiteral("GET ") + address.toString() + QStringLiteral(" -> ") +
             (items ? QString::number(items->size()) : QStringLiteral("?")) +
             QStringLiteral(" images"));
  if (!items) {
    throw ApiException(address, QStringLiteral("GET"), 0,
                       QStringLiteral("unexpected response type: ") + jsonTypeName(json),
                       std::nullopt);
  }
  std::vector<IdeaImage> images;
  for (const Json& item : *items) {
    // Entries that are not objects are skipped here, whereas loadCandidate gives up the list over
    // one.
    if (item.is_object()) images.push_back(TrellanMappers::ideaImageFromApiJson(item));
  }
  co_return images;
}

QCoro::Task<std::vector<IdeaImage>> loadImages(CorePtr core, qint64 ideaId) {
  auto loading = withPathRetry<std::vector<IdeaImage>>(
      [core](QString path) { return loadImagesAction(core, std::move(path)); },
      QStringLiteral("Failed to load images for idea ") + idText(ideaId),
      apiPaths(QStringLiteral("ideas/") + idText(ideaId) + QStringLiteral("/images")));
  co_return co_await loading;
}

// Makes a single attempt without withPathRetry. login() catches what this throws and only logs it,
// while refreshUserProfile() passes it on.
QCoro::Task<TrellanUser> fetchCurrentUser(CorePtr core) {
  ApiClient& api = core->api();
  const QString path = QStringLiteral("/api/trellan/user-profile/");
  auto getting = api.getJson(path);
  const Json json = co_await getting;
  log().fine(QStringLiteral("GET ") + api.resolve(path).toString() + QStringLiteral(" -> profile"));
  if (!json.is_object())
    throw TrellanFormatError(QStringLiteral("Unexpected user-profile response"));
  co_return TrellanUser::fromUserProfile(json);
}

// This and the next two functions give the mapper calls the exact signature that Decoder needs.
Trellan decodeTrellan(const Json& json) {
  return TrellanMappers::trellanFromApiJson(json);
}
Idea decodeIdea(const Json& json) {
  return TrellanMappers::ideaFromApiJson(json);
}
Task decodeTask(const Json& json) {
  return TrellanMappers::taskFromApiJson(json);
}

// For types decoded by their own fromJson instead of a TrellanMappers function. It compiles only
// if fromJson is static, takes a const Json& and returns T.
template <typename T>
Decoder<T> storedForm() {
  return &T::fromJson;
}

// Shared by loadTaskTypes and loadReferenceData, so both fill the same cache.
QCoro::Task<SharedList<TaskType>> taskTypes(CorePtr core, bool forceReload) {
  auto loading =
      cachedList<TaskType>(core, &TrellanCaches::taskTypes, forceReload,
                           apiPaths(QStringLiteral("task-types")), storedForm<TaskType>());
  co_return co_await loading;
}

// Goes straight to the server on each call; these lists have no cache.
template <typename T>
QCoro::Task<std::vector<T>> referenceList(CorePtr core, QString name) {
  auto loading = loadListFromRest<T>(core, apiPaths(name), storedForm<T>());
  co_return valuesOf(co_await loading);
}

}  // namespace

// ---- the core and shared helpers

ApiClient& TrellanService::Core::api() {
  // The base address is read once per core, so a changed preference takes effect with the next new
  // TrellanService. Copies of a service share the core and with it this transport and its token.
  if (!_api) {
    _api = std::make_unique<ApiClient>(&trellanNetworkManager(), TrellanService::_defaultBaseUri(),
                                       &trellanServiceLog());
  }
  return *_api;
}

// The name may hold several segments: "ideas/7/images" becomes /api/trellan/ideas/7/images/. It
// must come without slashes at its ends, since both are added here.
QStringList apiPaths(const QString& name) {
  return {QStringLiteral("/api/trellan/") + name + QLatin1Char('/')};
}

TrellanCaches& trellanCaches() {
  static TrellanCaches caches;
  return caches;
}

QString errorText(const std::exception& error) {
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api->toString();
  // Errors of the module's own base type carry their text as a QString. Others, such as those of
  // the standard library, fall through to what(), read as UTF-8.
  if (const auto* mervo = dynamic_cast<const MervoError*>(&error)) return mervo->message();
  return QString::fromUtf8(error.what());
}

Json objectAnswer(const ApiResponse& response) {
  Json json = response.decodeJson();
  if (!json.is_object()) throw TrellanFormatError(QStringLiteral("Unexpected response format"));
  return json;
}

// ---- the service

TrellanService::TrellanService() : _core(std::make_shared<Core>()) {}
TrellanService::~TrellanService() = default;

QUrl TrellanService::_defaultBaseUri() {
  const QString configured = PreferencesManager::instance()
                                 .getString(QStringLiteral("kTrellanBaseUrl"))
                                 .value_or(QString())
                                 .trimmed();
  if (!configured.isEmpty()) {
    const QUrl url(configured, QUrl::StrictMode);
    // Scheme and host are checked as well because a valid URL may lack them: "localhost:8000"
    // parses as the scheme localhost with the path 8000 and no host, so the built-in address is
    // used.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) return url;
  }
  return QUrl(QString::fromLatin1(build_settings::kTrellanBaseUrl));
}

// Returns a copy of the pointer, so the caller's list stays alive and unchanged when the cache is
// replaced or cleared; the same holds for the three getters below.
SharedList<Trellan> TrellanService::cachedTrellans() {
  return trellanCaches().trellans;
}
SharedList<Idea> TrellanService::cachedIdeas() {
  return trellanCaches().ideas;
}
SharedList<Task> TrellanService::cachedTasks() {
  return trellanCaches().tasks;
}
SharedList<TaskType> TrellanService::cachedTaskTypes() {
  return trellanCaches().taskTypes;
}

// Sets all four lists back to null, so the next load of each asks the server again.
void TrellanService::clearCaches() {
  trellanCaches() = TrellanCaches{};
}

// Not a coroutine itself: it passes a copy of _core into cachedList's frame, which keeps the
// transport alive if this handle is destroyed before the load ends.
QCoro::Task<SharedList<Trellan>> TrellanService::loadTrellans(bool forceReload) {
  return cachedList<Trellan>(_core, &TrellanCaches::trellans, forceReload,
                             apiPaths(QStringLiteral("trellans")), &decodeTrellan);
}

QCoro::Task<SharedList<Idea>> TrellanService::loadIdeas(bool forceReload) {
  return cachedList<Idea>(_core, &TrellanCaches::ideas, forceReload,
                          apiPaths(QStringLiteral("ideas")), &decodeIdea);
}

QCoro::Task<SharedList<Task>> TrellanService::loadTasks(bool forceReload) {
  return cachedList<Task>(_core, &TrellanCaches::tasks, forceReload,
                          apiPaths(QStringLiteral("tasks")), &decodeTask);
}

QCoro::Task<SharedList<TaskType>> TrellanService::loadTaskTypes(bool forceReload) {
  return taskTypes(_core, forceReload);
}

QCoro::Task<std::vector<UserProfileSummary>> TrellanService::loadCompanyUserProfiles() {
  CorePtr core = _core;
  // The same resource with and without the closing slash. The second form is requested only when
  // the first fails or gives nothing usable, not after a 401 or an empty list.
  auto loading = loadListFromRest<UserProfileSummary>(
      core,
      {QStringLiteral("/api/trellan/user-profiles/"), QStringLiteral("/api/trellan/user-profiles")},
      storedForm<UserProfileSummary>());
  co_return valuesOf(co_await loading);
}

// Does not throw for a list that fails to load; that member is then empty.
QCoro::Task<TrellanReferenceData> TrellanService::loadReferenceData() {
  CorePtr core = _core;
  TrellanReferenceData data;
  // One after the other, never in parallel.
  {
    auto loading = referenceList<Barrier>(core, QStringLiteral("barriers"));
    data.barriers = co_await loading;
  }
  {
    auto loading = referenceList<Supporter>(core, QStringLiteral("supporters"));
    data.supporters = co_await loading;
  }
  {
    auto loading = referenceList<PotentialEffect>(core, QStringLiteral("potential-effects"));
    data.potentialEffects = co_await loading;
  }
  {
    auto loading = referenceList<Method>(core, QStringLiteral("methods"));
    data.methods = co_await loading;
  }
  // Forced, so this also replaces the cached task types that loadTaskTypes hands out. The pointer
  // can be dereferenced because cachedList returns a list even after a failed load.
  auto types = taskTypes(core, true);
  data.taskTypes = valuesOf(*co_await types);
  co_return data;
}

QCoro::Task<TrellanPtr> TrellanService::loadTrellanById(qint64 id) {
  return loadById<Trellan>(_core, QStringLiteral("trellans/"), id,
                           QStringLiteral("Failed to load trellan "), &decodeTrellan);
}

QCoro::Task<IdeaPtr> TrellanService::loadIdeaById(qint64 id) {
  // Taken before the first wait, since this handle may be gone afterwards; from here on the code
  // must use core and not _core. The other coroutine members do the same.
  CorePtr core = _core;
  auto loading = loadById<Idea>(core, QStringLiteral("ideas/"), id,
                                QStringLiteral("Failed to load idea "), &decodeIdea);
  IdeaPtr idea = co_await loading;
  if (!idea->images.empty()) co_return idea;
  std::vector<IdeaImage> images;
  // The idea itself has already loaded, so a failure here must not lose it; images then stays
  // empty and the idea is returned as it came.
  try {
    auto fetching = loadImages(core, id);
    images = co_await fetching;
  } catch (const std::exception& e) {
    log().fine(QStringLiteral("loadIdeaById(") + idText(id) +
               QStringLiteral(") \u2013 images fetch failed: ") + errorText(e));
  }
  if (images.empty()) co_return idea;
  // The loaded idea is const, so the images go into a copy.
  co_return std::make_shared<const Idea>(idea->copyWith({.images = std::move(images)}));
}

QCoro::Task<TaskPtr> TrellanService::loadTaskById(qint64 id) {
  return loadById<Task>(_core, QStringLiteral("tasks/"), id, QStringLiteral("Failed to load task "),
                        &decodeTask);
}

// Unlike in loadIdeaById, a failure here reaches the caller.
QCoro::Task<std::vector<IdeaImage>> TrellanService::loadIdeaImages(qint64 ideaId) {
  return loadImages(_core, ideaId);
}

QCoro::Task<QString> TrellanService::login(QString username, QString password) {
  CorePtr core = _core;
  ApiClient& api = core->api();
  HttpHeaders headers = api.headers(true);
  // Leaves out a token that may still be held, so the attempt rests on the given name and password
  // alone.
  headers.removeIf([](const auto& h) { return h.first == QLatin1String("Authorization"); });
  const Json body{{"username", jsonFromText(username)}, {"password", jsonFromText(password)}};
  const QString verb = QStringLiteral("POST");
  // Lies outside /api/trellan/, so apiPaths cannot build it.
  const QString path = QStringLiteral("/api/v1/token-auth/");
  auto sending = api.sendJson(verb, path, body, headers);
  const ApiResponse response = co_await sending;
  if (!response.isSuccess()) {
    throw ApiException(response.uri, response.method, response.statusCode,
                       QStringLiteral("login failed"), response.snippet(400));
  }
  const Json json = response.decodeJson();
  if (!json.is_object()) throw TrellanFormatError(QStringLiteral("Unexpected login response"));
  const auto member = json.find("token");
  // A missing or null token becomes an empty text, and a blank one is trimmed to that, so all
  // three end in the error below. Up to there nothing has been changed, and an earlier login stays
  // as it was.
  const QString token =
      member == json.end() || member->is_null() ? QString() : jsonTextForm(*member).trimmed();
  if (token.isEmpty()) throw TrellanFormatError(QStringLiteral("Login response missing \"token\""));

  // Must come before fetchCurrentUser, which sends its request through this same transport.
  api.setAuthToken(token);
  trellanLogin().setToken(token);
  // Drops lists loaded before this login, including an empty one that cachedList stored after a
  // rejected token; it would otherwise be served until a forced reload.
  clearCaches();
  // The login has succeeded by now, so a profile that cannot be loaded is only logged and the
  // token is still returned.
  try {
    auto fetching = fetchCurrentUser(core);
    TrellanUser user = co_await fetching;
    trellanLogin().setUser(std::move(user));
  } catch (const std::exception& e) {
    log().fine(QStringLiteral("login: current user not loaded: ") + errorText(e));
  }
  co_return token;
}

// An error leaves before setUser, so the held user stays and no listener is notified.
QCoro::Task<> TrellanService::refreshUserProfile() {
  CorePtr core = _core;
  auto fetching = fetchCurrentUser(core);
  TrellanUser user = co_await fetching;
  trellanLogin().setUser(std::move(user));
}

void TrellanService::logout() {
  // Asking hasApi() first avoids creating a transport just to clear its token.
  if (_core->hasApi()) _core->api().setAuthToken(std::nullopt);
  trellanLogin().logout();
  clearCaches();
}

QString TrellanService::normalizeImageUrl(const QString& address) const {
  const QString text = address.trimmed();
  if (text.isEmpty()) return QString();
  const QUrl parsed(text, QUrl::StrictMode);
  if (parsed.isValid() && !parsed.scheme().isEmpty()) return parsed.toString();
  // The leading slash makes the address resolve from the server's root: with a base path of /app/,
  // "media/a.png" becomes /media/a.png, not /app/media/a.png.
  const QString relative = text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text;
  return _defaultBaseUri().resolved(QUrl(relative)).toString();
}

}  // namespace mervo::trellan
