// Delivery with client processes and the backend as a program: a backend restart on the
// standard timing profile, an account switched to, a kill right after a send to a contact just
// found, a receipt for an unknown message, a document downloaded by the setting, and faults
// placed exactly through the backend's control commands.
#include "e2e/client_processes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace mervo::delivery_e2e_test {
namespace {

using namespace std::chrono_literals;
using test::BackendProcess;
using test::ClientProcess;

class DeliveryE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    if (qEnvironmentVariableIsSet("MERVO_E2E_KEEP")) root.setAutoRemove(false);
    // Client control messages are relayed: a test may forge a receipt.
    arguments = {QStringLiteral("--control"), QStringLiteral("--relay-client-control"),
                 QStringLiteral("--snapshot"), root.filePath("backend.snapshot")};
    ASSERT_TRUE(backend.start(root.path(), 0, arguments)) << backend.log();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& [name, client] : clients) {
        std::cerr << "---- " << name << "\n" << client->log() << "\n";
      }
      std::cerr << "---- backend\n" << backend.log() << "\n";
    }
    for (auto& [name, client] : clients) client->quit();
    backend.stop();
  }

  ClientProcess& started(const QString& name, const QString& timing = QStringLiteral("test")) {
    auto& slot = clients[name.toStdString()];
    if (!slot) slot = std::make_unique<ClientProcess>(root.filePath(name), "pw " + name);
    slot->setTiming(timing);
    EXPECT_TRUE(slot->start(backend));
    return *slot;
  }
  // A and B started on the test profile and registered, and A found B; B's account.
  QJsonObject pairFound() {
    ClientProcess& a = started("a");
    ClientProcess& b = started("b");
    registered(a);
    const QJsonObject accountB = registered(b);
    find(a, accountB);
    return accountB;
  }
  // Waits until the backend has used the one-time answers armed for the procedure.
  void waitUntilScriptsUsed(const QByteArray& procedure) {
    QElapsedTimer timer;
    timer.start();
    QByteArray left;
    while (timer.elapsed() < 30'000 &&
           (left = backend.control("scripts-left " + procedure, "scripts-left ")) !=
               "scripts-left 0") {
      QThread::msleep(50);
    }
    EXPECT_EQ(left, "scripts-left 0")
        << "the armed answers of " << procedure.toStdString() << " were not used within 30 s";
  }
  static QJsonObject registered(ClientProcess& process) {
    const QJsonObject answer = process.call("register");
    EXPECT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
    return answer;
  }
  static void find(ClientProcess& finder, const QJsonObject& account) {
    const QJsonObject found = finder.call("find", {{"accountId", account.value("accountId")}});
    EXPECT_TRUE(found.value("ok").toBool()) << QJsonDocument(found).toJson().toStdString();
  }
  static void send(ClientProcess& sender, const QString& to, const QString& text) {
    const QJsonObject sent = sender.call("send", {{"to", to}, {"text", text}});
    EXPECT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
  }
  // Each text once in the receiver's store, in the order given (by the backend's send dates),
  // and nothing left in its incoming queue.
  static void expectOnceInOrder(ClientProcess& receiver, const QStringList& texts,
                                std::chrono::milliseconds bound = 60s, bool incomingEmpty = true) {
    const auto all = [texts, incomingEmpty](const QJsonObject& dump) {
      for (const QString& text : texts) {
        if (test::messagesWithText(dump, text).size() != 1) return false;
      }
      return !incomingEmpty || dump.value("incoming").toArray().isEmpty();
    };
    const QJsonObject dump = receiver.dumpUntil(all, bound);
    ASSERT_TRUE(all(dump)) << QJsonDocument(dump).toJson().toStdString();
    double previous = 0;
    for (const QString& text : texts) {
      const double date = test::messagesWithText(dump, text)[0].value("sendDate").toDouble();
      EXPECT_GE(date, previous) << text.toStdString();
      previous = date;
    }
  }

  QTemporaryDir root;
  BackendProcess backend;
  QStringList arguments;
  std::map<std::string, std::unique_ptr<ClientProcess>> clients;
};

// Three clients on the standard timing profile, their polls held by the backend, which is
// stopped with SIGTERM and started again from its snapshot: each client polls again within
// 10 s, and the texts sent before, during and after the restart arrive once each, in order.
TEST_F(DeliveryE2eTest, ThreeClientsFetchAgainWithinSecondsOfABackendRestart) {
  ClientProcess& a = started("a", "standard");
  ClientProcess& b = started("b", "standard");
  ClientProcess& c = started("c", "standard");
  const QJsonObject accountA = registered(a);
  const QJsonObject accountB = registered(b);
  const QJsonObject accountC = registered(c);
  ASSERT_FALSE(HasFailure());
  find(a, accountB);
  find(a, accountC);
  find(b, accountA);
  ASSERT_FALSE(HasFailure());
  const QString guidA = accountA.value("guid").toString();
  const QString guidB = accountB.value("guid").toString();
  const QString guidC = accountC.value("guid").toString();

  QStringList toB, toC, toA;
  const auto round = [&](const QString& when) {
    toB << "to B " + when;
    toC << "to C " + when;
    toA << "to A " + when;
    send(a, guidB, toB.last());
    send(a, guidC, toC.last());
    send(b, guidA, toA.last());
  };
  round("before");
  expectOnceInOrder(b, toB);
  expectOnceInOrder(c, toC);
  expectOnceInOrder(a, toA);
  ASSERT_FALSE(HasFailure());

  const int port = backend.port();
  backend.stop();
  round("while down");
  // The backend stays down until each client has seen it gone: on loaded cores a client busy
  // with the last answer could otherwise poll only after the restart and never miss it.
  const QByteArray unreachable = "_longPollMessages: Backend unreachable - restart in ";
  const auto allNoticed = [&] {
    return a.logContains(unreachable) && b.logContains(unreachable) && c.logContains(unreachable);
  };
  QElapsedTimer down;
  down.start();
  while (down.elapsed() < 20'000 && !allNoticed()) QThread::msleep(50);
  ASSERT_TRUE(backend.start(root.path(), port, arguments)) << backend.log();
  QElapsedTimer sinceRestart;
  sinceRestart.start();
  QByteArray pollers;
  while (sinceRestart.elapsed() < 10'000) {
    pollers = backend.control("pollers", "pollers ");
    if (pollers == "pollers 3") break;
    QThread::msleep(100);
  }
  EXPECT_EQ(pollers, "pollers 3") << "after " << sinceRestart.elapsed() << " ms";
  round("after");
  // Sends waiting for the backend go as soon as it is back, not after a heartbeat.
  expectOnceInOrder(b, toB, 20s, false);
  expectOnceInOrder(c, toC, 20s, false);
  expectOnceInOrder(a, toA, 20s, false);
  // A receipt that overtook its message's rename on the sender is deferred, and a pass that
  // handled messages leaves it to the next pass, which may be the next poll's answer.
  expectOnceInOrder(b, toB);
  expectOnceInOrder(c, toC);
  expectOnceInOrder(a, toA);
  for (ClientProcess* client : {&a, &b, &c}) EXPECT_TRUE(client->logContains(unreachable));
}

// B (standard timing: a heartbeat every 330 s) switches between its two accounts: the account
// switched to polls at once, and after quick switches back and forth exactly one poll runs, for
// the current account.
TEST_F(DeliveryE2eTest, AnAccountSwitchedToPollsAtOnceAndOnlyOnce) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b", "standard");
  registered(a);
  const QJsonObject first = registered(b);
  const QJsonObject second = registered(b);
  ASSERT_FALSE(HasFailure());
  find(a, first);
  find(a, second);
  const QString guid1 = first.value("guid").toString();
  const QString guid2 = second.value("guid").toString();
  const auto held = [&](const QString& account) {
    return backend.control("held-polls " + account.toUtf8(), "held-polls ");
  };
  const auto switchTo = [&](const QString& guid) {
    const QJsonObject switched = b.call("switch", {{"guid", guid}});
    EXPECT_TRUE(switched.value("ok").toBool()) << QJsonDocument(switched).toJson().toStdString();
  };

  switchTo(guid1);
  send(a, guid1, "after the switch");
  QElapsedTimer timer;
  timer.start();
  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) {
        return !test::messagesWithText(dump, "after the switch").isEmpty();
      },
      10s);
  EXPECT_EQ(test::messagesWithText(atB, "after the switch").size(), 1)
      << "after " << timer.elapsed() << " ms";

  for (const QString& guid : {guid2, guid1, guid2, guid1}) switchTo(guid);
  ASSERT_FALSE(HasFailure());
  timer.restart();
  while (timer.elapsed() < 10'000 && held(guid1) != "held-polls 1") QThread::msleep(50);
  EXPECT_EQ(held(guid1), "held-polls 1");
  // Watched for a while: a second loop would hold a second poll.
  timer.restart();
  while (timer.elapsed() < 1'000) {
    ASSERT_EQ(held(guid1), "held-polls 1");
    ASSERT_EQ(held(guid2), "held-polls 0");
    QThread::msleep(100);
  }
  send(a, guid1, "after the quick switches");
  const QJsonObject last = b.dumpUntil(
      [](const QJsonObject& dump) {
        return !test::messagesWithText(dump, "after the quick switches").isEmpty();
      },
      10s);
  EXPECT_EQ(test::messagesWithText(last, "after the quick switches").size(), 1);
}

// A finds B and sends to B at once, and is killed before the write-back could run: after the
// restart the contact is there and the text goes out, once.
TEST_F(DeliveryE2eTest, AKillRightAfterFindAndSendLosesNeitherTheContactNorTheText) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  registered(a);
  const QJsonObject accountB = registered(b);
  ASSERT_FALSE(HasFailure());
  const QJsonObject found =
      a.call("find", {{"accountId", accountB.value("accountId")}, {"waitForWriteBack", false}});
  ASSERT_TRUE(found.value("ok").toBool()) << QJsonDocument(found).toJson().toStdString();
  // The backend refuses the send until A has been killed: the text can only go after the restart.
  ASSERT_EQ(backend.control("fail-always SendMessage UNAVAILABLE", "armed "),
            "armed /net.mervo.pb.ChatMessageService/SendMessage");
  send(a, accountB.value("guid").toString(), "sent to a contact just found");
  a.kill();
  ASSERT_EQ(backend.control("clear SendMessage", "cleared "),
            "cleared /net.mervo.pb.ChatMessageService/SendMessage");
  ASSERT_TRUE(a.restart(backend));
  expectOnceInOrder(b, {"sent to a contact just found"});
  const QJsonObject atA = a.dumpUntil([](const QJsonObject& dump) {
    const auto mine = test::messagesWithText(dump, "sent to a contact just found");
    return mine.size() == 1 && !mine[0].value("sendDate").isNull() &&
           dump.value("outgoing").toArray().isEmpty();
  });
  EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty())
      << QJsonDocument(atA).toJson().toStdString();
  EXPECT_FALSE(a.logContains("processOutgoingMessages: Too many tries"));
}

// A read receipt for a message B never stored is deferred, tried again in later passes, and
// dropped with a log line once its tries are used up.
TEST_F(DeliveryE2eTest, AReceiptForAnUnknownMessageEndsAfterItsTries) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  const QJsonObject accountA = registered(a);
  const QJsonObject accountB = registered(b);
  ASSERT_FALSE(HasFailure());
  find(a, accountB);
  find(b, accountA);  // a stranger's receipt for an unknown message is not kept at all
  const QString guidB = accountB.value("guid").toString();
  const QString unknown = QStringLiteral("100:{0badc0de-0000-4000-8000-000000000001}");
  const QJsonObject forged =
      a.call("forge", {{"to", guidB}, {"control", "messageRead"}, {"message", unknown}});
  ASSERT_EQ(forged.value("status").toString(), "RESPONSE_STATUS_OK")
      << QJsonDocument(forged).toJson().toStdString();
  const QByteArray dropped = " dropped after 11 failed retries!";
  // Deferred controls are tried in passes without new messages: each resume runs one.
  const QByteArray deferred = "_deferBatchControlMessage: ";
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60'000 && !b.logContains(deferred)) QThread::msleep(50);
  for (int i = 0; i < 30 && !b.logContains(dropped); ++i) {
    ASSERT_TRUE(b.call("resume").value("ok").toBool());
    QThread::msleep(100);
  }
  EXPECT_TRUE(b.logContains("_processMessageRead: No such message " + unknown.toUtf8()));
  EXPECT_TRUE(b.logContains(dropped));
  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) { return dump.value("incoming").toArray().isEmpty(); });
  EXPECT_TRUE(atB.value("incoming").toArray().isEmpty())
      << QJsonDocument(atB).toJson().toStdString();
}

// SendMessage takes effect but the connection is cut before A sees the answer; A is killed
// while the backend refuses its repeats, and after the restart its repeat is recognised by the
// backend's record of the GUID: B holds the text once, A's copy takes the server GUID.
TEST_F(DeliveryE2eTest, ASendCutAfterItTookEffectArrivesOnceAfterARestart) {
  const QJsonObject accountB = pairFound();
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = *clients["a"];
  ClientProcess& b = *clients["b"];
  ASSERT_EQ(backend.control("cut-once SendMessage", "armed "),
            "armed /net.mervo.pb.ChatMessageService/SendMessage");
  ASSERT_EQ(backend.control("fail-always SendMessage UNAVAILABLE", "armed "),
            "armed /net.mervo.pb.ChatMessageService/SendMessage");
  send(a, accountB.value("guid").toString(), "cut after it took effect");
  waitUntilScriptsUsed("SendMessage");
  a.kill();
  ASSERT_EQ(backend.control("clear SendMessage", "cleared "),
            "cleared /net.mervo.pb.ChatMessageService/SendMessage");
  const auto once = [](const QJsonObject& dump) {
    return test::messagesWithText(dump, "cut after it took effect").size() == 1;
  };
  QJsonObject atB = b.dumpUntil(once);
  ASSERT_TRUE(once(atB)) << QJsonDocument(atB).toJson().toStdString();
  const QString serverGuid =
      test::messagesWithText(atB, "cut after it took effect")[0].value("guid").toString();

  ASSERT_TRUE(a.restart(backend));
  const QJsonObject atA = a.dumpUntil([&](const QJsonObject& dump) {
    return !test::messageWithGuid(dump, serverGuid).value("sendDate").isNull() &&
           dump.value("outgoing").toArray().isEmpty();
  });
  EXPECT_FALSE(test::messageWithGuid(atA, serverGuid).value("sendDate").isNull())
      << QJsonDocument(atA).toJson().toStdString();
  EXPECT_EQ(test::messagesWithText(atA, "cut after it took effect").size(), 1);
  atB = b.dumpUntil(
      [](const QJsonObject& dump) { return dump.value("incoming").toArray().isEmpty(); });
  EXPECT_EQ(test::messagesWithText(atB, "cut after it took effect").size(), 1)
      << QJsonDocument(atB).toJson().toStdString();
}

// B's confirmation of a text is held by the backend: B has stored the text and is killed before
// it could confirm. After the restart the text comes again, and B holds it once.
TEST_F(DeliveryE2eTest, AKillBeforeTheConfirmationGivesOneCopyAfterTheRedelivery) {
  const QJsonObject accountB = pairFound();
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = *clients["a"];
  ClientProcess& b = *clients["b"];
  ASSERT_EQ(backend.control("hold-once ConfirmMessageDownloaded", "armed "),
            "armed /net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded");
  send(a, accountB.value("guid").toString(), "stored, not confirmed");
  waitUntilScriptsUsed("ConfirmMessageDownloaded");
  ASSERT_TRUE(b.logContains("confirmMessageDownloaded: ["));
  b.kill();
  ASSERT_TRUE(b.restart(backend));
  expectOnceInOrder(b, {"stored, not confirmed"});
  // The redelivery was confirmed: A learns of the download.
  const QJsonObject atA = a.dumpUntil([](const QJsonObject& dump) {
    const auto mine = test::messagesWithText(dump, "stored, not confirmed");
    return mine.size() == 1 && !mine[0].value("downloadDate").isNull();
  });
  EXPECT_FALSE(
      test::messagesWithText(atA, "stored, not confirmed").value(0).value("downloadDate").isNull())
      << QJsonDocument(atA).toJson().toStdString();
}

// Every access token expires at a moment the test chooses, between two sends of a run: each
// text still arrives once, in order.
TEST_F(DeliveryE2eTest, TokensExpiredBetweenTwoSendsLoseAndDuplicateNothing) {
  const QJsonObject accountB = pairFound();
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = *clients["a"];
  ClientProcess& b = *clients["b"];
  const QString guidB = accountB.value("guid").toString();
  QStringList texts;
  for (int i = 0; i < 4; ++i) {
    texts << QStringLiteral("run %1").arg(i);
    send(a, guidB, texts.last());
    if (i % 2 == 1) {
      // Expired only once the sends so far are through: a second expiry inside the one refresh
      // and retry of a send is not what a client meets, and gives that send up.
      expectOnceInOrder(b, texts);
      ASSERT_TRUE(backend.control("expire-tokens", "expired ").startsWith("expired "));
    }
  }
  expectOnceInOrder(b, texts);
  EXPECT_TRUE(a.logContains("UNAUTHENTICATED - refreshing the token once") ||
              b.logContains("UNAUTHENTICATED - refreshing the token once"));
}

// A received 2 MB PDF follows B's documents setting: not downloaded under "never", downloaded
// on its own under "always". The second file, sent later, is downloaded in full before the first
// is looked at, so a download of the first would have happened by then.
TEST_F(DeliveryE2eTest, AReceivedPdfFollowsTheDocumentsSetting) {
  const QJsonObject accountB = pairFound();
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = *clients["a"];
  ClientProcess& b = *clients["b"];
  const QString guidB = accountB.value("guid").toString();
  QByteArray bytes("%PDF-1.4\n");
  bytes += QByteArray(2 * 1000 * 1000 - bytes.size(), 'x');
  for (const char* name : {"held.pdf", "fetched.pdf"}) {
    QFile file(root.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  const auto attachmentNamed = [](const QJsonObject& dump, const QString& name) {
    for (const QJsonValue& value : dump.value("messages").toArray()) {
      const QJsonObject attachment = value.toObject().value("attachment").toObject();
      if (attachment.value("name").toString() == name) return attachment;
    }
    return QJsonObject();
  };

  ASSERT_TRUE(b.call("autoDownload", {{"documents", "never"}}).value("ok").toBool());
  ASSERT_TRUE(
      a.call("attach", {{"to", guidB}, {"path", root.filePath("held.pdf")}}).value("ok").toBool());
  QJsonObject atB = b.dumpUntil(
      [&](const QJsonObject& dump) { return !attachmentNamed(dump, "held.pdf").isEmpty(); }, 90s);
  ASSERT_FALSE(attachmentNamed(atB, "held.pdf").isEmpty())
      << QJsonDocument(atB).toJson().toStdString();
  // The message is stored before its download is decided: the setting changes only after that.
  const QByteArray heldDecision =
      "shouldDownloadAttachment: Cannot auto-download " +
      attachmentNamed(atB, "held.pdf").value("guid").toString().toUtf8();
  QElapsedTimer deciding;
  deciding.start();
  while (!b.logContains(heldDecision) && deciding.elapsed() < 30000) QThread::msleep(50);
  ASSERT_TRUE(b.logContains(heldDecision)) << b.log();

  ASSERT_TRUE(b.call("autoDownload", {{"documents", "always"}}).value("ok").toBool());
  ASSERT_TRUE(a.call("attach", {{"to", guidB}, {"path", root.filePath("fetched.pdf")}})
                  .value("ok")
                  .toBool());
  atB = b.dumpUntil(
      [&](const QJsonObject& dump) {
        // The file is in place a moment before its message says so.
        const QJsonObject attachment = attachmentNamed(dump, "fetched.pdf");
        return attachment.value("downloaded").toBool() &&
               !attachment.value("sha256").toString().isEmpty();
      },
      90s);
  const QJsonObject fetched = attachmentNamed(atB, "fetched.pdf");
  EXPECT_TRUE(fetched.value("downloaded").toBool()) << QJsonDocument(atB).toJson().toStdString();
  EXPECT_EQ(fetched.value("size").toDouble(), double(bytes.size()));
  const QJsonObject held = attachmentNamed(atB, "held.pdf");
  EXPECT_FALSE(held.value("downloaded").toBool()) << QJsonDocument(atB).toJson().toStdString();
  EXPECT_TRUE(held.value("sha256").toString().isEmpty());
}

}  // namespace
}  // namespace mervo::delivery_e2e_test
