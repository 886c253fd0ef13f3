/*
 * Answers the partner module's REST requests from plain members that a test sets and reads. Both
 * listeners pass each request to handle, together with the port it came in on, and handle picks a
 * route by path, method and number of path parts; the order of its checks decides what wins. Idea
 * and task writes merge the payload into the ideas and tasks maps, so later reads by id see them,
 * while list requests read the separate lists member and show only what the test put there. New
 * ideas, tasks, images and task users draw their ids from the one counter nextId.
 */
#include "support/trellan_test_server.h"

#include "api/trellan/api_client.h"

#include <QNetworkAccessManager>

namespace mervo::test {
namespace {

// A 1x1 PNG.
const QByteArray& pngBytes() {
  static const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJg"
      "gg==");
  return png;
}

// Gives no value for an empty, non-numeric or too large text, which the routes turn into a 404:
// "12" gives 12, "12a" gives nothing.
std::optional<qint64> number(const QByteArray& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// A target without "page=" is the first page. In "ideas/?page=3&q=x" the text after the sign is
// cut at the ampersand, which leaves 3.
int pageOf(const QByteArray& target) {
  const qsizetype at = target.indexOf("page=");
  if (at < 0) return 1;
  return target.mid(at + 5).split('&').first().toInt();
}

// Walks the body from one delimiter to the next and keeps each part's names, type and size, but
// not its bytes. A request without a boundary gives an empty list, and a part that is cut short
// ends the walk with the parts read so far.
std::vector<MultipartUpload> parseMultipart(const HttpTestRequest& request) {
  std::vector<MultipartUpload> parts;
  const QByteArray type = request.header("content-type").value_or(QByteArray());
  const qsizetype at = type.indexOf("boundary=");
  if (at < 0) return parts;
  QByteArray boundary = type.mid(at + 9).split(';').first().trimmed();
  // The boundary may be sent in quotes, but the delimiters in the body carry it without them.
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = "--" + boundary;
  qsizetype pos = request.body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    // The last delimiter is followed by two dashes instead of a line break, and no part comes
    // after it.
    if (request.body.mid(pos, 2) == "--") break;
    pos += 2;  // CRLF
    const qsizetype headEnd = request.body.indexOf("\r\n\r\n", pos);
    // The line break before a delimiter belongs to the delimiter, so it is part of the search and
    // stays out of the content.
    const qsizetype next = request.body.indexOf("\r\n" + delimiter, headEnd);
    if (headEnd < 0 || next < 0) break;
    MultipartUpload part;
    // Splitting at the line feed leaves a carriage return on each line, which the trim below
    // removes.
    for (const QByteArray& line : request.body.mid(pos, headEnd - pos).split('\n')) {
      const QByteArray l = line.trimmed();
      if (l.toLower().startsWith("content-type:")) part.contentType = l.mid(13).trimmed();
      if (l.toLower().startsWith("content-disposition:")) {
        for (const QByteArray& param : l.split(';')) {
          const QByteArray p = param.trimmed();
          if (p.startsWith("name=")) part.field = p.mid(5).replace('"', "");
          if (p.startsWith("filename=")) part.fileName = p.mid(9).replace('"', "");
        }
      }
    }
    // The content starts after the four bytes of the blank line: with headEnd at 100 and next at
    // 120 the part has 16 bytes.
    part.size = next - (headEnd + 4);
    parts.push_back(part);
    pos = request.body.indexOf(delimiter, next);
  }
  return parts;
}

// Writes send the state as 4 (public) or 2; this server reads back with the stored numbering
// (2 public, 1 internal), as the client's mapping expects.
void stateAsRead(Json& record) {
  // Every number other than 4 becomes 1. It must run just once on a sent value: a second run would
  // turn the stored 2 into 1.
  if (record.contains("state") && record["state"].is_number()) {
    record["state"] = record["state"].get<int>() == 4 ? 2 : 1;
  }
}

// What a server answers for a stored idea written by the client: methods as objects, the other
// relations as the link rows it was given.
Json ideaFromPayload(qint64 id, const Json& payload, const Json& before) {
  // Starts from the stored record, so a field that the payload leaves out keeps its value; a new
  // idea passes null and starts empty.
  Json idea = before.is_object() ? before : Json::object();
  for (auto it = payload.begin(); it != payload.end(); ++it) idea[it.key()] = it.value();
  // Set after the payload is merged, so that an "id" in the payload can't replace the one from the
  // address.
  idea["id"] = id;
  // Converted only when this payload brought a state. The one kept from before is already in the
  // stored numbering.
  if (payload.contains("state")) stateAsRead(idea);
  if (idea.contains("methods") && idea["methods"].is_array()) {
    Json methods = Json::array();
    for (const Json& m : idea["methods"]) {
      // Takes {"method_id": 5}, {"id": 5} and a bare 5 alike, each giving id 5; "method_id" wins
      // when a row has both.
      const Json id = m.is_object() ? m.value("method_id", m.value("id", Json())) : m;
      methods.push_back(Json{{"id", id}, {"title", "Method"}});
    }
    idea["methods"] = methods;
  }
  for (const char* key : {"potential_effects", "barriers", "supporters"}) {
    if (!idea.contains(key) || !idea[key].is_array()) continue;
    Json rows = Json::array();
    // Rows that are objects stay as sent, and a bare 9 becomes {"id": 9}.
    for (const Json& row : idea[key]) rows.push_back(row.is_object() ? row : Json{{"id", row}});
    idea[key] = rows;
  }
  return idea;
}

}  // namespace

void dropTrellanNetworkManager() {
  // References to the manager taken before this call dangle after it.
  delete &trellan::trellanNetworkManager();
}

HttpTestAnswer jsonAnswer(int status, const Json& body) {
  return HttpTestAnswer::json(status, toJsonBytes(body));
}

TrellanTestServer::TrellanTestServer() {
  profile = parseJson(QByteArray(
      R"({"id": 7, "user": {"id": 70, "first_name": "Ada", "last_name": "L"}, "company": {"id": 3, "company_name": "Acme"}, "role": "Mitarbeiter:in"})"));
  // The handlers capture this object, so it must stay at its address while the listeners can be
  // called. Each passes its own port, which lets a list's "next" address lead back to the listener
  // that was asked.
  main.handler = [this](const HttpTestRequest& r) { return handle(r, main.port()); };
  second.handler = [this](const HttpTestRequest& r) { return handle(r, second.port()); };
}

bool TrellanTestServer::authorized(const HttpTestRequest& request) const {
  // A request without the header compares unequal and so isn't authorized.
  return request.header("authorization") == "Token " + token;
}

QList<QByteArray> TrellanTestServer::calls() const {
  QList<QByteArray> out;
  for (const auto& request : main.journal()) out << request.method + ' ' + request.target;
  return out;
}

QString TrellanTestServer::origin(quint16 port) const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

HttpTestAnswer TrellanTestServer::listAnswer(const QByteArray& resource, int page, quint16 port) {
  // An unknown resource gets an empty list here, so it answers 200 with no items rather than 404.
  const std::vector<Json>& items = lists[resource];
  if (pageSize <= 0) {
    Json array = Json::array();
    for (const Json& item : items) array.push_back(item);
    return jsonAnswer(200, array);
  }
  // The page switches are compared with the asked page, counted from 1, so their default of 0
  // leaves normal paging alone.
  if (page == failingPage) return HttpTestAnswer::json(500, "page failed");
  if (page == droppedPage) return HttpTestAnswer::withMode(HttpTestAnswer::Mode::drop);
  if (page == silentPage) return HttpTestAnswer::withMode(HttpTestAnswer::Mode::noAnswer);
  if (page == malformedPage) return HttpTestAnswer::json(200, R"({"results": [{"id": 1},)");
  Json results = Json::array();
  // With a page size of 2, page 3 starts at item 4 and takes items 4 and 5. A page past the end
  // gives an empty result.
  const std::size_t first = std::size_t(page - 1) * std::size_t(pageSize);
  for (std::size_t i = first; i < items.size() && i < first + std::size_t(pageSize); ++i) {
    results.push_back(items[i]);
  }
  Json next;
  // "next" stays null on the last page: of 5 items in pages of 2, page 2 names page 3 because 4 is
  // below 5, and page 3 names none.
  if (first + std::size_t(pageSize) < items.size()) {
    const quint16 nextPort = nextOnSecond ? second.port() : port;
    next = jsonFromText(origin(nextPort) + QStringLiteral("/api/trellan/") +
                        QString::fromLatin1(resource) + QStringLiteral("/?page=%1").arg(page + 1));
  }
  HttpTestAnswer answer =
      jsonAnswer(200, Json{{"count", items.size()}, {"next", next}, {"results", results}});
  // The first page keeps its usual type, so a client that decodes all pages like the first is
  // caught by the later ones. The body is encoded anew to agree with the header; characters
  // outside Latin-1 don't survive this.
  if (page > 1) {
    answer.contentType = laterPageContentType;
    if (!laterPageContentType.toLower().contains("utf-8")) {
      answer.body = QString::fromUtf8(answer.body).toLatin1();
    }
  }
  return answer;
}

std::optional<HttpTestAnswer> TrellanTestServer::handle(const HttpTestRequest& request,
                                                        quint16 port) {
  const QByteArray path = request.path();
  const QByteArray& method = request.method;
  // Pictures are served before the other checks, for any method and without a token.
  if (path.startsWith("/media/")) {
    const auto stored = media.find(path);
    HttpTestAnswer png =
        HttpTestAnswer::json(200, stored != media.end() ? stored->second : pngBytes());
    png.contentType = "image/png";
    return png;
  }
  if (path == "/api/v1/token-auth/" && method == "POST") {
    const Json body = parseJson(request.body);
    if (body.value("username", std::string()) == username.toStdString() &&
        body.value("password", std::string()) == password.toStdString()) {
      return jsonAnswer(200, Json{{"token", token.toStdString()}});
    }
    return jsonAnswer(400, Json{{"non_field_errors", {"Unable to log in."}}});
  }
  if (!path.startsWith("/api/trellan/")) return HttpTestAnswer::json(404, "{}");
  // The prefix has 13 characters. Empty segments are dropped below, so "ideas/12/" and "ideas/12"
  // both give two parts.
  const QList<QByteArray> segments = path.mid(13).split('/');  // after "/api/trellan/"
  QList<QByteArray> parts;
  for (const QByteArray& s : segments) {
    if (!s.isEmpty()) parts << s;
  }
  if (parts.isEmpty()) return HttpTestAnswer::json(404, "{}");
  const QByteArray resource = parts[0];

  // Must come before the list route, which would take the same one-part GET. The profile needs the
  // token even when listsNeedToken is off.
  if (resource == "user-profile" && method == "GET") {
    if (!authorized(request)) return HttpTestAnswer::json(401, R"({"detail": "Invalid token."})");
    return jsonAnswer(200, profile);
  }
  // Takes the GET of any single name, "ideas" and "tasks" included, so the routes below see only
  // their other requests.
  if (parts.size() == 1 && method == "GET") {
    if (listsNeedToken && !authorized(request)) {
      return HttpTestAnswer::json(401, R"({"detail": "Invalid token."})");
    }
    return listAnswer(resource, pageOf(request.target), port);
  }
  if (resource == "ideas") {
    if (parts.size() == 1 && method == "POST") return ideaWrite(request, std::nullopt);
    // A missing second part reads as an empty text, so a PUT on the bare list ends in 404 too.
    const auto id = number(parts.value(1));
    if (!id) return HttpTestAnswer::json(404, "{}");
    if (parts.size() == 2 && method == "GET") {
      if (!ideas.count(*id)) return HttpTestAnswer::json(404, R"({"detail": "Not found."})");
      return jsonAnswer(200, ideas[*id]);
    }
    if (parts.size() == 2 && method == "PUT") {
      // Only the address with a final slash gets the scripted status; the same PUT without it is
      // stored. A 3xx status names that shorter address in Location, so a client that follows it
      // or tries again reaches the write.
      if (slashPutStatus && path.endsWith('/')) {
        HttpTestAnswer answer = HttpTestAnswer::json(*slashPutStatus, "");
        if (*slashPutStatus / 100 == 3) {
          answer.headers = {{"Location", path.chopped(1)}};
        }
        return answer;
      }
      return ideaWrite(request, id);
    }
    if (parts.size() >= 3 && parts[2] == "images") {
      if (method == "GET" && parts.size() == 3) {
        // Reading the images of an idea that has none creates an empty list and answers it.
        // Whether the idea exists isn't checked.
        Json array = Json::array();
        for (const Json& image : images[*id]) array.push_back(image);
        return jsonAnswer(200, array);
      }
      if (method == "POST" && parts.size() == 3) {
        Json created = Json::array();
        for (const MultipartUpload& upload : parseMultipart(request)) {
          uploads.push_back(upload);
          const qint64 imageId = nextId++;
          Json image{{"id", imageId},
                     {"image_url",
                      "/media/ideas/" + std::to_string(*id) + "/" + upload.fileName.toStdString()}};
          images[*id].push_back(image);
          created.push_back(image);
        }
        return jsonAnswer(201, created);
      }
      if (method == "DELETE" && parts.size() == 4) {
        auto& list = images[*id];
        const auto imageId = number(parts[3]);
        const auto before = list.size();
        // An unreadable image id equals no stored id, so nothing is erased and the unchanged size
        // gives 404.
        std::erase_if(list, [&](const Json& i) { return i.value("id", qint64(-1)) == imageId; });
        return HttpTestAnswer::json(list.size() < before ? 204 : 404, "");
      }
    }
    return HttpTestAnswer::json(405, "{}");
  }
  if (resource == "tasks") return taskRoute(request, parts);
  if (resource == "trellans" && parts.size() == 2 && method == "GET") {
    const auto id = number(parts[1]);
    if (!id || !trellans.count(*id)) return HttpTestAnswer::json(404, "{}");
    return jsonAnswer(200, trellans[*id]);
  }
  return HttpTestAnswer::json(404, "{}");
}

HttpTestAnswer TrellanTestServer::ideaWrite(const HttpTestRequest& request,
                                            std::optional<qint64> id) {
  // Counted down before the payload is read, for creates and updates alike: with 2 set, two writes
  // fail and store nothing, and the third goes through.
  if (manyToManyFailures > 0) {
    --manyToManyFailures;
    return HttpTestAnswer::json(500, manyToManyText);
  }
  const Json payload = parseJson(request.body);
  if (!id) {
    // Leaves before an id is drawn, so a refused create changes no state.
    if (createStatus) return jsonAnswer(*createStatus, Json{{"title", {"This field is odd."}}});
    const qint64 created = nextId++;
    ideas[created] = ideaFromPayload(created, payload, Json());
    Json answer = ideas[created];
    HttpTestAnswer http;
    // Only the answer loses its id. The stored idea keeps it and can be read at the address in
    // Location.
    if (createWithoutId) {
      answer.erase("id");
      http.headers = {
          {"Location",
           (baseUrl() + QStringLiteral("/api/trellan/ideas/%1/").arg(created)).toUtf8()}};
    }
    http.status = 201;
    http.body = toJsonBytes(answer);
    return http;
  }
  if (!ideas.count(*id)) return HttpTestAnswer::json(404, R"({"detail": "Not found."})");
  ideas[*id] = ideaFromPayload(*id, payload, ideas[*id]);
  return jsonAnswer(200, ideas[*id]);
}

HttpTestAnswer TrellanTestServer::taskRoute(const HttpTestRequest& request,
                                            const QList<QByteArray>& parts) {
  const QByteArray& method = request.method;
  // Shared by create and update: merges the payload over the stored task and returns the result. A
  // new task starts with an empty user list, to which the users route can append.
  auto stored = [this](qint64 id, const Json& payload) {
    Json task = tasks.count(id) ? tasks[id] : Json{{"task_users", Json::array()}};
    for (auto it = payload.begin(); it != payload.end(); ++it) task[it.key()] = it.value();
    task["id"] = id;
    if (payload.contains("state")) stateAsRead(task);
    // A link sent as a bare 4 is read back as an object with id 4 and a title.
    for (const char* key : {"method", "type"}) {
      if (task.contains(key) && task[key].is_number())
        task[key] = Json{{"id", task[key]}, {"title", "T"}};
    }
    tasks[id] = task;
    return task;
  };
  if (parts.size() == 1 && method == "POST") {
    const qint64 id = nextId++;
    return jsonAnswer(201, stored(id, parseJson(request.body)));
  }
  const auto id = number(parts.value(1));
  if (!id || !tasks.count(*id)) return HttpTestAnswer::json(404, R"({"detail": "Not found."})");
  // A reference into the map, so what the branches below change is stored at once.
  Json& task = tasks[*id];
  if (parts.size() == 2 && method == "GET") return jsonAnswer(200, task);
  if (parts.size() == 2 && method == "PUT") {
    if (taskPutStatus) return HttpTestAnswer::json(*taskPutStatus, R"({"detail": "No."})");
    return jsonAnswer(200, stored(*id, parseJson(request.body)));
  }
  if (parts.size() == 3 && parts[2] == "complete" && method == "POST") {
    task["completed"] = true;
    task["status"] = 3;
    return jsonAnswer(200, task);
  }
  if (parts.size() >= 3 && parts[2] == "users") {
    if (parts.size() == 3 && method == "POST") {
      const Json body = parseJson(request.body);
      const Json user{{"id", nextId++},
                      {"user_profile", body.value("user_profile", Json())},
                      {"display_name", "Profile"}};
      task["task_users"].push_back(user);
      return jsonAnswer(201, user);
    }
    if (parts.size() == 4 && method == "DELETE") {
      const auto userId = number(parts[3]);
      // Rebuilds the list without the named user. When nothing was dropped the sizes agree and the
      // answer is 404, as for an unreadable id.
      Json kept = Json::array();
      for (const Json& user : task["task_users"]) {
        if (user.value("id", qint64(-1)) != userId) kept.push_back(user);
      }
      const bool removed = kept.size() < task["task_users"].size();
      task["task_users"] = kept;
      return HttpTestAnswer::json(removed ? 204 : 404, "");
    }
  }
  return HttpTestAnswer::json(405, "{}");
}

}  // namespace mervo::test
