// The partner module's REST server as a stateful fake on two loopback listeners: programmes,
// ideas, tasks, task users, images and reference lists in memory, seeded in the loose shapes a
// real server sends (ids as texts, nested profiles, link rows, "photos"); token login; paged
// lists with absolute "next" addresses; and the quirks the client must survive. Scripted answers
// on `main.script` still win over the state, request by request.
#pragma once

#include "functions/json.h"
#include "support/http_test_server.h"

#include <map>
#include <optional>
#include <vector>

namespace mervo::test {

// Deletes the module's network manager while the application still runs, so that its network
// thread finishes tearing down the connections before the process ends (else, under load, what
// it still held is reported as leaked). The next use makes a new one.
void dropTrellanNetworkManager();

struct MultipartUpload {
  QByteArray field;
  QByteArray fileName;
  QByteArray contentType;
  qsizetype size = 0;
};

class TrellanTestServer {
 public:
  TrellanTestServer();

  QString baseUrl() const { return main.baseUrl(); }
  // The stored answers of the resource lists ("ideas", "task-types", "user-profiles", ...).
  std::vector<Json>& list(const QByteArray& resource) { return lists[resource]; }
  // Whether the request carried this server's token.
  bool authorized(const HttpTestRequest& request) const;
  // The requests of the main listener as "METHOD target".
  QList<QByteArray> calls() const;

  HttpTestServer main;
  HttpTestServer second;  // "next" addresses may name it

  // Login.
  QByteArray username = "ada";
  QByteArray password = "secret";
  QByteArray token = "token-0123456789";
  Json profile;
  // Lists answer 401 without the token.
  bool listsNeedToken = false;

  std::map<QByteArray, std::vector<Json>> lists;
  std::map<qint64, Json> trellans;
  std::map<qint64, Json> ideas;
  std::map<qint64, Json> tasks;
  std::map<qint64, std::vector<Json>> images;  // by idea
  // Pictures by path; any other path under /media/ answers a 1x1 PNG.
  std::map<QByteArray, QByteArray> media;
  qint64 nextId = 100;

  // Paging: 0 answers lists as plain arrays.
  int pageSize = 0;
  int failingPage = 0;    // answers 500
  int malformedPage = 0;  // not well-formed JSON
  int droppedPage = 0;    // the connection is closed
  int silentPage = 0;     // never answered
  bool nextOnSecond = false;
  // Content type of the pages after the first, with the body encoded to match ("latin1": Latin-1).
  QByteArray laterPageContentType = "application/json; charset=utf-8";

  // Idea writes.
  int manyToManyFailures = 0;  // the next k idea writes answer 500 "many-to-many"
  QByteArray manyToManyText = "Direct assignment to the forward side of a many-to-many set";
  std::optional<int> createStatus;    // answered instead of 201 (400, 200)
  bool createWithoutId = false;       // 201 without "id", the address in Location
  std::optional<int> slashPutStatus;  // answer of PUT ideas/{id}/ (405, 404, 301)
  std::vector<MultipartUpload> uploads;

  // Task writes.
  std::optional<int> taskPutStatus;

 private:
  std::optional<HttpTestAnswer> handle(const HttpTestRequest& request, quint16 port);
  HttpTestAnswer listAnswer(const QByteArray& resource, int page, quint16 port);
  HttpTestAnswer ideaWrite(const HttpTestRequest& request, std::optional<qint64> id);
  HttpTestAnswer taskRoute(const HttpTestRequest& request, const QList<QByteArray>& segments);
  QString origin(quint16 port) const;
};

// An answer with a JSON body.
HttpTestAnswer jsonAnswer(int status, const Json& body);

}  // namespace mervo::test
