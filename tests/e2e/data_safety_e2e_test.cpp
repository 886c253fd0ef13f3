// Data safety with client processes and the backend as a program: a send while the data folder
// is full (a small tmpfs under the client's support folder), a kill right after a read, kills
// during a restore and a coupling's take-over, and a setting put just before the end.
#include "e2e/client_processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace mervo::data_safety_e2e_test {
namespace {

using namespace std::chrono_literals;
using test::ClientProcess;

bool runTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit &&
         tool.exitCode() == 0;
}

class DataSafetyE2eTest : public test::ClientProcessesTest {
 protected:
  void TearDown() override {
    ClientProcessesTest::TearDown();
    for (const QString& mount : mounts)
      runTool(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
  }

  // Each client started and registered, and the first finds the second; their accounts.
  std::vector<QJsonObject> acquainted(const QStringList& names) {
    std::vector<QJsonObject> accounts;
    for (const QString& name : names) {
      ClientProcess& process = started(name);
      const QJsonObject answer = process.call("register");
      EXPECT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
      accounts.push_back(answer);
    }
    if (accounts.size() >= 2) {
      const QJsonObject found =
          client(names[0]).call("find", {{"accountId", accounts[1].value("accountId")}});
      EXPECT_TRUE(found.value("ok").toBool()) << QJsonDocument(found).toJson().toStdString();
    }
    return accounts;
  }
  // A and B acquainted and A's text sent to B; their accounts.
  std::vector<QJsonObject> afterAText(const char* text) {
    const auto accounts = acquainted({"a", "b"});
    const QJsonObject sent =
        client("a").call("send", {{"to", accounts.at(1).value("guid")}, {"text", text}});
    EXPECT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    return accounts;
  }
  // A's text sent to B and written into A's backup; C started with an account of its own. A's
  // and B's accounts.
  std::vector<QJsonObject> backupOfAAndCOfItsOwn() {
    const auto accounts = afterAText("in the backup");
    client("a").dumpUntil(
        [](const QJsonObject& dump) { return dump.value("outgoing").toArray().isEmpty(); });
    backupAtA = client("a").call("backup", {{"backupPassword", "backup pw"}});
    EXPECT_TRUE(backupAtA.value("ok").toBool()) << QJsonDocument(backupAtA).toJson().toStdString();
    ownOfC = started("c").call("register");
    EXPECT_TRUE(ownOfC.value("ok").toBool());
    return accounts;
  }
  // A's backup picked and restored into C; "exitAfter" and "replace" as the driver takes them.
  QJsonObject restoreIntoC(const char* exitAfter, bool replace = false) {
    const QString picked = root.filePath("picked.zip");
    QFile::remove(picked);
    EXPECT_TRUE(QFile::copy(backupAtA.value("path").toString(), picked));
    QJsonObject command{{"cmd", "restore"}, {"path", picked}, {"backupPassword", "backup pw"}};
    if (exitAfter) command.insert("exitAfter", exitAfter);
    if (replace) command.insert("replace", true);
    return client("c").call(command, 120s);
  }
  // C killed by the restore, started again: on its own account, the restore rolled back.
  void restartedOnItsOwn() {
    ClientProcess& c = client("c");
    ASSERT_TRUE(c.waitForExit(30s).has_value());
    ASSERT_TRUE(c.restart(backend));
    const QJsonObject status = c.call("status");
    EXPECT_EQ(status.value("guid").toString(), ownOfC.value("guid").toString())
        << QJsonDocument(status).toJson().toStdString();
    ASSERT_TRUE(c.logContains("did not finish - it is rolled back"));
  }
  // Started again on its store, until its start-up has come to `state`.
  bool startedInState(ClientProcess& process, const QString& state) {
    if (!process.start(backend)) return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
      const QJsonObject status = process.call("status");
      if (status.value("state").toString() == state) return true;
      QThread::msleep(100);
    }
    return false;
  }
  // A tmpfs of `megabytes` as the client's support folder (its stores, preferences and keys);
  // false where mounting is not allowed.
  bool mountSmallDisk(const QString& name, int megabytes) {
    const QString folder = root.filePath(name + QStringLiteral("/support"));
    QDir().mkpath(folder);
    if (!runTool(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=%1m").arg(megabytes), QStringLiteral("tmpfs"), folder})) {
      return false;
    }
    mounts << folder;
    return true;
  }
  // Fills the folder's file system up to the last byte with one file.
  static bool fill(const QString& folder) {
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block.
    QByteArray small(512, 'f');
    while (filler.write(small) > 0) {
    }
    filler.close();
    return true;
  }

  QStringList mounts;
  QJsonObject backupAtA;
  QJsonObject ownOfC;
};

// A's data folder is full: its send fails (nothing is stored, nothing answers as sent), the same
// fault is logged at most once a second, and once space is freed the text is stored and
// arrives at B exactly once.
TEST_F(DataSafetyE2eTest, ASendIntoAFullDataFolderArrivesOnceWhenSpaceIsBack) {
  if (!mountSmallDisk(QStringLiteral("a"), 24))
    GTEST_SKIP() << "mount -t tmpfs is not allowed here";
  const QJsonObject accountB = acquainted({"a", "b"}).at(1);
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = client("a");
  ClientProcess& b = client("b");
  const QString support = mounts.first();
  ASSERT_TRUE(fill(support));

  const QJsonObject sent =
      a.call("send", {{"to", accountB.value("guid")}, {"text", "kept while the disk is full"}});
  EXPECT_FALSE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
  QThread::sleep(4);  // the retries and the write-back meet the full disk meanwhile
  EXPECT_EQ(b.call("count").value("messages").toInt(), 0);

  ASSERT_TRUE(QFile::remove(QDir(support).filePath(QStringLiteral("filler"))));
  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) {
        return !test::messagesWithText(dump, "kept while the disk is full").isEmpty();
      },
      90s);
  EXPECT_EQ(test::messagesWithText(atB, "kept while the disk is full").size(), 1)
      << QJsonDocument(atB).toJson().toStdString();
  const QJsonObject atA = a.dumpUntil([](const QJsonObject& dump) {
    const auto mine = test::messagesWithText(dump, "kept while the disk is full");
    return mine.size() == 1 && dump.value("outgoing").toArray().isEmpty();
  });
  EXPECT_EQ(test::messagesWithText(atA, "kept while the disk is full").size(), 1)
      << QJsonDocument(atA).toJson().toStdString();
  EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty());
  // A second copy would reach B's mailbox before a later text of A's.
  ASSERT_TRUE(a.call("send", {{"to", accountB.value("guid")}, {"text", "after the full disk"}})
                  .value("ok")
                  .toBool());
  const QJsonObject fenced = b.dumpUntil([](const QJsonObject& dump) {
    return !test::messagesWithText(dump, "after the full disk").isEmpty();
  });
  EXPECT_EQ(test::messagesWithText(fenced, "kept while the disk is full").size(), 1)
      << QJsonDocument(fenced).toJson().toStdString();

  // No line about the full disk twice within one second (the time stamps' seconds).
  QFile log(QDir(root.filePath(QStringLiteral("a"))).filePath(QStringLiteral("client.log")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QSet<QByteArray> seen;
  int faults = 0;
  for (const QByteArray& line : log.readAll().split('\n')) {
    if (!line.contains("disk is full")) continue;
    ++faults;
    const QList<QByteArray> parts = line.split(' ');
    // "LEVEL: 2026-...T12:00:01.123: logger: message": the second and the message.
    const QByteArray second = parts.value(1).left(parts.value(1).lastIndexOf('.'));
    const QByteArray key = second + line.mid(line.indexOf(": ", line.indexOf(": ") + 2));
    EXPECT_FALSE(seen.contains(key)) << line.toStdString();
    seen.insert(key);
  }
  EXPECT_GT(faults, 0);
}

// B's data folder is full while A's text reaches it: B cannot store the answer, and fetches it
// again after a growing wait (a few fetches in 8 s, not hundreds a second); once space is freed
// the text is stored once.
TEST_F(DataSafetyE2eTest, AReceiverWithAFullDataFolderFetchesAgainAfterAGrowingWait) {
  if (!mountSmallDisk(QStringLiteral("b"), 24))
    GTEST_SKIP() << "mount -t tmpfs is not allowed here";
  const QJsonObject accountB = acquainted({"a", "b"}).at(1);
  ASSERT_FALSE(HasFailure());
  ClientProcess& b = client("b");
  const qsizetype fetchesBefore = b.logCount("MessageService: getNewMessages: (");
  ASSERT_TRUE(fill(mounts.first()));
  ASSERT_TRUE(client("a")
                  .call("send", {{"to", accountB.value("guid")}, {"text", "into a full folder"}})
                  .value("ok")
                  .toBool());
  QThread::sleep(8);  // the fetches meet the full disk meanwhile
  const qsizetype fetchesWhileFull =
      b.logCount("MessageService: getNewMessages: (") - fetchesBefore;
  EXPECT_LE(fetchesWhileFull, 8);
  EXPECT_GE(b.logCount("nothing of the answer was stored - next fetch in"), 1);

  ASSERT_TRUE(QFile::remove(QDir(mounts.first()).filePath(QStringLiteral("filler"))));
  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) {
        return !test::messagesWithText(dump, "into a full folder").isEmpty();
      },
      60s);
  EXPECT_EQ(test::messagesWithText(atB, "into a full folder").size(), 1)
      << QJsonDocument(atB).toJson().toStdString();
}

// B reads A's text and is killed a second later: after B's restart its store holds the read
// mark, and A learns of the read: the two agree.
TEST_F(DataSafetyE2eTest, AKillASecondAfterAReadLeavesTheReadMarkAndTheReceiptInAgreement) {
  afterAText("read, then killed");
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = client("a");
  ClientProcess& b = client("b");
  const QJsonObject arrived = b.dumpUntil([](const QJsonObject& dump) {
    return test::messagesWithText(dump, "read, then killed").size() == 1;
  });
  const QList<QJsonObject> atB = test::messagesWithText(arrived, "read, then killed");
  ASSERT_EQ(atB.size(), 1) << QJsonDocument(arrived).toJson().toStdString();
  const QJsonObject read = b.call("read", {{"guid", atB[0].value("guid")}});
  ASSERT_TRUE(read.value("ok").toBool());
  QThread::sleep(1);
  b.kill();

  // The store as the kill left it, before anything is sent again.
  ASSERT_TRUE(b.restart(backend));
  const QJsonObject afterKill = b.call("dump");
  const QList<QJsonObject> stored = test::messagesWithText(afterKill, "read, then killed");
  ASSERT_EQ(stored.size(), 1);
  EXPECT_FALSE(stored[0].value("readDate").isNull())
      << QJsonDocument(afterKill).toJson().toStdString();
  const QJsonObject atA = a.dumpUntil(
      [](const QJsonObject& dump) {
        const auto mine = test::messagesWithText(dump, "read, then killed");
        return mine.size() == 1 && !mine[0].value("readDate").isNull();
      },
      60s);
  EXPECT_FALSE(test::messagesWithText(atA, "read, then killed").value(0).value("readDate").isNull())
      << QJsonDocument(atA).toJson().toStdString();
}

// A's backup restored into C, which holds an account of its own, killed right after each of the
// restore's three steps: after each start C is back on its own account, and the restore runs
// again to its end, A's text included.
TEST_F(DataSafetyE2eTest, ARestoreKilledAtThreeMomentsIsUndoneAndRunsAgain) {
  const auto accounts = backupOfAAndCOfItsOwn();
  ASSERT_FALSE(HasFailure());
  ClientProcess& c = client("c");
  for (const char* step : {"restoreAccount", "prepareNewDevice", "restoreAttachments"}) {
    SCOPED_TRACE(step);
    restoreIntoC(step);
    restartedOnItsOwn();
    ASSERT_FALSE(HasFailure());
  }
  const QJsonObject restored = restoreIntoC(nullptr);
  ASSERT_TRUE(restored.value("ok").toBool()) << QJsonDocument(restored).toJson().toStdString();
  EXPECT_EQ(restored.value("guid").toString(), accounts[0].value("guid").toString());
  const QJsonObject dump = c.call("dump");
  EXPECT_EQ(test::messagesWithText(dump, "in the backup").size(), 1)
      << QJsonDocument(dump).toJson().toStdString();
}

// A's backup restored into C over A's account already there (from an earlier restore, with a
// text written on C since), killed right after each of the restore's three steps: after each
// start C is on its own account again and A's opens as it was, that text included; then the
// restore replaces it to its end.
TEST_F(DataSafetyE2eTest, ARestoreOverARegisteredAccountKilledAtThreeMomentsIsPutBack) {
  const auto accounts = backupOfAAndCOfItsOwn();
  ASSERT_FALSE(HasFailure());
  ClientProcess& c = client("c");
  const QString own = ownOfC.value("guid").toString();
  ASSERT_TRUE(restoreIntoC(nullptr).value("ok").toBool());
  const QString guidA = accounts[0].value("guid").toString();
  ASSERT_TRUE(c.call("send", {{"to", accounts[1].value("guid")}, {"text", "written on c"}})
                  .value("ok")
                  .toBool());
  c.dumpUntil([](const QJsonObject& dump) { return dump.value("outgoing").toArray().isEmpty(); });
  ASSERT_TRUE(c.call("switch", {{"guid", own}}).value("ok").toBool());

  for (const char* step : {"restoreAccount", "prepareNewDevice", "restoreAttachments"}) {
    SCOPED_TRACE(step);
    restoreIntoC(step, true);
    restartedOnItsOwn();
    ASSERT_FALSE(HasFailure());
    const QJsonObject opened = c.call("switch", {{"guid", guidA}});
    ASSERT_TRUE(opened.value("ok").toBool()) << QJsonDocument(opened).toJson().toStdString();
    const QJsonObject dump = c.call("dump");
    EXPECT_EQ(test::messagesWithText(dump, "written on c").size(), 1)
        << QJsonDocument(dump).toJson().toStdString();
    EXPECT_EQ(test::messagesWithText(dump, "in the backup").size(), 1);
    ASSERT_TRUE(c.call("switch", {{"guid", own}}).value("ok").toBool());
  }
  const QJsonObject restored = restoreIntoC(nullptr, true);
  ASSERT_TRUE(restored.value("ok").toBool()) << QJsonDocument(restored).toJson().toStdString();
  EXPECT_EQ(restored.value("guid").toString(), guidA);
  const QJsonObject dump = c.call("dump");
  EXPECT_EQ(test::messagesWithText(dump, "in the backup").size(), 1)
      << QJsonDocument(dump).toJson().toStdString();
  EXPECT_TRUE(test::messagesWithText(dump, "written on c").isEmpty());
}

// A new device N takes A's account over and is killed right after three of the take-over's
// jobs: after each start N holds no account at all, and the next coupling takes it over whole.
TEST_F(DataSafetyE2eTest, ATakeOverKilledAtThreeMomentsIsUndoneAndRunsAgain) {
  const auto accounts = afterAText("to take over");
  ASSERT_FALSE(HasFailure());
  ClientProcess& a = client("a");
  ClientProcess& n = started("n");
  const auto coupled = [&](int exitAfterJob) {
    const QJsonObject offer = a.call("offerCoupling");
    EXPECT_TRUE(offer.value("ok").toBool()) << QJsonDocument(offer).toJson().toStdString();
    const QJsonObject request = n.call(
        "requestCoupling", {{"accountId", offer.value("accountId")}, {"tan", offer.value("tan")}});
    EXPECT_TRUE(request.value("ok").toBool()) << QJsonDocument(request).toJson().toStdString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 &&
           !a.call("couplingState").value("events").toArray().contains(QJsonValue("fingerprint"))) {
      QThread::msleep(100);
    }
    EXPECT_TRUE(a.call("confirmCoupling").value("delivered").toBool());
    timer.restart();
    while (timer.elapsed() < 60000 &&
           n.call("couplingState").value("requestResponse").toString().isEmpty()) {
      QThread::msleep(100);
    }
    QJsonObject command{{"cmd", "takeOver"}};
    if (exitAfterJob >= 0) command.insert("exitAfterJob", exitAfterJob);
    return n.call(command, 120s);
  };
  // After the device's registration, the account's (the account is current), the contacts'.
  for (int job : {0, 1, 2}) {
    SCOPED_TRACE(job);
    coupled(job);
    ASSERT_TRUE(n.waitForExit(30s).has_value());
    ASSERT_TRUE(startedInState(n, "AppState.accountRequired"));
    EXPECT_TRUE(n.call("status").value("guid").isUndefined());
    if (job >= 1) {
      EXPECT_TRUE(n.logContains("did not finish - it is rolled back"));
    }
  }
  const QJsonObject taken = coupled(-1);
  ASSERT_TRUE(taken.value("ok").toBool()) << QJsonDocument(taken).toJson().toStdString();
  EXPECT_EQ(taken.value("guid").toString(), accounts[0].value("guid").toString());
  const QJsonObject dump = n.call("dump");
  EXPECT_FALSE(dump.value("chats").toArray().isEmpty())
      << QJsonDocument(dump).toJson().toStdString();
}

// A setting put as an open settings page puts it, then the quit or SIGTERM: it is there after
// the restart.
TEST_F(DataSafetyE2eTest, ASettingChangedOnAnOpenPageSurvivesTheQuitAndSigterm) {
  ClientProcess& a = started("a");
  ASSERT_TRUE(a.call("register").value("ok").toBool());
  for (const bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "SIGTERM" : "quit");
    const bool value = terminate;  // a change each round
    ASSERT_TRUE(a.call("setting", {{"key", "kShouldSendReadReceipts"}, {"value", value}})
                    .value("ok")
                    .toBool());
    if (terminate) {
      ASSERT_TRUE(a.terminate().has_value());
    } else {
      ASSERT_TRUE(a.quit());
    }
    ASSERT_TRUE(a.restart(backend));
    EXPECT_EQ(a.call("setting", {{"key", "kShouldSendReadReceipts"}}).value("value"),
              QJsonValue(value));
  }
}

}  // namespace
}  // namespace mervo::data_safety_e2e_test
