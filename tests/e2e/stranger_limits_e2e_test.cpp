// A hostile account against the checks around the sender checks, through a backend that relays
// client control messages: what it sends while the victim takes chats and invitations only
// from contacts plants no contact, no chat, no group and no false line, floods neither the
// event loop nor the log, and a contact's messages beyond the bounds are not stored.
#include "e2e/client_processes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace mervo::stranger_limits_e2e_test {
namespace {

using namespace std::chrono_literals;
using test::chatWithGuid;
using test::ClientProcess;

std::string text(const QJsonObject& object) {
  return test::jsonText(object);
}

int linesOf(const QJsonObject& dump, const QString& chat) {
  int lines = 0;
  for (const QJsonValue& value : dump.value(QStringLiteral("messages")).toArray()) {
    const QJsonObject m = value.toObject();
    if (m.value("chat").toString() == chat && m.value("sender").toString().isEmpty()) ++lines;
  }
  return lines;
}

class StrangerLimitsE2eTest : public test::ClientProcessesTest {
 protected:
  QStringList backendArguments() const override {
    return {QStringLiteral("--relay-client-control")};
  }
  QString account(const QString& name) {
    const QJsonObject answer = started(name).call("register");
    EXPECT_TRUE(answer.value("ok").toBool()) << text(answer);
    ids[name] = answer.value("accountId").toString();
    return answer.value("guid").toString();
  }
  void find(const QString& who, const QString& whom) {
    const QJsonObject found = client(who).call("find", {{"accountId", ids[whom]}});
    EXPECT_TRUE(found.value("ok").toBool()) << text(found);
  }
  void forge(const QString& who, QJsonObject command) {
    command.insert("cmd", "forge");
    const QJsonObject answer = client(who).call(command);
    ASSERT_TRUE(answer.value("ok").toBool()) << text(answer);
    EXPECT_EQ(answer.value("status").toString(), "RESPONSE_STATUS_OK") << text(answer);
  }
  // Until `who` has sent all it queued.
  void sentAll(const QString& who) {
    const QJsonObject dump = client(who).dumpUntil(
        [](const QJsonObject& store) { return store.value("outgoing").toArray().isEmpty(); }, 120s);
    EXPECT_TRUE(dump.value("outgoing").toArray().isEmpty()) << text(dump);
  }
  QStringList contactsOf(const QString& who) {
    QStringList guids;
    for (const QJsonValue& guid : client(who).call("contacts").value("contacts").toArray()) {
      guids << guid.toString();
    }
    guids.sort();
    return guids;
  }

  std::map<QString, QString> ids;
};

// The sanitizers (g++ and clang name them differently) slow the client about eight times.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(StrangerLimitsE2eTest, AStrangerPlantsNothingAndAContactPassesNoBound) {
  const QString b = account("b");  // the one attacked
  const QString c = account("c");  // b's contact, owner of b's group
  const QString e = account("e");  // a stranger
  ASSERT_FALSE(HasFailure());
  find("b", "c");
  find("c", "b");
  find("e", "b");
  ASSERT_FALSE(HasFailure());

  const QJsonObject made = client("c").call("group", {{"name", "Gee"}, {"members", QJsonArray{b}}});
  ASSERT_TRUE(made.value("ok").toBool()) << text(made);
  const QString group = made.value("guid").toString();
  client("b").dumpUntil(
      [&](const QJsonObject& store) { return !chatWithGuid(store, group).isEmpty(); }, 120s);
  ASSERT_TRUE(client("b").call("accept", {{"guid", group}}).value("ok").toBool());
  const QJsonObject joined = client("b").dumpUntil(
      [&](const QJsonObject& store) { return linesOf(store, group) >= 1; }, 120s);
  ASSERT_GE(linesOf(joined, group), 1) << text(joined);
  // A message of b's that c has, for a reaction.
  ASSERT_TRUE(client("b").call("send", {{"to", c}, {"text", "to react to"}}).value("ok").toBool());
  const QJsonObject atC = client("c").dumpUntil(
      [](const QJsonObject& store) {
        return !test::messagesWithText(store, "to react to").isEmpty();
      },
      120s);
  ASSERT_FALSE(test::messagesWithText(atC, "to react to").isEmpty()) << text(atC);
  const QString target = test::messagesWithText(atC, "to react to")[0].value("guid").toString();

  ASSERT_TRUE(
      client("b")
          .call("privacy", {{"chatPartners", "onlyContacts"}, {"groupInviters", "onlyContacts"}})
          .value("ok")
          .toBool());
  const QStringList contactsBefore = contactsOf("b");
  const QJsonObject before = client("b").call("dump");
  const int linesBefore = linesOf(before, group);
  const qsizetype chatsBefore = before.value("chats").toArray().size();

  // The stranger: a first message, events that name it for groups b is not in, its own
  // profile, a join of b's group the server never saw, two invitations, a receipt flood.
  const QString elsewhere = QStringLiteral("7:") + QUuid::createUuid().toString();
  ASSERT_TRUE(client("e").call("send", {{"to", b}, {"text", "hello from e"}}).value("ok").toBool());
  for (const char* control : {"groupMembersInvited", "groupMembersRemoved", "groupAdminsRemoved"}) {
    forge("e", {{"to", b}, {"control", control}, {"group", elsewhere}, {"members", QJsonArray{e}}});
  }
  forge("e", {{"to", b}, {"control", "profileUpdated"}, {"account", e}});
  forge(
      "e",
      {{"to", b}, {"control", "groupMembersJoined"}, {"group", group}, {"members", QJsonArray{e}}});
  for (const char* name : {"Rho 1", "Rho 2"}) {
    ASSERT_TRUE(client("e")
                    .call("group", {{"name", name}, {"members", QJsonArray{b}}})
                    .value("ok")
                    .toBool());
  }
  client("b").call("loopLag");
  forge("e", {{"to", b}, {"control", "messageRead"}, {"message", elsewhere}, {"count", 20000}});
  forge("e", {{"to", b}, {"control", "messageDownloaded"}, {"count", 20000}});

  sentAll("e");
  ASSERT_TRUE(client("c").call("send", {{"to", b}, {"text", "fence 1"}}).value("ok").toBool());
  const QJsonObject afterStranger = client("b").dumpUntil(
      [](const QJsonObject& store) { return !test::messagesWithText(store, "fence 1").isEmpty(); },
      120s);
  ASSERT_FALSE(test::messagesWithText(afterStranger, "fence 1").isEmpty()) << text(afterStranger);
  const double lag = client("b").call("loopLag").value("ms").toDouble();

  // The contact: a feed item, a company mail request, a text and a reaction past their bounds.
  for (const char* kind : {"rss", "companyRequestConfirmEmail"}) {
    ASSERT_TRUE(client("c")
                    .call("sendKind", {{"to", b}, {"kind", kind}, {"text", kind}})
                    .value("ok")
                    .toBool());
  }
  ASSERT_TRUE(client("c")
                  .call("sendKind", {{"to", b}, {"kind", "plainText"}, {"size", 2'000'000}})
                  .value("ok")
                  .toBool());
  ASSERT_TRUE(
      client("c")
          .call(
              "react",
              {{"to", b}, {"target", target}, {"claim", c}, {"tapback", "LIKE"}, {"repeat", 1000}})
          .value("ok")
          .toBool());
  // Its own client refuses such a text at once.
  const QString big(1'100'000, QLatin1Char('y'));
  EXPECT_FALSE(client("c").call("send", {{"to", b}, {"text", big}}).value("ok").toBool());
  sentAll("c");

  ASSERT_TRUE(client("c").call("send", {{"to", b}, {"text", "fence from c"}}).value("ok").toBool());
  const QJsonObject after = client("b").dumpUntil(
      [](const QJsonObject& store) {
        return !test::messagesWithText(store, "fence from c").isEmpty();
      },
      120s);
  ASSERT_FALSE(test::messagesWithText(after, "fence from c").isEmpty()) << text(after);

  EXPECT_EQ(contactsOf("b"), contactsBefore);
  EXPECT_TRUE(chatWithGuid(after, e).isEmpty()) << text(after);
  EXPECT_EQ(after.value("chats").toArray().size(), chatsBefore) << text(after);
  EXPECT_EQ(linesOf(after, group), linesBefore) << text(after);
  EXPECT_FALSE(chatWithGuid(after, group).value("members").toArray().contains(e)) << text(after);
  EXPECT_TRUE(test::messagesWithText(after, "hello from e").isEmpty());
  EXPECT_TRUE(test::messagesWithText(after, "rss").isEmpty());
  EXPECT_TRUE(test::messagesWithText(after, "companyRequestConfirmEmail").isEmpty());
  EXPECT_TRUE(test::messagesWithText(after, QString(2'000'000, QLatin1Char('x'))).isEmpty());
  const auto reacted = test::messagesWithText(after, "to react to");
  ASSERT_EQ(reacted.size(), 1) << text(after);
  EXPECT_TRUE(reacted[0].value("tapBacks").toArray().isEmpty()) << text(reacted[0]);
  EXPECT_TRUE(after.value("incoming").toArray().isEmpty()) << text(after);
  // Two floods of 20,000: a few lines each, none kept for later, the loop not held.
  EXPECT_LE(client("b").logCount("No such message"), 14);
  EXPECT_EQ(client("b").logCount("_deferBatchControlMessage"), 0);
  // The processors give the loop a turn while they work through a flood, and the raw message's
  // row of about 1 MB is encoded and decoded in workers: about 15 ms is left in the shipped build
  // and 130 ms under the sanitizers on a loaded machine (125 ms shipped at a load of 25 on 13
  // cores). The bounds leave room for a loaded machine and still catch a flood handled in one go
  // (seconds).
  std::cout << "longest event-loop hold: " << lag << " ms\n";
  EXPECT_LT(lag, kSanitized ? 1000.0 : 500.0);
}

// A contact's file whose message declares another size than the stream the server holds: the
// receiver ends the download at the first chunk with its line, and keeps neither the bytes nor
// the file as downloaded.
TEST_F(StrangerLimitsE2eTest, AFileOfAnotherSizeThanItsMessageDeclaresIsNotDownloaded) {
  const QString b = account("b");
  account("c");
  ASSERT_FALSE(HasFailure());
  find("b", "c");
  find("c", "b");
  ASSERT_FALSE(HasFailure());
  const QString path = root.filePath("report.bin");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1024 * 1024, 'r'));
  }
  const QJsonObject sent =
      client("c").call("attach", {{"to", b}, {"path", path}, {"declaredSize", 11}});
  ASSERT_TRUE(sent.value("ok").toBool()) << text(sent);
  ClientProcess& receiver = client("b");
  const QJsonObject atB = receiver.dumpUntil(
      [&receiver](const QJsonObject&) {
        return receiver.logContains("downloadAttachmentFile: size mismatch, declared 11 bytes");
      },
      120s);
  EXPECT_TRUE(receiver.logContains("downloadAttachmentFile: size mismatch, declared 11 bytes"));
  QList<QJsonObject> files;
  for (const QJsonValue& value : atB.value("messages").toArray()) {
    if (value.toObject().value("attachment").isObject()) files << value.toObject();
  }
  ASSERT_EQ(files.size(), 1) << text(atB);
  const QJsonObject attachment = files[0].value("attachment").toObject();
  EXPECT_FALSE(attachment.value("downloaded").toBool()) << text(attachment);
  EXPECT_NE(attachment.value("state").toString(), "idle") << text(attachment);
  EXPECT_FALSE(attachment.contains("sha256")) << text(attachment);
}

}  // namespace
}  // namespace mervo::stranger_limits_e2e_test
