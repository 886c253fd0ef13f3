// Hand-made control messages and reactions, as a hostile account sends them, through a backend
// that relays them (--relay-client-control): the victim's store keeps what strangers and plain
// members try to change, and takes what the rightful sender sends.
#include "e2e/client_processes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace mervo::forged_events_e2e_test {
namespace {

using namespace std::chrono_literals;
using test::BackendProcess;
using test::ClientProcess;

std::string text(const QJsonObject& object) {
  return test::jsonText(object);
}

// The status lines of a chat: stored messages without a sender.
QJsonArray statusLines(const QJsonObject& dump, const QString& chat) {
  QJsonArray lines;
  for (const QJsonValue& value : dump.value(QStringLiteral("messages")).toArray()) {
    const QJsonObject m = value.toObject();
    if (m.value("chat").toString() == chat && m.value("sender").toString().isEmpty()) {
      lines.append(m);
    }
  }
  return lines;
}

// Whether the chat holds the status line of `member`'s join.
bool joinLineOf(const QJsonObject& dump, const QString& chat, const QString& member) {
  for (const QJsonValue& value : statusLines(dump, chat)) {
    const QJsonObject status = value.toObject().value("status").toObject();
    if (status.value("action").toString() == "membersJoined" &&
        status.value("users").toArray().contains(member)) {
      return true;
    }
  }
  return false;
}

using test::chatWithGuid;

class ForgedEventsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    if (qEnvironmentVariableIsSet("MERVO_E2E_KEEP")) root.setAutoRemove(false);
    ASSERT_TRUE(backend.start(root.path(), 0, {QStringLiteral("--relay-client-control")}))
        << backend.log();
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

  // A started client with a registered account; its GUID.
  QString account(const char* name) {
    auto& slot = clients[name];
    slot = std::make_unique<ClientProcess>(root.filePath(QLatin1String(name)),
                                           QStringLiteral("pw ") + QLatin1String(name));
    EXPECT_TRUE(slot->start(backend));
    const QJsonObject answer = slot->call("register");
    EXPECT_TRUE(answer.value("ok").toBool()) << text(answer);
    ids[name] = answer.value("accountId").toString();
    return answer.value("guid").toString();
  }
  ClientProcess& at(const char* name) { return *clients[name]; }
  void find(const char* who, const char* whom) {
    const QJsonObject found = at(who).call("find", {{"accountId", ids[whom]}});
    EXPECT_TRUE(found.value("ok").toBool()) << text(found);
  }
  void forge(const char* who, QJsonObject command) {
    command.insert("cmd", "forge");
    const QJsonObject answer = at(who).call(command);
    ASSERT_TRUE(answer.value("ok").toBool()) << text(answer);
    EXPECT_EQ(answer.value("status").toString(), "RESPONSE_STATUS_OK") << text(answer);
  }
  // `who` sends a text to `to`; `at` has stored it once this returns (or the test fails): what
  // was sent to `at` before has been handled.
  QJsonObject fence(const char* who, const QString& to, const char* name, const QString& words) {
    EXPECT_TRUE(at(who).call("send", {{"to", to}, {"text", words}}).value("ok").toBool());
    const QJsonObject dump = at(name).dumpUntil(
        [&](const QJsonObject& store) { return !test::messagesWithText(store, words).isEmpty(); },
        120s);
    EXPECT_FALSE(test::messagesWithText(dump, words).isEmpty()) << text(dump);
    return dump;
  }

  QTemporaryDir root;
  BackendProcess backend;
  std::map<std::string, std::unique_ptr<ClientProcess>> clients;
  std::map<std::string, QString> ids;
};

TEST_F(ForgedEventsE2eTest, StrangersAndPlainMembersChangeNothingTheRightfulSenderDoes) {
  const QString b = account("b");  // the one attacked
  const QString c = account("c");  // b's partner and owner of the group
  const QString d = account("d");  // a member of the group, no administrator
  const QString a = account("a");  // a stranger
  ASSERT_FALSE(HasFailure());
  find("b", "c");
  find("c", "b");
  find("c", "d");
  find("a", "b");
  ASSERT_FALSE(HasFailure());

  // c's group with b and d, both joined.
  const QJsonObject made = at("c").call("group", {{"name", "Gee"}, {"members", QJsonArray{b, d}}});
  ASSERT_TRUE(made.value("ok").toBool()) << text(made);
  const QString group = made.value("guid").toString();
  // One join after the other: the server tells the members of the moment, so b hears of d's
  // join only when it was a member by then (its own join came back to it).
  for (const auto& joiner : {std::pair{"b", b}, std::pair{"d", d}}) {
    const char* member = joiner.first;
    const QString guid = joiner.second;
    at(member).dumpUntil(
        [&](const QJsonObject& store) { return !chatWithGuid(store, group).isEmpty(); }, 120s);
    ASSERT_TRUE(at(member).call("accept", {{"guid", group}}).value("ok").toBool());
    const QJsonObject own = at(member).dumpUntil(
        [&](const QJsonObject& store) { return joinLineOf(store, group, guid); }, 120s);
    ASSERT_TRUE(joinLineOf(own, group, guid)) << text(own);
  }
  const QJsonObject joined = at("b").dumpUntil(
      [&](const QJsonObject& store) {
        // b's member list can take d from the group's refresh before the status line of d's
        // join arrives: both lines count as settled.
        const QJsonArray members = chatWithGuid(store, group).value("members").toArray();
        return members.contains(d) && members.contains(b) && joinLineOf(store, group, d);
      },
      120s);
  ASSERT_TRUE(chatWithGuid(joined, group).value("members").toArray().contains(d)) << text(joined);
  ASSERT_EQ(statusLines(joined, group).size(), 2) << text(joined);

  // b's message to c, under its server GUID.
  ASSERT_TRUE(at("b").call("send", {{"to", c}, {"text", "hello C, from B"}}).value("ok").toBool());
  const QJsonObject sent = at("b").dumpUntil(
      [&](const QJsonObject& store) {
        const auto mine = test::messagesWithText(store, "hello C, from B");
        return !mine.isEmpty() && !mine[0].value("sendDate").isNull() &&
               mine[0].value("guid").toString().startsWith("100:");
      },
      120s);
  const auto mine = test::messagesWithText(sent, "hello C, from B");
  ASSERT_EQ(mine.size(), 1) << text(sent);
  const QString message = mine[0].value("guid").toString();
  const QString device = at("b").call("status").value("device").toString();
  ASSERT_FALSE(device.isEmpty());
  const QJsonArray linesBefore = statusLines(sent, group);

  // The stranger and the plain member try it.
  forge("a", {{"to", b}, {"control", "chatDeleted"}, {"chat", c}});
  forge("a", {{"to", b},
              {"control", "groupMembersRemoved"},
              {"group", group},
              {"members", QJsonArray{b}}});
  forge("d", {{"to", b},
              {"control", "groupMembersRemoved"},
              {"group", group},
              {"members", QJsonArray{b}}});
  forge("d", {{"to", b}, {"control", "groupDeleted"}, {"group", group}});
  forge("a", {{"to", b}, {"control", "deviceDeleted"}, {"device", device}});
  forge("a", {{"to", b}, {"control", "messageRead"}, {"message", message}});
  forge("a", {{"to", b}, {"control", "messageSent"}, {"message", message}});
  // A private user's "restricted" group: b is asked, not joined.
  const QJsonObject restricted =
      at("a").call("group", {{"name", "Rho"}, {"type", "restricted"}, {"members", QJsonArray{b}}});
  ASSERT_TRUE(restricted.value("ok").toBool()) << text(restricted);
  // Reactions: the stranger's onto a message of another chat, and c's claiming a's name.
  ASSERT_TRUE(
      at("a")
          .call("react", {{"to", b}, {"target", message}, {"claim", c}, {"tapback", "LIKE"}})
          .value("ok")
          .toBool());
  ASSERT_TRUE(
      at("c")
          .call("react", {{"to", b}, {"target", message}, {"claim", a}, {"tapback", "LIKE"}})
          .value("ok")
          .toBool());
  ASSERT_TRUE(
      at("c")
          .call("react", {{"to", b}, {"target", message}, {"claim", c}, {"tapback", "HEART"}})
          .value("ok")
          .toBool());

  fence("a", b, "b", "fence from a");
  fence("d", group, "b", "fence from d");
  const QJsonObject after = fence("c", b, "b", "fence from c");
  const QJsonObject kept = test::messageWithGuid(after, message);
  ASSERT_FALSE(kept.isEmpty()) << text(after);  // chat and message are still there
  EXPECT_FALSE(chatWithGuid(after, c).isEmpty());
  EXPECT_TRUE(kept.value("readDate").isNull());
  EXPECT_EQ(kept.value("sendDate"), mine[0].value("sendDate"));
  const QJsonObject groupAfter = chatWithGuid(after, group);
  EXPECT_FALSE(groupAfter.value("left").toBool()) << text(groupAfter);
  EXPECT_FALSE(groupAfter.value("deleted").toBool()) << text(groupAfter);
  EXPECT_EQ(statusLines(after, group).size(), linesBefore.size())
      << text(QJsonObject{{"before", linesBefore}, {"after", statusLines(after, group)}});
  EXPECT_FALSE(restricted.value("guid").toString().isEmpty());
  const QJsonObject invited = chatWithGuid(after, restricted.value("guid").toString());
  EXPECT_FALSE(invited.isEmpty()) << text(after);
  EXPECT_FALSE(invited.value("confirmed").toBool()) << text(invited);
  EXPECT_EQ(at("b").call("status").value("ready").toBool(), true);
  // One reaction of c, its last, under c's own GUID.
  EXPECT_EQ(kept.value("tapBacks").toArray(),
            (QJsonArray{QJsonObject{{"sender", c}, {"tapback", "HEART"}}}))
      << text(kept);

  // The owner removes d: that counts, with its status line (the server's record, which still
  // has d, comes back with the refresh that follows).
  forge("c", {{"to", b},
              {"control", "groupMembersRemoved"},
              {"group", group},
              {"members", QJsonArray{d}}});
  const QJsonObject removed = at("b").dumpUntil(
      [&](const QJsonObject& store) {
        return statusLines(store, group).size() > linesBefore.size();
      },
      120s);
  EXPECT_EQ(statusLines(removed, group).size(), linesBefore.size() + 1) << text(removed);
}

}  // namespace
}  // namespace mervo::forged_events_e2e_test
