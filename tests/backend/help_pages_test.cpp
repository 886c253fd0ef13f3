// The local backend's help, update and support pages: what each path answers, and the pages over
// HTTPS with the backend's certificate, as the client's update check and help fetch read them.
#include "help_pages.h"

#include "config/configuration_data.h"
#include "functions/json.h"
#include "support/task_helpers.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace mervo::backend {
namespace {

// Each row calls helpPageFor directly, without a server, so a failure points at the path matching
// and not at HTTPS. The last three rows set its limits: an unknown topic, a longer path that
// merely starts with "/support", and the bare root.
TEST(HelpPagesTest, EachTopicAndTheSupportPageAnswerAndAnythingElseIsNotFound) {
  struct Case {
    const char* path;
    int status;
    const char* contentType;
  };
  const Case cases[] = {
      {"/support", 200, "text/html; charset=utf-8"},
      {"/help/manual/net.mervo.mervo2/de_DE/1.16.1_2995", 200, "text/html; charset=utf-8"},
      {"/help/remotePath/net.mervo.mervo2/en_US/1.16.1_2995", 200, "text/markdown; charset=utf-8"},
      {"/help/update/net.mervo.mervo2/en_US/1.16.1_2995", 200, "application/json"},
      {"/help/other/x", 404, "text/plain; charset=utf-8"},
      {"/supportx", 404, "text/plain; charset=utf-8"},
      {"/", 404, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    const HelpPage page = helpPageFor(c.path);
    EXPECT_EQ(page.status, c.status) << c.path;
    EXPECT_EQ(page.contentType, c.contentType) << c.path;
    EXPECT_EQ(page.body.find("localhost"), std::string::npos) << c.path;
  }
  // The update answer is an update information older than any build.
  const UpdateInfo update = UpdateInfo::fromJson(
      parseJson(QByteArray::fromStdString(helpPageFor("/help/update/a").body)));
  EXPECT_EQ(update.build, 0);
}

TEST(HelpPagesTest, PagesAnswerOverHttpsWithTheBackendsCertificate) {
  const TestCertificates certificates = generateTestCertificates();
  HelpPageServer server;
  // Port 0 lets the system pick a free port, so the real number is known only after start and is
  // read back through port().
  ASSERT_TRUE(server.start(0, certificates));
  ASSERT_GT(server.port(), 0);

  QNetworkAccessManager network;
  // Turns an asynchronous request into a blocking call by running a local event loop until the
  // reply finishes. Without an HTTP answer the status attribute is empty and toInt gives 0, so a
  // failed handshake cannot pass for a 404.
  const auto get = [&](const QString& path) {
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server.port()).arg(path)));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities for the request, so the handshake succeeds only if the
    // server's certificate chains to the test's own CA.
    ssl.setCaCertificates(QSslCertificate::fromData(
        QByteArray::fromStdString(certificates.caCertificatePem), QSsl::Pem));
    request.setSslConfiguration(ssl);
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    // A quit sent before exec has no effect, so a reply that is already finished must skip the
    // loop or it would sit there until the 15 s timer.
    if (!reply->isFinished()) loop.exec();
    EXPECT_TRUE(reply->isFinished()) << path.toStdString();
    return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          reply->readAll());
  };
  const auto [supportStatus, supportBody] = get(QStringLiteral("/support"));
  EXPECT_EQ(supportStatus, 200);
  EXPECT_TRUE(supportBody.contains("Mervo support"));
  const auto [helpStatus, helpBody] = get(QStringLiteral("/help/remotePath/p/en_US/1_1"));
  EXPECT_EQ(helpStatus, 200);
  EXPECT_TRUE(helpBody.startsWith("# Mervo help"));
  EXPECT_EQ(get(QStringLiteral("/nothing")).first, 404);
  server.stop();
}

}  // namespace
}  // namespace mervo::backend
