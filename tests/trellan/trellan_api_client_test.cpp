// The module's REST transport against the scripted loopback server, read through its journal.
#include "api/trellan/api_client.h"
#include "api/trellan/trellan_login.h"
#include "model/trellan/trellan_errors.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/task_helpers.h"
#include "support/trellan_test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::trellan::trellan_api_client_test {
namespace {

using test::HttpTestAnswer;

// Sends HTTP requests from ApiClient to a loopback server and checks the responses or exceptions
// that come back as well as the requests the server recorded. The fixture installs a login double
// and a User-Agent source before a test and removes them afterwards. A test queues answers in
// server.script or sets server.body, then runs the client's coroutine with runTask or holds it
// open in a PendingTask; failureOf turns an expected exception into a value. The journal keeps
// requests in the order sent, so its indices follow the order of the calls.
class FixedLogin : public TrellanLogin {
 public:
  std::optional<QString> token;
  std::optional<QString> loginToken() const override { return token; }
  void setToken(std::optional<QString> t) override { token = t; }
  void setUser(std::optional<TrellanUser>) override {}
  void clearUserSilently() override {}
  void logout() override { token.reset(); }
};

class TrellanApiClientTest : public ::testing::Test {
 protected:
  // The login is installed by pointer and stays a member of the fixture, so it must be taken out
  // again before the fixture dies.
  void SetUp() override {
    installTrellanLogin(&login);
    ApiClient::setUserAgentSource([] { return QStringLiteral("mervo/1.0+1/windows/x"); });
  }
  // Undoes the process-wide settings while the members still exist. Without the reset to null, the
  // installed pointer would outlive the login it points to.
  void TearDown() override {
    test::dropTrellanNetworkManager();
    installTrellanLogin(nullptr);
    ApiClient::setUserAgentSource({});
  }

  // An empty base means the loopback server. The client works with the shared network manager,
  // which TearDown drops, and with the fixture's log, so it must not be kept beyond the test.
  ApiClient client(const QString& base = QString()) {
    return ApiClient(&trellanNetworkManager(), QUrl(base.isEmpty() ? server.baseUrl() : base),
                     &log);
  }

  // The ApiException a task ends with.
  template <typename T>
  ApiException failureOf(QCoro::Task<T> task) {
    // The exception a coroutine ends with comes out of runTask, so the run itself has to stand
    // inside the try. Exceptions of other types leave this helper uncaught.
    try {
      test::runTask(std::move(task));
    } catch (const ApiException& e) {
      return e;
    }
    // Reached when the task ended normally. ADD_FAILURE does not stop the test, so a value is
    // still needed; its status -1 matches none of the statuses the callers expect.
    ADD_FAILURE() << "no ApiException";
    return ApiException(QUrl(), QString(), -1, QString(), std::nullopt);
  }

  Logger log{QStringLiteral("TrellanService")};
  FixedLogin login;
  test::HttpTestServer server;
};

TEST_F(TrellanApiClientTest, TokensAndHeaders) {
  ApiClient c = client();
  server.body = "{}";
  test::runTask(c.sendJson(QStringLiteral("GET"), QStringLiteral("/a/")));
  // The blanks are trimmed before the scheme word is put in front, which gives "Token client" in
  // journal[1]. The lowercase method of the next send arrives there as POST.
  c.setAuthToken(QStringLiteral("  client  "));
  test::runTask(c.sendJson(QStringLiteral("post"), QStringLiteral("/b/"), Json{{"k", 1}}));
  // The client still holds its own token here, so "Token state" in journal[2] proves that the
  // login's token takes precedence. The method " Delete " is trimmed and put in capitals.
  login.token = QStringLiteral("state");
  test::runTask(c.sendJson(QStringLiteral(" Delete "), QStringLiteral("/c/")));
  // The login sends its own headers, without Authorization.
  HttpHeaders own = c.headers(true);
  // Both the client and the login hold a token at this point. That journal[3] has no Authorization
  // shows that headers passed in are sent without a token being added.
  own.removeIf([](const auto& h) { return h.first == QLatin1String("Authorization"); });
  test::runTask(c.sendJson(QStringLiteral("POST"), QStringLiteral("/d/"), Json::object(), own));

  const auto& journal = server.journal();
  ASSERT_EQ(journal.size(), 4);
  EXPECT_FALSE(journal[0].hasHeader("Authorization"));
  // A request without a body has no Content-Type; journal[1], which carries JSON, has one.
  EXPECT_FALSE(journal[0].hasHeader("Content-Type"));
  EXPECT_EQ(journal[0].header("Accept"), "application/json");
  EXPECT_EQ(journal[0].header("User-Agent"), "mervo/1.0+1/windows/x");
  EXPECT_EQ(journal[1].method, "POST");
  EXPECT_EQ(journal[1].header("Authorization"), "Token client");
  EXPECT_EQ(journal[1].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(journal[1].body, R"({"k":1})");
  EXPECT_EQ(journal[2].method, "DELETE");
  EXPECT_EQ(journal[2].header("Authorization"), "Token state");
  EXPECT_FALSE(journal[3].hasHeader("Authorization"));
  EXPECT_EQ(journal[3].body, "{}");
}

// The base ends in "/base?x=1". Its path is replaced by the request's and its query is kept, so
// "/p" becomes "/p?x=1" on the same origin.
TEST_F(TrellanApiClientTest, ResolveKeepsOnlyTheOriginAndQuery) {
  ApiClient c = client(server.baseUrl() + QStringLiteral("/base?x=1"));
  EXPECT_EQ(c.resolve(QStringLiteral("/p")).toString(),
            server.baseUrl() + QStringLiteral("/p?x=1"));
  server.body = "{}";
  test::runTask(c.sendJson(QStringLiteral("GET"), QStringLiteral("/api/v1/token-auth/")));
  ASSERT_EQ(server.journal().size(), 1);
  EXPECT_EQ(server.journal()[0].target, "/api/v1/token-auth/?x=1");
}

// sendJson hands back a response for an error status such as 503; an exception exists only once
// toException is called.
TEST_F(TrellanApiClientTest, ResponsesOfEveryStatusAndTheirTexts) {
  ApiClient c = client();
  // The 2000 bytes are longer than the 600 characters that toException keeps, so the cut shows
  // both in body() and at the end of toString().
  HttpTestAnswer error = HttpTestAnswer::json(503, QByteArray(2000, 'e'));
  error.headers = {{"X-Dup", "a"}, {"X-Dup", "b"}, {"Location", "/here"}};
  server.script.push_back(error);
  const ApiResponse response =
      *test::runTask(c.sendJson(QStringLiteral("GET"), QStringLiteral("/x")));
  EXPECT_EQ(response.statusCode, 503);
  EXPECT_EQ(response.method, QStringLiteral("GET"));
  EXPECT_EQ(response.header(QStringLiteral("location")), QStringLiteral("/here"));
  // Checks just that the second value is found, which leaves open how repeated headers are joined.
  EXPECT_TRUE(response.header(QStringLiteral("x-dup"))->contains(QLatin1Char('b')));
  const ApiException e = response.toException();
  EXPECT_EQ(e.statusCode(), 503);
  EXPECT_EQ(e.message(), QStringLiteral("request failed"));
  EXPECT_EQ(e.body()->size(), 600);
  EXPECT_TRUE(e.toString().startsWith(QStringLiteral("GET ") + server.baseUrl() +
                                      QStringLiteral("/x -> 503: request failed")));
  EXPECT_TRUE(e.toString().endsWith(QStringLiteral("; body: ") + QString(600, QLatin1Char('e'))));
  EXPECT_EQ(QString::fromUtf8(e.what()), e.toString());
  // With an empty body the text ends after the message, without a "; body: " part.
  EXPECT_EQ(ApiException(QUrl(QStringLiteral("http://h/p")), QStringLiteral("GET"), 0,
                         QStringLiteral("m"), QString())
                .toString(),
            QStringLiteral("GET http://h/p -> 0: m"));

  // Excerpts never hold half a character; invalid UTF-8 becomes U+FFFD.
  const ApiResponse pair{.bodyBytes = QByteArray(399, 'a') + "\xF0\x9F\x98\x80" + "tail"};
  // The emoji follows 399 letters and takes two UTF-16 units. A limit of 400 would split the pair,
  // so the cut falls back to 399; a limit of 401 holds 399 + 2 and keeps it whole.
  EXPECT_EQ(pair.snippet(400), QString(399, QLatin1Char('a')));
  EXPECT_EQ(pair.snippet(401).size(), 401);
  const ApiResponse broken{.bodyBytes = QByteArray("ok\xFF\xFE!")};
  EXPECT_TRUE(broken.bodyText().startsWith(QStringLiteral("ok\uFFFD")));
  EXPECT_THROW(broken.decodeJson(), TrellanFormatError);
}

// Unlike sendJson, getJson throws for a failing status and also for a 200 whose body does not
// parse.
TEST_F(TrellanApiClientTest, GetJsonJudgesStatusAndBody) {
  ApiClient c = client();
  HttpTestAnswer html = HttpTestAnswer::json(200, "<html>" + QByteArray(1000, 'h') + "</html>");
  html.contentType = "text/html";
  server.script.push_back(html);
  const ApiException invalid = failureOf(c.getJson(QStringLiteral("/j")));
  EXPECT_EQ(invalid.statusCode(), 200);
  EXPECT_EQ(invalid.message(), QStringLiteral("invalid json"));
  // The excerpt of an unparsable body ends at 400 characters, shorter than the 600 of toException.
  // The page sent here has 1013 bytes.
  EXPECT_EQ(invalid.body()->size(), 400);

  server.script.push_back(HttpTestAnswer::json(404, "missing"));
  const ApiException missing = failureOf(c.getJson(QStringLiteral("/j")));
  EXPECT_EQ(missing.statusCode(), 404);
  EXPECT_EQ(missing.message(), QStringLiteral("request failed"));
  EXPECT_EQ(missing.body(), QStringLiteral("missing"));

  server.script.push_back(HttpTestAnswer::json(200, R"([1, {"a": 2.0}])"));
  // 2.0 must not turn into 2: the difference between real and integer numbers survives parsing and
  // writing.
  EXPECT_EQ(toJsonText(*test::runTask(c.getJson(QStringLiteral("/j")))),
            QStringLiteral(R"([1,{"a":2.0}])"));
}

TEST_F(TrellanApiClientTest, TransportFailures) {
  // The client's time-out runs on this clock, so 15 seconds pass without real waiting.
  test::FakeClock clock;
  ApiClient c = client();
  server.script.push_back(HttpTestAnswer::withMode(HttpTestAnswer::Mode::noAnswer));
  test::PendingTask<ApiResponse> silent(c.sendJson(QStringLiteral("GET"), QStringLiteral("/s")));
  // Time may move only once the request has reached the server; otherwise the test would not show
  // a server that stays silent.
  ASSERT_TRUE(test::waitUntil([&] { return server.journal().size() == 1; }));
  // Still pending after 14 s and ended after one more: the two steps pin the bound from both
  // sides.
  clock.advance(std::chrono::seconds(14));
  EXPECT_FALSE(silent.done());
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(silent.wait());
  try {
    silent.result();
    ADD_FAILURE() << "no time-out";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.statusCode(), 0);
    EXPECT_EQ(e.message(), QStringLiteral("timeout after 15s"));
    EXPECT_EQ(e.body(), QStringLiteral("no answer within 15 s"));
  }

  // Qt's HTTP client sends a request again when the connection closed before any answer.
  const qsizetype before = server.journal().size();
  // More drops are queued than the two requests allowed below, so a resend meets another drop and
  // not an ordinary answer.
  for (int i = 0; i < 5; ++i)
    server.script.push_back(HttpTestAnswer::withMode(HttpTestAnswer::Mode::drop));
  const ApiException dropped = failureOf(c.sendJson(QStringLiteral("GET"), QStringLiteral("/d")));
  EXPECT_EQ(dropped.statusCode(), 0);
  EXPECT_EQ(dropped.message(), QStringLiteral("request failed"));
  EXPECT_LE(server.journal().size() - before, 2);
  // Drops left in the queue would be used up by later requests.
  server.script.clear();

  // An unsupported method takes the same form as a transport failure, status 0, with the reason in
  // the body text.
  const ApiException method = failureOf(c.sendJson(QStringLiteral("TRACE"), QStringLiteral("/m")));
  EXPECT_EQ(method.statusCode(), 0);
  EXPECT_EQ(method.message(), QStringLiteral("request failed"));
  EXPECT_TRUE(method.body()->contains(QStringLiteral("Unsupported HTTP method")));

  ApiClient refused(&trellanNetworkManager(), QUrl(QStringLiteral("http://127.0.0.1:1")), &log);
  EXPECT_EQ(failureOf(refused.sendJson(QStringLiteral("GET"), QStringLiteral("/"))).message(),
            QStringLiteral("request failed"));
}

TEST_F(TrellanApiClientTest, WritesSeeRedirects) {
  ApiClient c = client();
  HttpTestAnswer moved = HttpTestAnswer::json(301, "");
  moved.headers = {{"Location", (server.baseUrl() + QStringLiteral("/elsewhere")).toUtf8()}};
  server.script.push_back(moved);
  const ApiResponse response = *test::runTask(
      c.sendJson(QStringLiteral("PUT"), QStringLiteral("/ideas/1/"), Json::object()));
  // The 301 itself is returned, and the single journal entry shows that the PUT was not sent on to
  // the Location.
  EXPECT_EQ(response.statusCode, 301);
  EXPECT_EQ(server.journal().size(), 1);
}

TEST_F(TrellanApiClientTest, Multipart) {
  test::FakeClock clock;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.jpg"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(5000, 'x'));
  // Closing the file writes out the 5000 bytes before the upload reads them.
  file.close();
  ApiClient c = client();

  // GET is refused before anything goes out, as the empty journal confirms. A missing file is
  // likewise reported early, when the part is built.
  EXPECT_THROW(test::runTask(c.sendMultipart(QStringLiteral("/u"), {}, QStringLiteral("GET"))),
               TrellanArgumentError);
  EXPECT_TRUE(server.journal().isEmpty());
  EXPECT_THROW(MultipartFilePart::fromPath(
                   QStringLiteral("images"), dir.filePath(QStringLiteral("none")),
                   QStringLiteral("none"), QStringLiteral("application/octet-stream")),
               TrellanFileError);

  // The head comes in time, the body only after the bound: the upload still completes.
  HttpTestAnswer held = HttpTestAnswer::json(201, R"([{"id": 1, "image_url": "/i/1.png"}])");
  held.mode = HttpTestAnswer::Mode::holdBody;
  server.script.push_back(held);
  std::vector<MultipartFilePart> parts{
      MultipartFilePart::fromPath(QStringLiteral("images"), path, QStringLiteral("a\"b.jpg"),
                                  QStringLiteral("application/octet-stream"))};
  test::PendingTask<ApiResponse> upload(c.sendMultipart(QStringLiteral("/u"), std::move(parts)));
  // With no timer active, the arrived head has ended the time-out. The 20 s that follow exceed the
  // 15 s bound and must not break off the upload, whose body is released only afterwards.
  ASSERT_TRUE(test::waitUntil([&] { return clock.activeTimerCount() == 0; }));
  clock.advance(std::chrono::seconds(20));
  server.releaseHeldBodies();
  ASSERT_TRUE(upload.wait());
  const ApiResponse response = upload.result();
  EXPECT_EQ(response.statusCode, 201);
  EXPECT_EQ(response.bodyText(), QStringLiteral(R"([{"id": 1, "image_url": "/i/1.png"}])"));
  ASSERT_EQ(server.journal().size(), 1);
  const auto& request = server.journal()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_TRUE(request.header("Content-Type")->startsWith("multipart/form-data; boundary="));
  // The quote in the file name is sent as %22, since a bare one would end the quoted value early.
  EXPECT_TRUE(request.body.contains("name=\"images\"; filename=\"a%22b.jpg\""));
  EXPECT_TRUE(request.body.contains(QByteArray(5000, 'x')));
}

}  // namespace
}  // namespace mervo::trellan::trellan_api_client_test
