/*
 * Tests the JSON forms of the queue's records: outgoing messages with their nested group and mute
 * parts, incoming messages and jobs. Records are written with toJson and read back, with attention
 * to the defaults for absent keys and to the input that ends in JsonReadError. Time comes from the
 * fixture's fake clock, which stands still until a test advances it, so creation dates can be
 * compared exactly.
 */
#include "model/group.h"
#include "model/incoming_message.h"
#include "model/job.h"
#include "model/outgoing_message.h"

#include "model/model_test_util.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

namespace mervo::queue_records_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

Json json(const char* text) {
  return parseJson(QByteArray(text));
}

// The records are not handed the clock or the services; these members take effect by existing
// while a test runs. The clock is set in microseconds and nowMs is the same instant in
// milliseconds, so the two must be changed together. GoogleTest builds a new fixture for each
// test, so an advanced clock does not carry over.
class QueueRecordsTest : public ::testing::Test {
 protected:
  FakeClock clock{1'709'632'800'000'000LL};  // 2024-03-05T10:00:00Z
  FakeModelServices fakes;
  const qint64 nowMs = 1'709'632'800'000;
};

TEST_F(QueueRecordsTest, OutgoingMessageJsonAndCreationDate) {
  OutgoingMessage record(QStringLiteral("u-1"), OutgoingMessageType::muteGroupMessage);
  // The constructor takes the creation date from the clock.
  EXPECT_EQ(record.creationDate, nowMs);
  record.groupGuid = kGroupGuid;
  record.sendTries = 2;
  record.muteInfo = MuteInfo{kGroupGuid, false, DateTime::utc(2024, 4, 1)};
  record.sendStatus = SendMessageStatus::sentPartially;
  const Json written = record.toJson();
  // The exact text is compared, so the order of the keys counts too. Unset parts are written as
  // null, enum values by name, and muteEnd as UTC text with milliseconds.
  EXPECT_EQ(
      toJsonText(written),
      QStringLiteral(R"({"guid":"u-1","creationDate":1709632800000,"type":"muteGroupMessage",)"
                     R"("chatMessage":null,"createGroupMessage":null,"modifyGroupMessage":null,)"
                     R"("userGuid":null,"groupGuid":")") +
          kGroupGuid +
          QStringLiteral(
              R"(","messageGuid":null,"attachmentGuid":null,"chatGuid":null,)"
              R"("profileImageChanged":false,"sendTries":2,"muteInfo":{"impactedGuid":")") +
          kGroupGuid +
          QStringLiteral(R"(","permanently":false,"muteEnd":"2024-04-01T00:00:00.000Z"},)"
                         R"("sendStatus":"sentPartially"})"));

  // Read an hour later: the record gets the time of reading, not the stored value.
  clock.advance(1h);
  const auto back = OutgoingMessage::fromJson(written);
  // One hour is 3,600,000 ms, so 1709632800000 in the JSON becomes 1709636400000 in the record.
  // The other fields keep their stored values.
  EXPECT_EQ(back->creationDate, nowMs + 3'600'000);
  EXPECT_EQ(back->type, OutgoingMessageType::muteGroupMessage);
  EXPECT_EQ(back->sendTries, 2);
  EXPECT_EQ(back->muteInfo->muteEnd, DateTime::utc(2024, 4, 1));
  EXPECT_EQ(back->sendStatus, SendMessageStatus::sentPartially);

  // Only guid and type are given. The send status stays empty, the tries start at 0 and the image
  // flag is false.
  const auto sparse = OutgoingMessage::fromJson(json(R"({"guid":"g","type":"chatMessage"})"));
  EXPECT_FALSE(sparse->sendStatus.has_value());
  EXPECT_EQ(sparse->sendTries, 0);
  EXPECT_FALSE(sparse->profileImageChanged);
  // The type has no default: a missing one is refused just like an unknown name. The send status
  // may be absent, but an unknown name there is refused as well.
  EXPECT_THROW(OutgoingMessage::fromJson(json(R"({"guid":"g"})")), JsonReadError);
  EXPECT_THROW(OutgoingMessage::fromJson(json(R"({"guid":"g","type":"sendMessage"})")),
               JsonReadError);
  EXPECT_THROW(
      OutgoingMessage::fromJson(json(R"({"guid":"g","type":"chatMessage","sendStatus":"fine"})")),
      JsonReadError);
  // A mute without the permanently key counts as permanent, while impactedGuid is required.
  EXPECT_TRUE(MuteInfo::fromJson(json(R"({"impactedGuid":"u"})")).permanently);
  EXPECT_THROW(MuteInfo::fromJson(json(R"({"permanently":true})")), JsonReadError);
}

TEST_F(QueueRecordsTest, OutgoingMessageTypesAreStoredByName) {
  const auto values = enumValues<OutgoingMessageType>();
  // Must hold before the fixed positions are read, the last being 26. First, middle and last name
  // together reveal a reordering that the count alone would miss.
  ASSERT_EQ(values.size(), 27u);
  EXPECT_EQ(enumName(values[0]), QStringLiteral("chatMessage"));
  EXPECT_EQ(enumName(values[13]), QStringLiteral("messageReadMessage"));
  EXPECT_EQ(enumName(values[26]), QStringLiteral("rejectVoipCallMessage"));
  // The log text carries the enum's type in front; the stored name does not.
  EXPECT_EQ(enumLogText(OutgoingMessageType::blockUserMessage),
            QStringLiteral("OutgoingMessageType.blockUserMessage"));
}

TEST_F(QueueRecordsTest, GroupChangesNestTheGroup) {
  auto group = std::make_shared<Group>(kGroupGuid, GroupType::regular, QStringLiteral("Team"),
                                       kMyGuid, QStringList{kPartnerGuid}, QStringList{},
                                       QStringList{}, QByteArray(32, 'k'), QByteArray(16, 'v'));
  OutgoingMessage create(QStringLiteral("u-2"), OutgoingMessageType::createGroupMessage);
  create.createGroupMessage = CreateGroupMessage{group, QStringLiteral("Join us")};
  OutgoingMessage modify(QStringLiteral("u-3"), OutgoingMessageType::modifyGroupMessage);
  ModifyGroupMessage change;
  change.group = group;
  change.groupName = QStringLiteral("Team 2");
  // One list is filled, one is empty and removedAdmins stays unset, so the round trip also has to
  // keep an empty list apart from null.
  change.addedMembers = QStringList{kThirdGuid};
  change.removedWriters = QStringList{};
  modify.modifyGroupMessage = change;
  for (const auto* record : {&create, &modify}) {
    const Json written = record->toJson();
    // Reading sets a new creationDate, so the two texts agree only because the clock is not
    // advanced in this test.
    EXPECT_EQ(toJsonText(OutgoingMessage::fromJson(written)->toJson()), toJsonText(written));
  }
  const Json modified = modify.toJson()["modifyGroupMessage"];
  // Unset changes are written as null, so the number of keys does not depend on what changed.
  EXPECT_EQ(modified.size(), 9u);
  EXPECT_EQ(modified["group"]["groupType"], "regular");
  EXPECT_TRUE(modified["removedAdmins"].is_null());
  // A change without its group is refused, and so is an invitation message that is a number
  // instead of text.
  EXPECT_THROW(ModifyGroupMessage::fromJson(json(R"({"groupName":"x"})")), JsonReadError);
  EXPECT_THROW(CreateGroupMessage::fromJson(
                   json(R"({"group":{"guid":"g","ownerGuid":"o","members":[],"administrators":[],
                                     "writers":[]},"invitationMessage":5})")),
               JsonReadError);
}

TEST_F(QueueRecordsTest, IncomingMessageDefaultsAndCrypto) {
  IncomingMessage fresh(kMessageGuid);
  // A new record starts at -1 retries without a creation date. A record read from JSON that lacks
  // both keys gets 0 for each, as checked below.
  EXPECT_EQ(fresh.processingRetries, -1);
  EXPECT_FALSE(fresh.creationDate.has_value());
  fresh.chatMessage = textMessage(QStringLiteral("x"));
  fresh.messageType = QStringLiteral("controlMessage");
  fresh.iv = QByteArray(16, 'i');
  const Json written = fresh.toJson();
  EXPECT_EQ(written.size(), 9u);
  EXPECT_TRUE(written["creationDate"].is_null());
  EXPECT_EQ(written["processingRetries"], -1);

  test::LogCapture logs;
  const auto read = IncomingMessage::_incomingMessageFromJson(
      json(R"({"guid":"g","key":"not base64","chatMessage":{"guid":"m","chatGuid":"c"}})"));
  // A key that is not valid base64 does not fail the reading: the record comes back without a key
  // and a warning is logged.
  EXPECT_EQ(read->processingRetries, 0);
  EXPECT_EQ(read->creationDate, 0);
  EXPECT_FALSE(read->key.has_value());
  EXPECT_FALSE(logs.messages(LogLevel::Warning).isEmpty());
  // Unlike outgoing messages and jobs, an incoming message keeps its stored creation date when
  // read.
  EXPECT_EQ(IncomingMessage::_incomingMessageFromJson(
                json(R"({"guid":"g","creationDate":1234,"processingRetries":3})"))
                ->creationDate,
            1234);

  // Without a key nothing is copied, even with an IV.
  fresh.setMessageCrypto();
  EXPECT_FALSE(fresh.chatMessage->iv.has_value());
  // With the key set as well, a second call copies both values to the chat message; the earlier
  // call without effect does not prevent this.
  fresh.key = QByteArray(32, 'k');
  fresh.setMessageCrypto();
  EXPECT_EQ(fresh.chatMessage->iv, QByteArray(16, 'i'));
  EXPECT_EQ(fresh.chatMessage->key, QByteArray(32, 'k'));
}

TEST_F(QueueRecordsTest, Jobs) {
  const QString guid = newJobGuid();
  // A job guid is 1000, a colon and a lower case UUID in braces. The fixed 4 and the [89ab] are
  // the version and variant digits of a random UUID.
  const QRegularExpression form(QStringLiteral(
      "^1000:\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$"));
  EXPECT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
  EXPECT_NE(newJobGuid(), guid);

  // A guid is enough to read a job. The due date falls back to 0, but the creation date is the
  // time of reading.
  const auto minimal = Job::fromJson(json(R"({"guid":"1000:{j}"})"));
  EXPECT_EQ(minimal->category, JobCategory::none);
  EXPECT_EQ(minimal->type, JobType::none);
  EXPECT_EQ(minimal->state, JobState::idle);
  EXPECT_EQ(minimal->retryCounter, 0);
  EXPECT_EQ(minimal->dueDate, 0);
  EXPECT_EQ(minimal->creationDate, nowMs);

  Job job(guid);
  // The underscore is there because volatile is a C++ keyword; the stored name is written without
  // it.
  job.category = JobCategory::volatile_;
  job.type = JobType::processOutgoingMessages;
  // One second after nowMs, which gives the 1709632801000 in the text below.
  job.dueDate = nowMs + 1000;
  job.state = JobState::journalingFailed;
  job.data = json(R"({"chatGuid":"c","count":2})");
  const Json written = job.toJson();
  EXPECT_EQ(
      toJsonText(written),
      QStringLiteral(R"({"guid":")") + guid +
          QStringLiteral(
              R"(","creationDate":1709632800000,"category":"volatile",)"
              R"("type":"processOutgoingMessages","retryCounter":0,"dueDate":1709632801000,)"
              R"("state":"journalingFailed","stateMessage":null,"data":{"chatGuid":"c","count":2}})"));
  clock.advance(1h);
  const auto back = Job::fromJson(written);
  // As with outgoing messages, the stored creation date gives way to the time of reading, while
  // the data object comes back unchanged.
  EXPECT_EQ(back->creationDate, nowMs + 3'600'000);
  EXPECT_EQ(toJsonText(*back->data), QStringLiteral(R"({"chatGuid":"c","count":2})"));
  EXPECT_EQ(Job::categoryToString(back->category), QStringLiteral("volatile"));
  // Refused are an unknown state name, data that is an array instead of an object, and a job
  // without a guid.
  EXPECT_THROW(Job::fromJson(json(R"({"guid":"g","state":"waiting"})")), JsonReadError);
  EXPECT_THROW(Job::fromJson(json(R"({"guid":"g","data":[1]})")), JsonReadError);
  EXPECT_THROW(Job::fromJson(json(R"({"state":"ok"})")), JsonReadError);

  // The job reaches the fake job service once, and the result of toQueue follows the answer of
  // that service, true here and false after the switch.
  EXPECT_TRUE(*runTask(job.toQueue()));
  EXPECT_EQ(fakes.jobs->saved, QStringList{guid});
  fakes.jobs->answer = false;
  EXPECT_FALSE(*runTask(job.toQueue()));
}

}  // namespace
}  // namespace mervo::queue_records_test
