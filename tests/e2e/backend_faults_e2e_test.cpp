// Faults of the backend with two client processes: a restart from the snapshot in the middle of a
// queue, tokens that expire during a run of sends, a refused confirmation, and a scheduled
// message held until due.
#include "e2e/client_processes.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace mervo::backend_faults_e2e_test {
namespace {

using test::BackendProcess;
using test::ClientProcess;

class BackendFaultsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    if (qEnvironmentVariableIsSet("MERVO_E2E_KEEP")) root.setAutoRemove(false);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "---- a\n"
                << a.log() << "\n---- b\n"
                << b.log() << "\n---- backend\n"
                << backend.log() << "\n";
    }
    a.quit();
    b.quit();
    backend.stop();
  }

  // A and B registered, A knows B; B's GUID.
  QString pair(QStringList backendArguments) {
    arguments = backendArguments << QStringLiteral("--snapshot")
                                 << root.filePath("backend.snapshot");
    EXPECT_TRUE(backend.start(root.path(), 0, arguments)) << backend.log();
    EXPECT_TRUE(a.start(backend));
    EXPECT_TRUE(b.start(backend));
    const QJsonObject accountB = b.call("register");
    EXPECT_TRUE(a.call("register").value("ok").toBool());
    EXPECT_TRUE(a.call("find", {{"accountId", accountB.value("accountId")}}).value("ok").toBool());
    return accountB.value("guid").toString();
  }
  // Every text once at B, and A's queue empty with a send date on each.
  void expectDelivered(const QStringList& texts) {
    const auto all = [texts](const QJsonObject& dump) {
      for (const QString& text : texts) {
        if (test::messagesWithText(dump, text).size() != 1) return false;
      }
      return true;
    };
    const QJsonObject atB = b.dumpUntil(all, std::chrono::seconds(60));
    EXPECT_TRUE(all(atB)) << QJsonDocument(atB).toJson().toStdString();
    const QJsonObject atA = a.dumpUntil([&](const QJsonObject& dump) {
      if (!all(dump) || !dump.value("outgoing").toArray().isEmpty()) return false;
      for (const QString& text : texts) {
        if (test::messagesWithText(dump, text)[0].value("sendDate").isNull()) return false;
      }
      return true;
    });
    EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty())
        << QJsonDocument(atA).toJson().toStdString();
  }

  QTemporaryDir root;
  BackendProcess backend;
  QStringList arguments;
  ClientProcess a{root.filePath("a"), "pw a"};
  ClientProcess b{root.filePath("b"), "pw b"};
};

TEST_F(BackendFaultsE2eTest, TheBackendRestartsFromItsSnapshotInTheMiddleOfAQueue) {
  const QString guidB = pair({});
  ASSERT_FALSE(HasFailure());
  QStringList texts;
  for (int i = 0; i < 3; ++i) {
    texts << QStringLiteral("before the restart %1").arg(i);
    ASSERT_TRUE(a.call("send", {{"to", guidB}, {"text", texts.last()}}).value("ok").toBool());
  }
  const int port = backend.port();
  backend.stop();
  for (int i = 0; i < 3; ++i) {
    texts << QStringLiteral("while it is down %1").arg(i);
    ASSERT_TRUE(a.call("send", {{"to", guidB}, {"text", texts.last()}}).value("ok").toBool());
  }
  ASSERT_TRUE(backend.start(root.path(), port, arguments)) << backend.log();
  expectDelivered(texts);
}

TEST_F(BackendFaultsE2eTest, TokensExpiringDuringARunOfSendsGiveUpNoMessage) {
  const QString guidB = pair({QStringLiteral("--token-lifetime-s"), QStringLiteral("2"),
                              QStringLiteral("--token-grace-ms"), QStringLiteral("0")});
  ASSERT_FALSE(HasFailure());
  QStringList texts;
  for (int i = 0; i < 12; ++i) {
    texts << QStringLiteral("run %1").arg(i);
    ASSERT_TRUE(a.call("send", {{"to", guidB}, {"text", texts.last()}}).value("ok").toBool());
    QThread::msleep(400);
  }
  expectDelivered(texts);
}

// B stores the text but its confirmation is refused: the mail stays, comes again with the next
// poll, and B confirms it without storing it twice. A then gets its download receipt.
TEST_F(BackendFaultsE2eTest, AnUnconfirmedMessageIsRedeliveredAndNotDuplicated) {
  const QString guidB = pair({QStringLiteral("--control")});
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(backend.control("fail-once ConfirmMessageDownloaded UNAVAILABLE", "armed "),
            "armed /net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded");
  ASSERT_TRUE(a.call("send", {{"to", guidB}, {"text", "confirmed late"}}).value("ok").toBool());

  const QJsonObject atA = a.dumpUntil([](const QJsonObject& dump) {
    const auto mine = test::messagesWithText(dump, "confirmed late");
    return mine.size() == 1 && !mine[0].value("downloadDate").isNull();
  });
  const auto mine = test::messagesWithText(atA, "confirmed late");
  ASSERT_EQ(mine.size(), 1) << QJsonDocument(atA).toJson().toStdString();
  EXPECT_FALSE(mine[0].value("downloadDate").isNull());
  // The refusal was used, and by B's first confirmation of the text.
  EXPECT_EQ(backend.control("scripts-left ConfirmMessageDownloaded", "scripts-left "),
            "scripts-left 0");
  EXPECT_TRUE(b.logContains("flushConfirmDownloads: Sending failed err="));
  // The copy comes again, after the first is stored (then dropped) or while the first still waits
  // in the incoming queue (then taking its place there), and is confirmed again; the dump below
  // shows it stored once.
  EXPECT_GE(
      b.logCount("confirmMessageDownloaded: [" + mine[0].value("guid").toString().toUtf8() + "]"),
      2);

  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) { return dump.value("incoming").toArray().isEmpty(); });
  const auto received = test::messagesWithText(atB, "confirmed late");
  ASSERT_EQ(received.size(), 1) << QJsonDocument(atB).toJson().toStdString();
  EXPECT_EQ(received[0].value("guid").toString(), mine[0].value("guid").toString());
}

TEST_F(BackendFaultsE2eTest, AScheduledMessageArrivesWhenDueAndLosesItsShippingDate) {
  const QString guidB = pair({});
  ASSERT_FALSE(HasFailure());
  const qint64 due = QDateTime::currentMSecsSinceEpoch() + 6000;
  ASSERT_TRUE(
      a.call("send", {{"to", guidB}, {"text", "later"}, {"inSeconds", 6}}).value("ok").toBool());
  // Looked at from the send on: a text that came early is seen (and fails the time below) at
  // the first look after it came.
  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) { return !test::messagesWithText(dump, "later").isEmpty(); });
  ASSERT_EQ(test::messagesWithText(atB, "later").size(), 1);
  EXPECT_GE(QDateTime::currentMSecsSinceEpoch(), due - 1000);
  const QJsonObject atA = a.dumpUntil([](const QJsonObject& dump) {
    const auto mine = test::messagesWithText(dump, "later");
    return mine.size() == 1 && mine[0].value("shippingDate").isNull();
  });
  EXPECT_TRUE(test::messagesWithText(atA, "later")[0].value("shippingDate").isNull())
      << QJsonDocument(atA).toJson().toStdString();
}

}  // namespace
}  // namespace mervo::backend_faults_e2e_test
