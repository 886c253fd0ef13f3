/*
 * Exercises the chat model through its public fields and setters, with PrivateChat adding the
 * contact lookup that the base Chat lacks. Each test gets a fixture with a fake clock and fake
 * services, so "now", settings, contacts and catalogue texts are under its control. The tests
 * cover the JSON form, the counters, the unread state, the choice of last message, the list row
 * and the title. Steps inside a test build on the state left by earlier steps, so their order
 * matters.
 */
#include "model/chat.h"

#include "model/golden.h"
#include "model/model_test_util.h"
#include "model/private_chat.h"
#include "model/tenant.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mervo::chat_test {
namespace {

using namespace test;

class ChatTest : public ::testing::Test {
 protected:
  // The unit is microseconds. Tests compare stamped times with DateTime::nowUtc() for equality,
  // which needs a clock that stands still.
  FakeClock clock{1'709'632'800'000'000LL};  // 2024-03-05T10:00:00Z
  FakeModelServices fakes;
};

TEST_F(ChatTest, GoldenJsonAndRoundTrip) {
  PrivateChat chat(kPartnerGuid, true);
  chat.draft = QStringLiteral("unsent");
  chat.pinPosition = 3;
  chat.isArchived = true;
  chat.key = QByteArray(32, 'k');
  chat.setLastMessageInfo(textMessage(QStringLiteral("hello")));
  chat.setUnreadCount(2);
  chat.addPinned();
  chat.removeFlagged();
  const Json json = chat.toJson();
  expectGolden(json, "private_chat.json");
  // A field added to the writer changes this number as well as the golden file, so both have to be
  // updated together.
  EXPECT_EQ(json.size(), 18u);

  const auto back = PrivateChat::fromJson(json);
  // Comparing the text of both JSON forms covers all written fields at once. The list row is
  // compared by value below because the reader builds its own object.
  EXPECT_EQ(toJsonText(back->toJson()), toJsonText(json));
  EXPECT_EQ(back->type, ChatType::private_);
  EXPECT_EQ(back->lastMessage->guid(), kMessageGuid);
  EXPECT_EQ(*back->chatListRep, *chat.chatListRep);
}

TEST_F(ChatTest, ReaderDefaults) {
  test::LogCapture logs;
  const auto chat = PrivateChat::fromJson(
      parseJson(QByteArrayLiteral(R"({"guid":"0:{g}","key":"not base64!","unread":2.9})")));
  EXPECT_EQ(chat->type, ChatType::private_);
  EXPECT_FALSE(chat->confirmed || chat->isArchived || chat->isDeleted || chat->isReadOnly);
  // Not the construction time: a stored chat without the key has none.
  EXPECT_FALSE(chat->lastModified.has_value());
  // A key that is not valid Base64 does not fail the whole read: the field stays absent and a
  // warning is logged.
  EXPECT_FALSE(chat->key.has_value());
  // A fractional count is cut, not rounded: 2.9 gives 2.
  EXPECT_EQ(chat->unread, 2);
  // Differs from a newly constructed chat, whose starred count starts at 0.
  EXPECT_FALSE(chat->starredMessageCount.has_value());
  EXPECT_FALSE(chat->markedAsUnread.has_value());
  EXPECT_FALSE(logs.messages(LogLevel::Warning).isEmpty());

  const auto system =
      PrivateChat::fromJson(parseJson(QByteArrayLiteral(R"({"guid":"","type":"system"})")));
  EXPECT_EQ(system->type, ChatType::system);
  EXPECT_EQ(system->title(), Tenant::defaultTenant().username());

  // Three errors that do stop the read: a missing guid, an unknown type name and a draft of the
  // wrong JSON type.
  for (const char* bad :
       {R"({"type":"private"})", R"({"guid":"g","type":"channel"})", R"({"guid":"g","draft":5})"}) {
    EXPECT_THROW(PrivateChat::fromJson(parseJson(QByteArray(bad))), JsonReadError) << bad;
  }
}

TEST_F(ChatTest, TypeNames) {
  EXPECT_EQ(Chat::chatTypeToString(ChatType::private_), QStringLiteral("private"));
  EXPECT_EQ(Chat::chatTypeFromString(QStringLiteral("group")), ChatType::group);
  // The conversion itself has no default. A missing type becomes private_ only in the JSON reader.
  EXPECT_THROW(Chat::chatTypeFromString(std::nullopt), std::invalid_argument);
  EXPECT_THROW(Chat::chatTypeFromString(QStringLiteral("System")), std::invalid_argument);
  EXPECT_EQ(enumLogText(ChatType::system), QStringLiteral("ChatType.system"));
}

TEST_F(ChatTest, CountersNeverStoreZero) {
  Chat chat(kPartnerGuid, true, ChatType::private_);
  // A new chat starts at 0, but a removal at 0 or 1 leaves the counter absent, and a removal from
  // an absent counter keeps it so. Readers of these fields have to expect both forms of "none".
  EXPECT_EQ(chat.starredMessageCount, 0);
  chat.removeStarred();
  EXPECT_FALSE(chat.starredMessageCount.has_value());
  chat.removeStarred();
  EXPECT_FALSE(chat.starredMessageCount.has_value());
  EXPECT_EQ(chat.addStarred(), 1);
  chat.removeStarred();
  EXPECT_FALSE(chat.starredMessageCount.has_value());
  chat.starredMessageCount = 3;
  chat.removeStarred();
  EXPECT_EQ(chat.starredMessageCount, 2);
  chat.pinnedMessageCount.reset();
  EXPECT_EQ(chat.addPinned(), 1);
  chat.flaggedMessageCount = 1;
  chat.removeFlagged();
  EXPECT_FALSE(chat.flaggedMessageCount.has_value());
}

TEST_F(ChatTest, UnreadCountAndMark) {
  Chat chat(kPartnerGuid, true, ChatType::private_);
  chat.markedAsUnread = true;
  chat.setUnreadCount(3);
  EXPECT_EQ(chat.markedAsUnread, true);
  EXPECT_TRUE(chat.isUnread());
  // A negative count is clamped to 0, and reaching 0 also takes back the manual mark. The positive
  // count above left the mark alone.
  chat.setUnreadCount(-5);
  EXPECT_EQ(chat.unread, 0);
  EXPECT_EQ(chat.markedAsUnread, false);
  EXPECT_FALSE(chat.isUnread());
  chat.markedAsUnread = true;
  EXPECT_TRUE(chat.isUnread());
  chat.unread.reset();
  chat.markedAsUnread.reset();
  EXPECT_FALSE(chat.isUnread());
}

TEST_F(ChatTest, LastMessageRules) {
  Chat chat(kPartnerGuid, true, ChatType::private_);
  auto newer = textMessage(QStringLiteral("newer"));
  newer->sendDate = DateTime::utc(2024, 3, 5, 9);
  chat.setLastMessageInfo(newer);
  EXPECT_EQ(chat.lastMessage, newer);
  EXPECT_EQ(chat.lastMessageDate, newer->sendDate);
  ASSERT_NE(chat.chatListRep, nullptr);
  EXPECT_EQ(chat.chatListRep->text, QStringLiteral("newer"));

  // The guid differs from the default one of textMessage, because a message with the same guid
  // would replace the stored one regardless of its date.
  auto older = textMessage(QStringLiteral("older"), kPartnerGuid, QStringLiteral("100:{o}"));
  older->sendDate = DateTime::utc(2024, 3, 5, 8);
  // Set far back so that the check below proves the stamp: lastModified moves to now even though
  // the older message is refused.
  chat.lastModified = DateTime::utc(2000, 1, 1);
  chat.setLastMessageInfo(older);
  EXPECT_EQ(chat.lastMessage, newer);
  EXPECT_EQ(chat.lastModified, DateTime::nowUtc());

  // A message of the same date does not replace it either: it must be strictly newer.
  auto sameDate = textMessage(QStringLiteral("same"), kPartnerGuid, QStringLiteral("100:{s}"));
  sameDate->sendDate = newer->sendDate;
  chat.setLastMessageInfo(sameDate);
  EXPECT_EQ(chat.lastMessage, newer);

  // The same message again always replaces it, whatever its date.
  auto again = textMessage(QStringLiteral("edited"));
  again->sendDate = DateTime::utc(2020, 1, 1);
  chat.setLastMessageInfo(again);
  EXPECT_EQ(chat.lastMessage, again);
  EXPECT_EQ(chat.lastMessageDate, DateTime::utc(2020, 1, 1));

  // Without a send date the message counts as sent now.
  auto undated = textMessage(QStringLiteral("now"), kPartnerGuid, QStringLiteral("100:{n}"));
  chat.setLastMessageInfo(undated);
  EXPECT_EQ(chat.lastMessage, undated);
  // Now is 10:00 on 5 March 2024, later than the 2020 date left by the edited message, so the
  // undated one wins.
  EXPECT_EQ(chat.lastMessageDate, DateTime::nowUtc());

  auto control = textMessage(QStringLiteral("{}"), kPartnerGuid, QStringLiteral("100:{c}"));
  control->chatMessageData->contentType = MessageContentType::legacyControlMessage;
  // Dated later than everything else, so that only the content type can be the reason for refusing
  // it.
  control->sendDate = DateTime::utc(2030, 1, 1);
  chat.setLastMessageInfo(control);
  EXPECT_EQ(chat.lastMessage, undated);

  // No last message date: any message is taken.
  chat.lastMessageDate.reset();
  chat.setLastMessageInfo(older);
  EXPECT_EQ(chat.lastMessage, older);
}

TEST_F(ChatTest, ChatListRowWithHiddenAuthorNames) {
  Chat chat(kGroupGuid, true, ChatType::group);
  EXPECT_EQ(chat.getchatListRep(), nullptr);
  chat.chatListRep = std::make_shared<ChatListRep>();
  chat.chatListRep->senderNickname = QStringLiteral("Ann Berg");
  chat.chatListRep->text = QStringLiteral("hi");
  EXPECT_EQ(chat.getchatListRep(), chat.chatListRep);

  fakes.settings->showAuthorName = false;
  // With author names hidden the caller gets a copy with initials, "Ann Berg" becoming "AB". The
  // stored row keeps the full name, so turning the setting back on loses nothing.
  const auto copy = chat.getchatListRep();
  ASSERT_NE(copy, chat.chatListRep);
  EXPECT_EQ(copy->senderNickname, QStringLiteral("AB"));
  EXPECT_EQ(copy->text, QStringLiteral("hi"));
  EXPECT_EQ(chat.chatListRep->senderNickname, QStringLiteral("Ann Berg"));
  chat.chatListRep->senderNickname.reset();
  EXPECT_EQ(chat.getchatListRep()->senderNickname, QStringLiteral("??"));
}

TEST_F(ChatTest, Titles) {
  EXPECT_EQ(Chat(QString(), true, ChatType::system).title(), Tenant::defaultTenant().username());
  EXPECT_EQ(Chat(QStringLiteral("0:{00000000-0000-0000-0000-000000000000}"), true, ChatType::system)
                .title(),
            Tenant::defaultTenant().username());
  EXPECT_EQ(Chat(kPartnerGuid, true, ChatType::private_).title(), QString());

  PrivateChat chat(kPartnerGuid, true);
  // The hourglass stands in while no contact is known. The contact is looked up on demand, so
  // adding it later changes the title without touching the chat.
  EXPECT_EQ(chat.title(), QStringLiteral("⏳"));
  EXPECT_EQ(chat.contact(), nullptr);
  fakes.addContact(kPartnerGuid, QStringLiteral("Ann"));
  EXPECT_EQ(chat.contact()->guid(), kPartnerGuid);
  EXPECT_EQ(chat.title(), QStringLiteral("Ann"));
  chat.isReadOnly = true;
  EXPECT_EQ(chat.title(), QStringLiteral("Ann (Read only)"));
  // Both flags are set now, and the archived suffix takes precedence over the read-only one.
  chat.isArchived = true;
  EXPECT_EQ(chat.title(), QStringLiteral("Ann (Archived)"));
  fakes.catalogue->texts[QStringLiteral("anonymousUser")] = QString();
  fakes.addContact(kPartnerGuid, std::nullopt);
  // With neither a contact name nor a catalogue text the title falls back to dashes, without a
  // suffix although the chat is still archived.
  EXPECT_EQ(chat.title(), QStringLiteral("--"));
}

}  // namespace
}  // namespace mervo::chat_test
