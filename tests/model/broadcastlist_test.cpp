/*
 * Checks that broadcast lists and feed messages come back unchanged after being written to JSON
 * and read, and that unusable input is refused or falls back to defaults. The round trips compare
 * JSON text, so key order and explicit nulls count as well as values. Titles are looked up through
 * fake services held by the fixture, where later steps build on the contacts and locales set
 * earlier.
 */
#include "model/broadcastlist.h"
#include "model/feed.h"
#include "model/feed_message.h"

#include "model/model_test_util.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::broadcastlist_test {
namespace {

using namespace test;

Json json(const char* text) {
  return parseJson(QByteArray(text));
}

class BroadcastListTest : public ::testing::Test {
 protected:
  FakeModelServices fakes;
};

TEST_F(BroadcastListTest, Json) {
  BroadcastList list(QStringLiteral("b"), {kPartnerGuid, kThirdGuid});
  const Json written = list.toJson();
  // A name that was not set is written as null, not left out, and the members keep the order they
  // were given in.
  EXPECT_EQ(toJsonText(written), QStringLiteral(R"({"guid":"b","name":null,"memberGuids":[")") +
                                     kPartnerGuid + QStringLiteral(R"(",")") + kThirdGuid +
                                     QStringLiteral(R"("]})"));
  EXPECT_EQ(toJsonText(BroadcastList::fromJson(written)->toJson()), toJsonText(written));
  // Each text breaks one rule: no guid, no memberGuids, and a member that is a number instead of a
  // string.
  for (const char* bad :
       {R"({"memberGuids":[]})", R"({"guid":"b"})", R"({"guid":"b","memberGuids":["a",1]})"}) {
    EXPECT_THROW(BroadcastList::fromJson(json(bad)), JsonReadError) << bad;
  }
}

TEST_F(BroadcastListTest, Titles) {
  BroadcastList named(QStringLiteral("b"), {kPartnerGuid}, QString());
  fakes.addContact(kPartnerGuid, QStringLiteral("Ann"));
  EXPECT_EQ(*runTask(named.getTitle()), QString());  // a set name wins, also an empty one

  fakes.addContact(kThirdGuid, QStringLiteral("Cid"));
  // No contact is added for kMyGuid, and it leaves no gap in the title: three members give two
  // names and one separator.
  BroadcastList members(QStringLiteral("b"), {kPartnerGuid, kMyGuid, kThirdGuid});
  EXPECT_EQ(*runTask(members.getTitle()), QStringLiteral("Ann, Cid"));

  // The fake catalogue answers "locale:key".
  BroadcastList strangers(QStringLiteral("b"), {kMyGuid});
  auto& environment = *fakes.identity.environment;
  environment.primaryDeviceLocaleValue = QStringLiteral("sv");
  EXPECT_EQ(*runTask(strangers.getTitle()), QStringLiteral("sv:broadcastlist"));
  // The locale chosen by the user outranks the device's. The same list object changes its answer,
  // so the title must be worked out again on each call.
  environment.userSelectedLocaleValue = QStringLiteral("de");
  EXPECT_EQ(*runTask(strangers.getTitle()), QStringLiteral("de:broadcastlist"));
}

TEST(FeedMessageTest, Json) {
  FeedMessage item(QStringLiteral("f"));
  item.title = QStringLiteral("News");
  item.previewImage = QByteArrayLiteral("img");
  item.feedGuid = QStringLiteral("feed");
  const Json written = item.toJson();
  EXPECT_EQ(toJsonText(written),
            QStringLiteral(R"({"guid":"f","dateSent":null,"title":"News","body":null,)"
                           R"("originalUrl":null,"previewImage":"aW1n","read":false,)"
                           R"("rootFeedGuid":null,"feedGuid":"feed"})"));
  EXPECT_EQ(toJsonText(FeedMessage::fromJson(written)->toJson()), toJsonText(written));
  // The undecodable image is dropped without failing the read, and a missing read flag means
  // false. A missing guid, in contrast, throws.
  const auto sparse = FeedMessage::fromJson(json(R"({"guid":"f","previewImage":"***"})"));
  EXPECT_FALSE(sparse->read);
  EXPECT_FALSE(sparse->previewImage.has_value());
  EXPECT_THROW(FeedMessage::fromJson(json(R"({"title":"t"})")), JsonReadError);

  Feed feed(QStringLiteral("feed"));
  EXPECT_FALSE(feed.pinPosition.has_value());
  EXPECT_FALSE(feed.subscribed);
}

}  // namespace
}  // namespace mervo::broadcastlist_test
