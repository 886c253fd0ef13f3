// Two client processes and the backend as a process: registration, finding each other, a text
// from A to B with its receipts, the way a user sees them in the stores of both.
#include "e2e/client_processes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace mervo::two_clients_e2e_test {
namespace {

using namespace std::chrono_literals;
using test::BackendProcess;
using test::ClientProcess;

class TwoClientsE2eTest : public test::ClientProcessesTest {
 protected:
  // Registers the client's account; its GUID and account ID.
  static QJsonObject registered(ClientProcess& process) {
    const QJsonObject answer = process.call("register");
    EXPECT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
    return answer;
  }

  // B and A registered, and A found B; B's GUID.
  static QString registeredAndFound(ClientProcess& a, ClientProcess& b) {
    const QJsonObject accountB = registered(b);
    registered(a);
    const QJsonObject found = a.call("find", {{"accountId", accountB.value("accountId")}});
    EXPECT_TRUE(found.value("ok").toBool()) << QJsonDocument(found).toJson().toStdString();
    return accountB.value("guid").toString();
  }

  // A file of random bytes in the test's directory; its SHA-256, hex.
  QString writeFile(const QString& name, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    QFile file(root.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), size);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }
  static QList<QJsonObject> messagesWithAttachment(const QJsonObject& dump) {
    QList<QJsonObject> found;
    for (const QJsonValue& value : dump.value("messages").toArray()) {
      if (value.toObject().value("attachment").isObject()) found << value.toObject();
    }
    return found;
  }

  // The reader marks the message read; the sender's copy then gets a read date of its own time.
  static void expectReadDateAfterRead(ClientProcess& reader, ClientProcess& sender,
                                      const QString& guid) {
    const qint64 readAt = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(reader.call("read", {{"guid", guid}}).value("ok").toBool());
    const QJsonObject dump = sender.dumpUntil([&](const QJsonObject& store) {
      return !test::messageWithGuid(store, guid).value("readDate").isNull();
    });
    const QJsonObject mine = test::messageWithGuid(dump, guid);
    ASSERT_FALSE(mine.value("readDate").isNull()) << QJsonDocument(dump).toJson().toStdString();
    EXPECT_GE(mine.value("readDate").toDouble(), double(readAt));
  }
};

TEST_F(TwoClientsE2eTest, ATextArrivesUnderTheServerGuidAndItsReceiptsReturn) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  const QJsonObject accountA = registered(a);
  const QJsonObject accountB = registered(b);
  ASSERT_FALSE(HasFailure());
  const QString guidA = accountA.value("guid").toString();
  const QString guidB = accountB.value("guid").toString();
  EXPECT_EQ(accountB.value("accountId").toString().size(), 8);

  const QJsonObject found = a.call("find", {{"accountId", accountB.value("accountId")}});
  ASSERT_TRUE(found.value("ok").toBool()) << QJsonDocument(found).toJson().toStdString();
  EXPECT_EQ(found.value("guid").toString(), guidB);

  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const QJsonObject sent = a.call("send", {{"to", guidB}, {"text", "hello from A"}});
  ASSERT_TRUE(sent.value("ok").toBool());
  const QString localGuid = sent.value("guid").toString();

  // B stores the decrypted text under the server's GUID, of the same kind as A's.
  const QJsonObject atB = b.dumpUntil([](const QJsonObject& dump) {
    return !test::messagesWithText(dump, "hello from A").isEmpty();
  });
  const auto received = test::messagesWithText(atB, "hello from A");
  ASSERT_EQ(received.size(), 1) << QJsonDocument(atB).toJson().toStdString();
  const QString serverGuid = received[0].value("guid").toString();
  EXPECT_NE(serverGuid, localGuid);
  EXPECT_TRUE(serverGuid.startsWith("100:{"));
  EXPECT_EQ(received[0].value("sender").toString(), guidA);
  EXPECT_EQ(received[0].value("chat").toString(), guidA);

  // A's copy took that GUID and a send date; B's download receipt gives it A's download date.
  const QJsonObject atA = a.dumpUntil([&](const QJsonObject& dump) {
    return !test::messageWithGuid(dump, serverGuid).value("downloadDate").isNull();
  });
  const QJsonObject mine = test::messageWithGuid(atA, serverGuid);
  ASSERT_FALSE(mine.isEmpty()) << QJsonDocument(atA).toJson().toStdString();
  EXPECT_TRUE(test::messageWithGuid(atA, localGuid).isEmpty());
  EXPECT_GE(mine.value("sendDate").toDouble(), double(before));
  EXPECT_GE(mine.value("downloadDate").toDouble(), mine.value("sendDate").toDouble());
  EXPECT_TRUE(mine.value("readDate").isNull());
  EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty());

  // After B reads it, A records its own read date.
  expectReadDateAfterRead(b, a, serverGuid);
}

// SIGKILL right after a send was queued, and right after a message was received: after the
// restart each text is in both stores once.
TEST_F(TwoClientsE2eTest, KilledClientsLoseNothingAndDuplicateNothing) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  const QString guidB = registeredAndFound(a, b);
  ASSERT_FALSE(HasFailure());

  ASSERT_TRUE(a.call("send", {{"to", guidB}, {"text", "queued then killed"}}).value("ok").toBool());
  a.kill();
  ASSERT_TRUE(a.restart(backend));
  const auto once = [](const char* text) {
    return [text](const QJsonObject& dump) {
      return test::messagesWithText(dump, text).size() == 1 &&
             dump.value("outgoing").toArray().isEmpty() &&
             dump.value("incoming").toArray().isEmpty();
    };
  };
  QJsonObject atB = b.dumpUntil(once("queued then killed"));
  EXPECT_EQ(test::messagesWithText(atB, "queued then killed").size(), 1)
      << QJsonDocument(atB).toJson().toStdString();

  // B dies as soon as it holds the next text, confirmed or not.
  ASSERT_TRUE(
      a.call("send", {{"to", guidB}, {"text", "received then killed"}}).value("ok").toBool());
  b.dumpUntil([](const QJsonObject& dump) {
    return !test::messagesWithText(dump, "received then killed").isEmpty();
  });
  b.kill();
  ASSERT_TRUE(b.restart(backend));
  atB = b.dumpUntil(once("received then killed"));
  EXPECT_EQ(test::messagesWithText(atB, "received then killed").size(), 1)
      << QJsonDocument(atB).toJson().toStdString();
  EXPECT_EQ(test::messagesWithText(atB, "queued then killed").size(), 1);

  const QJsonObject atA = a.dumpUntil([](const QJsonObject& dump) {
    for (const char* text : {"queued then killed", "received then killed"}) {
      const auto mine = test::messagesWithText(dump, text);
      if (mine.size() != 1 || mine[0].value("sendDate").isNull()) return false;
    }
    return dump.value("outgoing").toArray().isEmpty();
  });
  EXPECT_EQ(test::messagesWithText(atA, "queued then killed").size(), 1)
      << QJsonDocument(atA).toJson().toStdString();
  EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty());
}

// B stars a received text and is ended by SIGTERM at once, long before the cache's write-back:
// the star is written on the way out and is there after the restart.
TEST_F(TwoClientsE2eTest, AChangeMadeJustBeforeSigtermSurvivesTheRestart) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  const QString guidB = registeredAndFound(a, b);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(a.call("send", {{"to", guidB}, {"text", "star me"}}).value("ok").toBool());
  const QJsonObject atB = b.dumpUntil(
      [](const QJsonObject& dump) { return !test::messagesWithText(dump, "star me").isEmpty(); });
  const auto received = test::messagesWithText(atB, "star me");
  ASSERT_EQ(received.size(), 1) << QJsonDocument(atB).toJson().toStdString();
  const QString guid = received[0].value("guid").toString();
  EXPECT_FALSE(received[0].value("starred").toBool());

  ASSERT_TRUE(b.call("star", {{"guid", guid}}).value("ok").toBool());
  EXPECT_EQ(b.terminate(), std::optional<int>(0));
  ASSERT_TRUE(b.restart(backend));
  const QJsonObject after = b.call("dump");
  EXPECT_TRUE(test::messageWithGuid(after, guid).value("starred").toBool())
      << QJsonDocument(after).toJson().toStdString();
}

// A dies after SendMessage answered OK, before it renamed its copy: after the restart the record
// goes out again, the backend answers the same server GUID and delivers nothing again.
TEST_F(TwoClientsE2eTest, AKillBetweenTheSendAndTheRenameSendsAgainUnderTheSameGuid) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  const QString guidB = registeredAndFound(a, b);
  ASSERT_FALSE(HasFailure());

  // The answer may not come: the send can run before the command answers.
  a.call("send", {{"to", guidB}, {"text", "answered then killed"}, {"exitBeforeRename", true}});
  ASSERT_EQ(a.waitForExit(std::chrono::seconds(30)), std::optional<int>(9));
  const auto once = [](const QJsonObject& dump) {
    return test::messagesWithText(dump, "answered then killed").size() == 1;
  };
  QJsonObject atB = b.dumpUntil(once);
  ASSERT_TRUE(once(atB)) << QJsonDocument(atB).toJson().toStdString();
  const QString serverGuid =
      test::messagesWithText(atB, "answered then killed")[0].value("guid").toString();

  ASSERT_TRUE(a.restart(backend));
  const QJsonObject atA = a.dumpUntil([&](const QJsonObject& dump) {
    return !test::messageWithGuid(dump, serverGuid).value("sendDate").isNull() &&
           dump.value("outgoing").toArray().isEmpty();
  });
  ASSERT_FALSE(test::messageWithGuid(atA, serverGuid).value("sendDate").isNull())
      << QJsonDocument(atA).toJson().toStdString();
  EXPECT_EQ(test::messagesWithText(atA, "answered then killed").size(), 1);
  EXPECT_TRUE(a.logContains("exit before the rename of "));

  // The repeat was answered (A's queue is empty) before this dump, so a second copy would be
  // in B's mailbox by now; B's download receipt still reaches A.
  atB = b.dumpUntil(
      [](const QJsonObject& dump) { return dump.value("incoming").toArray().isEmpty(); });
  EXPECT_EQ(test::messagesWithText(atB, "answered then killed").size(), 1)
      << QJsonDocument(atB).toJson().toStdString();
  // A receipt that came before the rename was deferred and waits for a pass without new
  // messages: a resume runs one now instead of the next poll's answer, a hold later.
  ASSERT_TRUE(a.call("resume").value("ok").toBool());
  const QJsonObject receipt = a.dumpUntil([&](const QJsonObject& dump) {
    return !test::messageWithGuid(dump, serverGuid).value("downloadDate").isNull();
  });
  EXPECT_FALSE(test::messageWithGuid(receipt, serverGuid).value("downloadDate").isNull());
}

// B holds two accounts and switches while its poll for one of them is held: each message ends in
// the store of its own account only.
TEST_F(TwoClientsE2eTest, AnAccountSwitchWithAHeldPollKeepsEachAccountsMessages) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  registered(a);
  const QJsonObject first = registered(b);
  const QJsonObject second = registered(b);  // now current, its poll held
  ASSERT_FALSE(HasFailure());
  const QString guid1 = first.value("guid").toString();
  const QString guid2 = second.value("guid").toString();
  ASSERT_NE(guid1, guid2);
  for (const QJsonObject& account : {first, second}) {
    ASSERT_TRUE(a.call("find", {{"accountId", account.value("accountId")}}).value("ok").toBool());
  }
  ASSERT_TRUE(a.call("send", {{"to", guid2}, {"text", "for the second"}}).value("ok").toBool());
  QJsonObject atB = b.dumpUntil([](const QJsonObject& dump) {
    return !test::messagesWithText(dump, "for the second").isEmpty();
  });
  ASSERT_EQ(atB.value("guid").toString(), guid2);
  ASSERT_EQ(test::messagesWithText(atB, "for the second").size(), 1);

  // The poll of the second account is held again; the first account's text arrives meanwhile.
  ASSERT_TRUE(a.call("send", {{"to", guid1}, {"text", "for the first"}}).value("ok").toBool());
  const QJsonObject switched = b.call("switch", {{"guid", guid1}});
  ASSERT_TRUE(switched.value("ok").toBool()) << QJsonDocument(switched).toJson().toStdString();
  atB = b.dumpUntil([](const QJsonObject& dump) {
    return !test::messagesWithText(dump, "for the first").isEmpty();
  });
  EXPECT_EQ(atB.value("guid").toString(), guid1);
  EXPECT_EQ(test::messagesWithText(atB, "for the first").size(), 1);
  EXPECT_TRUE(test::messagesWithText(atB, "for the second").isEmpty());

  ASSERT_TRUE(b.call("switch", {{"guid", guid2}}).value("ok").toBool());
  atB = b.call("dump");
  EXPECT_EQ(atB.value("guid").toString(), guid2);
  EXPECT_EQ(test::messagesWithText(atB, "for the second").size(), 1);
  EXPECT_TRUE(test::messagesWithText(atB, "for the first").isEmpty());
}

// A group of three: A finds B and C and creates the group, both accept, and each member's text
// reaches the other two.
TEST_F(TwoClientsE2eTest, AGroupOfThreeCarriesEachMembersTextToTheOtherTwo) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  ClientProcess& c = started("c");
  const QJsonObject accountA = registered(a);
  const QJsonObject accountB = registered(b);
  const QJsonObject accountC = registered(c);
  ASSERT_FALSE(HasFailure());
  QJsonArray members;
  for (const QJsonObject& account : {accountB, accountC}) {
    ASSERT_TRUE(a.call("find", {{"accountId", account.value("accountId")}}).value("ok").toBool());
    members.append(account.value("guid"));
  }
  const QJsonObject created = a.call("group", {{"name", "Three"}, {"members", members}});
  ASSERT_TRUE(created.value("ok").toBool()) << QJsonDocument(created).toJson().toStdString();
  const QString group = created.value("guid").toString();

  const auto hasChat = [group](const QJsonObject& dump) {
    for (const QJsonValue& chat : dump.value("chats").toArray()) {
      if (chat.toObject().value("guid").toString() == group) return true;
    }
    return false;
  };
  for (ClientProcess* invitee : {&b, &c}) {
    const QJsonObject dump = invitee->dumpUntil(hasChat);
    ASSERT_TRUE(hasChat(dump)) << QJsonDocument(dump).toJson().toStdString();
    const QJsonObject accepted = invitee->call("accept", {{"guid", group}});
    ASSERT_TRUE(accepted.value("ok").toBool()) << QJsonDocument(accepted).toJson().toStdString();
  }
  // A text goes to the members its sender knows of: each waits until it knows of both joins.
  const auto allJoined = [&](const QJsonObject& dump) {
    for (const QJsonValue& chat : dump.value("chats").toArray()) {
      if (chat.toObject().value("guid").toString() != group) continue;
      const QJsonArray joined = chat.toObject().value("members").toArray();
      return joined.contains(accountA.value("guid")) && joined.contains(accountB.value("guid")) &&
             joined.contains(accountC.value("guid"));
    }
    return false;
  };
  for (ClientProcess* member : {&a, &b, &c}) {
    const QJsonObject dump = member->dumpUntil(allJoined);
    ASSERT_TRUE(allJoined(dump)) << QJsonDocument(dump).toJson().toStdString();
  }

  const std::pair<ClientProcess*, const char*> senders[] = {
      {&a, "from A to the group"}, {&b, "from B to the group"}, {&c, "from C to the group"}};
  for (const auto& [sender, text] : senders) {
    const QJsonObject sent = sender->call("send", {{"to", group}, {"text", text}});
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
  }
  for (const auto& [sender, unused] : senders) {
    const QJsonObject dump = sender->dumpUntil([](const QJsonObject& store) {
      for (const char* text :
           {"from A to the group", "from B to the group", "from C to the group"}) {
        const auto found = test::messagesWithText(store, text);
        if (found.size() != 1 || !found[0].value("guid").toString().startsWith("101:{")) {
          return false;
        }
      }
      return true;
    });
    for (const char* text : {"from A to the group", "from B to the group", "from C to the group"}) {
      const auto found = test::messagesWithText(dump, text);
      ASSERT_EQ(found.size(), 1) << text << QJsonDocument(dump).toJson().toStdString();
      EXPECT_EQ(found[0].value("chat").toString(), group);
    }
  }
}

// A file from A to B: B downloads it on its own over the wired network and stores exactly its
// bytes; A's copy takes the server GUID, a send date and B's receipts. A video sits on the
// mebibyte boundary; a document, under the documents setting, spans several upload and download
// chunks.
struct SentFile {
  int size;
  const char* name;
};
void PrintTo(const SentFile& file, std::ostream* out) {
  *out << file.name << " of " << file.size << " bytes";
}

class AttachmentE2eTest : public TwoClientsE2eTest,
                          public ::testing::WithParamInterface<SentFile> {};

TEST_P(AttachmentE2eTest, AFileArrivesWithItsBytesAndItsReceiptsReturn) {
  const int size = GetParam().size;
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  const QJsonObject accountA = registered(a);
  const QJsonObject accountB = registered(b);
  ASSERT_FALSE(HasFailure());
  const QString guidB = accountB.value("guid").toString();
  ASSERT_TRUE(a.call("find", {{"accountId", accountB.value("accountId")}}).value("ok").toBool());

  const QString name = QString::fromLatin1(GetParam().name);
  const QString hash = writeFile(name, size);
  ASSERT_FALSE(HasFailure());
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const QJsonObject sent = a.call("attach", {{"to", guidB}, {"path", root.filePath(name)}});
  ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();

  const QJsonObject atB = b.dumpUntil(
      [&](const QJsonObject& dump) {
        // The file record is stored a moment before the message is marked downloaded.
        const auto found = messagesWithAttachment(dump);
        if (found.isEmpty()) return false;
        const QJsonObject attachment = found[0].value("attachment").toObject();
        return attachment.value("downloaded").toBool() &&
               !attachment.value("sha256").toString().isEmpty();
      },
      std::chrono::seconds(90));
  const auto received = messagesWithAttachment(atB);
  ASSERT_EQ(received.size(), 1) << QJsonDocument(atB).toJson().toStdString();
  const QJsonObject attachment = received[0].value("attachment").toObject();
  EXPECT_TRUE(attachment.value("downloaded").toBool());
  EXPECT_EQ(attachment.value("size").toDouble(), double(size));
  EXPECT_EQ(attachment.value("sha256").toString(), hash);
  const QString serverGuid = received[0].value("guid").toString();
  EXPECT_TRUE(serverGuid.startsWith("100:{"));
  EXPECT_EQ(received[0].value("sender").toString(), accountA.value("guid").toString());

  const QJsonObject atA = a.dumpUntil([&](const QJsonObject& dump) {
    return !test::messageWithGuid(dump, serverGuid).value("downloadDate").isNull();
  });
  const QJsonObject mine = test::messageWithGuid(atA, serverGuid);
  ASSERT_FALSE(mine.isEmpty()) << QJsonDocument(atA).toJson().toStdString();
  EXPECT_EQ(messagesWithAttachment(atA).size(), 1);
  EXPECT_GE(mine.value("sendDate").toDouble(), double(before));
  EXPECT_GE(mine.value("downloadDate").toDouble(), mine.value("sendDate").toDouble());
  EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty());

  expectReadDateAfterRead(b, a, serverGuid);
}

INSTANTIATE_TEST_SUITE_P(Files, AttachmentE2eTest,
                         ::testing::Values(SentFile{1048576, "clip.mp4"},
                                           SentFile{10 * 1000 * 1000, "report.bin"}),
                         [](const ::testing::TestParamInfo<SentFile>& info) {
                           return info.param.size == 1048576 ? std::string("OneMebibyteVideo")
                                                             : std::string("TenMegabyteDocument");
                         });

// Three files with their descriptions to a broadcast list of B and C, handed to the processor
// chat by chat as the send-attachments dialog does (the last chat with the flag that keeps no
// path of the picked files): each receiver gets three attachment messages whose texts are the
// descriptions, and the video (downloaded on its own, unlike the documents) with its bytes.
TEST_F(TwoClientsE2eTest, ThreeFilesToABroadcastListOfTwoArriveAsSixMessagesWithTheirTexts) {
  ClientProcess& a = started("a");
  ClientProcess& b = started("b");
  ClientProcess& c = started("c");
  const QJsonObject accountA = registered(a);
  const QJsonObject accountB = registered(b);
  const QJsonObject accountC = registered(c);
  ASSERT_FALSE(HasFailure());
  QJsonArray chats;
  for (const QJsonObject& account : {accountB, accountC}) {
    ASSERT_TRUE(a.call("find", {{"accountId", account.value("accountId")}}).value("ok").toBool());
    chats.append(account.value("guid"));
  }
  const std::map<QString, std::pair<QString, QString>> files{
      {"clip.mp4", {"the clip", "video/"}},
      {"notes.pdf", {"the notes", "application/pdf"}},
      {"table.csv", {"the table", "text/csv"}}};
  QJsonArray paths;
  QJsonArray descriptions;
  QString videoHash;
  for (const auto& [name, expected] : files) {
    const QString hash = writeFile(name, 64 * 1024);
    if (name == "clip.mp4") videoHash = hash;
    paths.append(root.filePath(name));
    descriptions.append(expected.first);
  }
  ASSERT_FALSE(HasFailure());
  const QJsonObject sent =
      a.call("attachBroadcast", {{"to", chats}, {"paths", paths}, {"descriptions", descriptions}});
  ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
  EXPECT_EQ(sent.value("progress").toInt(), 6);

  for (ClientProcess* receiver : {&b, &c}) {
    const QJsonObject dump = receiver->dumpUntil(
        [](const QJsonObject& store) {
          const auto found = messagesWithAttachment(store);
          if (found.size() < 3) return false;
          for (const QJsonObject& message : found) {
            const QJsonObject attachment = message.value("attachment").toObject();
            if (message.value("text").toString() == "the clip" &&
                attachment.value("sha256").toString().isEmpty()) {
              return false;
            }
          }
          return true;
        },
        90s);
    const auto received = messagesWithAttachment(dump);
    ASSERT_EQ(received.size(), 3) << QJsonDocument(dump).toJson().toStdString();
    // Each description once, on its own file. The received video is told apart by its bytes: its
    // record carries no name and the video type of the wire.
    QStringList texts;
    for (const QJsonObject& message : received) {
      const QJsonObject attachment = message.value("attachment").toObject();
      const QString text = message.value("text").toString();
      texts << text;
      EXPECT_EQ(message.value("sender").toString(), accountA.value("guid").toString());
      if (text == "the clip") {
        EXPECT_EQ(attachment.value("sha256").toString(), videoHash);
        EXPECT_TRUE(attachment.value("contentType").toString().startsWith("video/"))
            << QJsonDocument(message).toJson().toStdString();
        continue;
      }
      const QString name = attachment.value("name").toString();
      ASSERT_TRUE(files.count(name)) << QJsonDocument(message).toJson().toStdString();
      EXPECT_EQ(text, files.at(name).first) << name.toStdString();
      EXPECT_EQ(attachment.value("contentType").toString(), files.at(name).second)
          << name.toStdString();
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"the clip", "the notes", "the table"}));
  }
  const QJsonObject atA = a.dumpUntil([](const QJsonObject& store) {
    return messagesWithAttachment(store).size() == 6 && store.value("outgoing").toArray().isEmpty();
  });
  EXPECT_EQ(messagesWithAttachment(atA).size(), 6) << QJsonDocument(atA).toJson().toStdString();
  EXPECT_TRUE(atA.value("outgoing").toArray().isEmpty());
}

}  // namespace
}  // namespace mervo::two_clients_e2e_test
