// The service's login and reads against the stateful module server.
#include "api/trellan/trellan_service_core.h"
#include "support/fake_clock.h"
#include "trellan/trellan_service_fixture.h"

namespace mervo::trellan::trellan_service_read_test {
namespace {

using test::HttpTestAnswer;

// Ids count up from 1 in the order of the titles, so {"one", "two", "three"} gets "1", "2" and
// "3". They are sent as text, so a load of these rows also relies on the mapper reading "1" as a
// number.
std::vector<Json> ideaRows(std::initializer_list<const char*> titles) {
  std::vector<Json> rows;
  qint64 id = 1;
  for (const char* title : titles) {
    rows.push_back(Json{{"id", std::to_string(id++)}, {"title", title}, {"is_published", true}});
  }
  return rows;
}

// Keeps the order of the list, so a comparison with an expected list checks the order too. The
// list and its ideas are dereferenced unchecked and must not be null.
QStringList titles(const SharedList<Idea>& ideas) {
  QStringList out;
  for (const auto& idea : *ideas) out << idea->title;
  return out;
}

// With two rows a page, page 1 holds "one" and "two" and page 2 holds "three". The cases fail page
// 2 in different ways and show how much of page 1 survives.
TEST_F(TrellanServiceTest, PagedListLoads) {
  server.pageSize = 2;
  server.list("ideas") = ideaRows({"one", "two", "three"});
  struct Case {
    const char* name;
    // The number of the page that the fault hits; 0 leaves all pages intact.
    int failing, dropped, malformed;
    QStringList expected;
  };
  // An error status on a later page ends the load but keeps the items so far. A lost connection or
  // an unreadable body throws away page 1 as well.
  const std::vector<Case> cases = {
      {"three items in server order", 0, 0, 0, {"one", "two", "three"}},
      {"page 2 answers 500: the items of page 1", 2, 0, 0, {"one", "two"}},
      {"page 2 drops the connection: nothing", 0, 2, 0, {}},
      {"page 2 is not well-formed: nothing", 0, 0, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three settings are written in each round, so the fault of one case does not carry over
    // into the next.
    server.failingPage = c.failing;
    server.droppedPage = c.dropped;
    server.malformedPage = c.malformed;
    server.main.clearJournal();
    // The load is forced because the round before left its result in the cache, and an unforced
    // load would return that without a request.
    const SharedList<Idea> ideas = *test::runTask(TrellanService().loadIdeas(true));
    EXPECT_EQ(titles(ideas), c.expected);
    // The cache holds the result, also an empty one.
    EXPECT_EQ(TrellanService::cachedIdeas(), ideas);
    EXPECT_EQ(server.main.journal().first().target, "/api/trellan/ideas/");
    // QList::value gives an empty entry when there is no second request, so a missing page 2 fails
    // this check instead of reading past the end.
    EXPECT_EQ(server.main.journal().value(1).target, "/api/trellan/ideas/?page=2");
  }
  // Without forcing, the cache answers.
  server.main.clearJournal();
  // The last case cached an empty list, so this also shows that an empty list counts as loaded and
  // does not lead to a new request.
  test::runTask(TrellanService().loadIdeas());
  EXPECT_TRUE(server.main.journal().isEmpty());
}

TEST_F(TrellanServiceTest, PageCharsets) {
  server.pageSize = 1;
  // Each title has one letter outside ASCII: a single byte in Latin-1, two bytes in UTF-8. A page
  // decoded with the wrong charset would therefore give a different title.
  server.list("ideas") = {Json{{"id", 1}, {"title", "Gr\u00FCn"}},
                          Json{{"id", 2}, {"title", "Caf\u00E9"}}};
  // The first page without a charset is UTF-8; the later one says Latin-1 and is sent so.
  HttpTestAnswer first = HttpTestAnswer::json(
      200,
      toJsonBytes(Json{
          {"next", (server.baseUrl() + QStringLiteral("/api/trellan/ideas/?page=2")).toStdString()},
          {"results", {Json{{"id", 1}, {"title", "Gr\u00FCn"}}}}}));
  // Replaces the content type with one that names no charset, which is the case under test for
  // page 1.
  first.contentType = "application/json";
  // A scripted answer is used up by one request. Its "next" link leads to page 2, which the server
  // then builds from its own list with the content type set below.
  server.main.script.push_back(first);
  server.laterPageContentType = "application/json; charset=iso-8859-1";
  EXPECT_EQ(titles(*test::runTask(TrellanService().loadIdeas(true))),
            (QStringList{QStringLiteral("Gr\u00FCn"), QStringLiteral("Caf\u00E9")}));
  // Without any charset a non-JSON type is Latin-1 too.
  server.laterPageContentType = "text/plain";
  // The script is spent by now, so here both pages come from the server's own list.
  EXPECT_EQ(titles(*test::runTask(TrellanService().loadIdeas(true))),
            (QStringList{QStringLiteral("Gr\u00FCn"), QStringLiteral("Caf\u00E9")}));
}

TEST_F(TrellanServiceTest, CandidatesAndBadItems) {
  // An object without "results" tries the next candidate.
  server.main.script.push_back(HttpTestAnswer::json(200, R"({"count": 0})"));
  // The script holds one answer, so the request for the second candidate reaches this list. The
  // profile has no name beyond the user's first name, and that becomes the display name.
  server.list("user-profiles") = {j(R"({"id": 4, "user": {"first_name": "Bo"}})")};
  const auto profiles = *test::runTask(TrellanService().loadCompanyUserProfiles());
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].displayName, QStringLiteral("Bo"));
  EXPECT_EQ(server.calls(), (QList<QByteArray>{"GET /api/trellan/user-profiles/",
                                               "GET /api/trellan/user-profiles"}));

  // 404 on the slash path falls back to the second.
  server.main.clearJournal();
  // The 404 is used up by the path with the slash; the path without it gets the list stored above,
  // which makes two requests.
  server.main.script.push_back(HttpTestAnswer::json(404, "{}"));
  EXPECT_EQ(test::runTask(TrellanService().loadCompanyUserProfiles())->size(), 1u);
  EXPECT_EQ(server.main.journal().size(), 2);

  struct Case {
    const char* name;
    QByteArray body;
  };
  // These answers all have status 200 but end in an empty list, not in an exception. One bad item
  // spoils the whole list: [{"id": 1, "title": "a"}, 3] loses its good first item too.
  const std::vector<Case> empty = {
      {"object without results", R"({"count": 0})"},
      {"an item that is not an object", R"([{"id": 1, "title": "a"}, 3])"},
      {"an item the mapper refuses", R"([{"id": 1}, {"id": "x"}])"},
      {"not JSON", "<html>"},
      {"a text", R"("x")"},
  };
  for (const Case& c : empty) {
    SCOPED_TRACE(c.name);
    // The scripted body serves the first request alone. Where the load goes on to its second
    // candidate, it meets the server's own list of ideas, which this test leaves unfilled.
    server.main.script.push_back(HttpTestAnswer::json(200, c.body));
    const auto ideas = *test::runTask(TrellanService().loadIdeas(true));
    EXPECT_TRUE(ideas->empty());
    EXPECT_EQ(TrellanService::cachedIdeas(), ideas);
  }
}

// A 401 during a list load does not reach the caller as an exception. The load returns an empty
// list, and the login state, the stored token and the caches of the other lists are cleared.
TEST_F(TrellanServiceTest, ARejectedTokenLogsOut) {
  auth().setToken(QStringLiteral("stale"));
  auth().setUser(TrellanUser{.firstName = QStringLiteral("Ada"), .id = 7});
  server.listsNeedToken = true;
  server.list("tasks") = {Json{{"id", 1}}};
  server.list("trellans") = {Json{{"id", 1}, {"title", "P"}}};
  TrellanService service;
  // Fill the other caches first (with the right token).
  auth().setToken(QString::fromLatin1(server.token));
  // Tasks and trellans must really be cached before the token goes stale, or the checks for
  // cleared caches at the end would prove nothing.
  test::runTask(service.loadTasks());
  test::runTask(service.loadTrellans());
  ASSERT_EQ(TrellanService::cachedTasks()->size(), 1u);
  auth().setToken(QStringLiteral("stale"));
  int notifications = 0;
  // Subscribed after the last setToken, so the count covers just what the load itself changes.
  // Token and user both go, yet listeners hear of it once.
  const ChangeSubscription listening(&auth(), [&] { ++notifications; });
  test::LogCapture logs;

  // No forcing is needed: ideas have not been loaded in this test, so the request goes out with
  // the stale token.
  const auto ideas = *test::runTask(service.loadIdeas());
  EXPECT_TRUE(ideas->empty());
  EXPECT_FALSE(auth().token());
  EXPECT_FALSE(auth().user());
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(PreferencesManager::instance().getString(QStringLiteral("trellan_auth_token")));
  EXPECT_FALSE(TrellanService::cachedTasks());
  EXPECT_FALSE(TrellanService::cachedTrellans());
  // The rejected load still caches its empty result, so ideas are present but empty while tasks
  // and trellans are not cached at all.
  ASSERT_TRUE(TrellanService::cachedIdeas());
  EXPECT_TRUE(TrellanService::cachedIdeas()->empty());
  EXPECT_EQ(
      logs.count(LogLevel::Fine, QStringLiteral("Token invalid \u2013 triggering auto-logout")), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral("(auth=true) -> 401; body: ")));
}

TEST_F(TrellanServiceTest, LaterPagesStayOnTheServersOrigin) {
  server.pageSize = 1;
  // Makes the server's "next" links name the second server. The service may take the page from
  // such a link but has to send the request, and with it the token, to its own server.
  server.nextOnSecond = true;
  server.list("tasks") = {Json{{"id", 1}}, Json{{"id", 2}}, Json{{"id", 3}}};
  auth().setToken(QString::fromLatin1(server.token));
  test::LogCapture logs;
  const auto tasks = *test::runTask(TrellanService().loadTasks());
  EXPECT_EQ(tasks->size(), 3u);
  // Three tasks at one a page need two "next" links, hence two log lines. They show the link as
  // received, although the second server is never asked.
  EXPECT_EQ(logs.count(LogLevel::Fine, QStringLiteral("next page ") + server.second.baseUrl()), 2);
  EXPECT_TRUE(server.second.journal().isEmpty());
  ASSERT_EQ(server.main.journal().size(), 3);
  EXPECT_EQ(server.main.journal()[2].target, "/api/trellan/tasks/?page=3");
  EXPECT_EQ(server.main.journal()[2].header("authorization"), "Token " + server.token);
}

TEST_F(TrellanServiceTest, ALaterPageThatNeverAnswersEndsTheLoad) {
  // The time-out runs on this clock, so the test reaches it by advancing the clock and does not
  // wait 15 real seconds.
  test::FakeClock clock;
  server.pageSize = 1;
  server.silentPage = 2;
  server.list("tasks") = {Json{{"id", 1}}, Json{{"id", 2}}};
  test::PendingTask<SharedList<Task>> load(TrellanService().loadTasks());
  // The clock may move only once page 2 has been requested; otherwise the time-out could strike
  // while page 1 is still under way.
  ASSERT_TRUE(test::waitUntil([&] { return server.main.journal().size() == 2; }));
  clock.advance(std::chrono::seconds(15));
  ASSERT_TRUE(load.wait());
  // Page 1 had delivered a task, but a time-out drops it, unlike an error status on a later page,
  // which keeps the earlier items.
  EXPECT_TRUE(load.result()->empty());
  // The load ends inside the time-out, while the aborted request is still being torn down on
  // the network thread and the event loop: that ends before the test does, or it leaks.
  EXPECT_TRUE(test::waitUntil([&] { return server.main.openConnections() == 0; }));
}

TEST_F(TrellanServiceTest, SingleItems) {
  server.ideas[5] = j(R"({"id": "5", "title": "Five", "state": 2})");
  // Without images in the answer they are fetched; a failing fetch leaves the idea without.
  server.images[5] = {j(R"({"id": 1, "image_url": "/media/1.png"})")};
  // Takes two requests, first the idea and then its images, because the stored idea has no images
  // of its own.
  const IdeaPtr withImages = *test::runTask(TrellanService().loadIdeaById(5));
  ASSERT_EQ(withImages->images.size(), 1u);
  EXPECT_EQ(withImages->images[0].image, QStringLiteral("/media/1.png"));
  EXPECT_EQ(server.calls().last(), "GET /api/trellan/ideas/5/images/");

  server.main.script.push_back(HttpTestAnswer::json(200, toJsonBytes(server.ideas[5])));
  // The second scripted answer meets the image fetch. Its failure is logged and the idea is still
  // returned.
  server.main.script.push_back(HttpTestAnswer::json(500, "broken"));
  test::LogCapture logs;
  const IdeaPtr without = *test::runTask(TrellanService().loadIdeaById(5));
  EXPECT_EQ(without->title, QStringLiteral("Five"));
  EXPECT_TRUE(without->images.empty());
  EXPECT_EQ(
      logs.count(LogLevel::Fine, QStringLiteral("loadIdeaById(5) \u2013 images fetch failed: ")),
      1);

  // An array where an object belongs.
  server.main.script.push_back(HttpTestAnswer::json(200, "[]"));
  const ApiException array = apiFailure(TrellanService().loadTaskById(3));
  // Status 0 although the server answered 200: the request itself went well and the shape of the
  // body is what was refused.
  EXPECT_EQ(array.statusCode(), 0);
  EXPECT_EQ(array.message(), QStringLiteral("unexpected response type: array"));
  EXPECT_FALSE(array.body());

  // A missing item: the path-retry routine logs and rethrows.
  logs.clear();
  const ApiException missing = apiFailure(TrellanService().loadTrellanById(9));
  EXPECT_EQ(missing.statusCode(), 404);
  EXPECT_EQ(logs.count(LogLevel::Fine, QStringLiteral("Failed to load trellan 9: GET ")), 1);

  // A mapper failure passes straight through.
  server.main.script.push_back(HttpTestAnswer::json(200, R"({"id": "x"})"));
  // The id "x" cannot be read as a number. The mapper's own exception type arrives here, not an
  // ApiException, so callers have to expect both.
  EXPECT_THROW(test::runTask(TrellanService().loadTaskById(3)), TrellanTypeError);

  // Image lists skip non-objects, and an answer without a list is refused.
  server.main.script.push_back(
      HttpTestAnswer::json(200, R"({"results": [{"id": 2, "image": "/a"}, 5]})"));
  // The 5 is skipped and the object stays, giving one image. The list of ideas is stricter: there
  // a non-object item empties the whole result.
  EXPECT_EQ(test::runTask(TrellanService().loadIdeaImages(5))->size(), 1u);
  server.main.script.push_back(HttpTestAnswer::json(200, R"({"x": 1})"));
  EXPECT_EQ(apiFailure(TrellanService().loadIdeaImages(5)).message(),
            QStringLiteral("unexpected response type: object"));
}

TEST_F(TrellanServiceTest, Login) {
  TrellanService service;
  // Makes the later load of ideas depend on a token, so it proves that the token from this login
  // is really sent.
  server.listsNeedToken = true;
  const QString token =
      *test::runTask(service.login(QStringLiteral("ada"), QStringLiteral("secret")));
  EXPECT_EQ(token, QString::fromLatin1(server.token));
  const auto& request = server.main.journal().first();
  EXPECT_EQ(request.target, "/api/v1/token-auth/");
  EXPECT_FALSE(request.hasHeader("Authorization"));
  // Compared as bytes, so the order of the two fields and the absence of spaces count as well.
  EXPECT_EQ(request.body, R"({"username":"ada","password":"secret"})");
  EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(auth().token(), token);
  ASSERT_TRUE(auth().user());
  EXPECT_EQ(auth().user()->firstName, QStringLiteral("Ada"));
  EXPECT_EQ(auth().user()->role, TrellanRole::mitarbeiterin);
  // A relative path is joined to the server's address with a slash between them. An absolute
  // address is only trimmed, and a blank one becomes an empty string.
  EXPECT_EQ(service.normalizeImageUrl(QStringLiteral("media/x.png")),
            server.baseUrl() + QStringLiteral("/media/x.png"));
  EXPECT_EQ(service.normalizeImageUrl(QStringLiteral(" https://cdn.example/x.png ")),
            QStringLiteral("https://cdn.example/x.png"));
  EXPECT_EQ(service.normalizeImageUrl(QStringLiteral("  ")), QString());

  // The instance's own token serves when the login state holds none.
  auth().logout();
  server.list("ideas") = {Json{{"id", 1}}};
  // This has to be the service object that logged in, since after the logout its own copy of the
  // token is the one left to send.
  EXPECT_EQ((*test::runTask(service.loadIdeas(true)))->size(), 1u);
  EXPECT_EQ(server.main.journal().last().header("Authorization"), "Token " + server.token);

  struct Failure {
    const char* name;
    HttpTestAnswer answer;
    const char* message;
  };
  // All three answers carry status 200, so it is the body that makes the login fail. A token of
  // nothing but spaces counts as missing, just like null.
  const std::vector<Failure> failures = {
      {"blank token", HttpTestAnswer::json(200, R"({"token": "  "})"),
       "Login response missing \"token\""},
      {"no token", HttpTestAnswer::json(200, R"({"token": null})"),
       "Login response missing \"token\""},
      {"an array", HttpTestAnswer::json(200, R"(["token"])"), "Unexpected login response"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    TrellanService fresh;
    server.main.script.push_back(f.answer);
    try {
      test::runTask(fresh.login(QStringLiteral("ada"), QStringLiteral("secret")));
      // Reached when login returns normally; without it, a login that wrongly succeeded would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const TrellanFormatError& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(f.message));
    }
    EXPECT_FALSE(auth().token());
    EXPECT_FALSE(PreferencesManager::instance().getString(QStringLiteral("trellan_auth_token")));
  }
  // The script is empty again, so the server itself judges the password. A refusal by status is an
  // ApiException, while an unusable body above was a TrellanFormatError.
  const ApiException rejected =
      apiFailure(TrellanService().login(QStringLiteral("ada"), QStringLiteral("wrong")));
  EXPECT_EQ(rejected.statusCode(), 400);
  EXPECT_EQ(rejected.message(), QStringLiteral("login failed"));
  EXPECT_FALSE(auth().token());
}

TEST_F(TrellanServiceTest, ConcurrentLoadsBothAskAndTheLastToFinishIsCached) {
  HttpTestAnswer slow = HttpTestAnswer::json(200, R"([{"id": 1, "title": "slow"}])");
  // The answer's body is held back until releaseHeldBodies, which lets the second load overtake
  // the first.
  slow.mode = HttpTestAnswer::Mode::holdBody;
  server.main.script = {slow, HttpTestAnswer::json(200, R"([{"id": 2, "title": "fast"}])")};
  test::PendingTask<SharedList<Idea>> first(TrellanService().loadIdeas());
  // Script answers are handed out in the order of the requests. Waiting for the first request
  // makes sure that it gets the slow answer and the second load the fast one.
  ASSERT_TRUE(test::waitUntil([&] { return server.main.journal().size() == 1; }));
  // The first load has not finished and so has cached nothing yet; this one therefore asks the
  // server itself and does not join the first.
  test::PendingTask<SharedList<Idea>> second(TrellanService().loadIdeas());
  ASSERT_TRUE(second.wait());
  EXPECT_EQ(titles(TrellanService::cachedIdeas()), QStringList{QStringLiteral("fast")});
  server.main.releaseHeldBodies();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(server.main.journal().size(), 2);
  // The older request finished last and so replaces the newer result in the cache. The list
  // already returned by the second load stays as it was.
  EXPECT_EQ(titles(TrellanService::cachedIdeas()), QStringList{QStringLiteral("slow")});
  EXPECT_EQ(titles(second.result()), QStringList{QStringLiteral("fast")});
}

TEST_F(TrellanServiceTest, PathRetryWithoutPaths) {
  try {
    // The callback is there to give the template its type. With an empty list of paths there is
    // nothing to call it with, and the given text alone becomes the error message.
    test::runTask(withPathRetry<int>([](QString) { return QCoro::Task<int>(); },
                                     QStringLiteral("Failed to load nothing"), {}));
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Failed to load nothing"));
  }
}

TEST_F(TrellanServiceTest, ReferenceDataAndLogout) {
  server.list("barriers") = {j(R"({"id": 1, "title": "B"})")};
  server.list("supporters") = {j(R"({"id": 2, "title": "S"})")};
  server.list("potential-effects") = {j(R"({"id": 3, "title": "P"})")};
  server.list("methods") = {j(R"({"id": 4, "title": "M"})")};
  // The title is the number 6, and the mapper is expected to turn it into the text "6".
  server.list("task-types") = {j(R"({"id": 5, "title": 6})")};
  const TrellanReferenceData data = *test::runTask(TrellanService().loadReferenceData());
  EXPECT_EQ(data.barriers.size(), 1u);
  EXPECT_EQ(data.supporters.size(), 1u);
  EXPECT_EQ(data.potentialEffects.size(), 1u);
  EXPECT_EQ(data.methods.size(), 1u);
  ASSERT_EQ(data.taskTypes.size(), 1u);
  EXPECT_EQ(data.taskTypes[0].title, QStringLiteral("6"));
  // One request for each list, in this fixed order and on the path with the slash.
  EXPECT_EQ(server.calls(),
            (QList<QByteArray>{"GET /api/trellan/barriers/", "GET /api/trellan/supporters/",
                               "GET /api/trellan/potential-effects/", "GET /api/trellan/methods/",
                               "GET /api/trellan/task-types/"}));
  ASSERT_TRUE(TrellanService::cachedTaskTypes());

  auth().setToken(QStringLiteral("t"));
  // A different service object does the logout, and the cache is still cleared: the caches belong
  // to the class, not to an instance.
  TrellanService().logout();
  EXPECT_FALSE(auth().token());
  EXPECT_FALSE(TrellanService::cachedTaskTypes());
}

}  // namespace
}  // namespace mervo::trellan::trellan_service_read_test
