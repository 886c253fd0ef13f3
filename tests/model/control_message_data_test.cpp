/*
 * Exercises control message data on its ways in and out: written to JSON and read back, converted
 * from the protobuf message, and unpacked from encrypted group invitations. A last test checks
 * which type a secure control document resolves to. The convert helper runs the asynchronous
 * conversion to its end, and a null pointer from it means that the message gave no data. The
 * fixture signs a user in first, because an invitation gives nothing once nobody is signed in.
 * Invitations are encrypted with the fixture's holder, which is then passed to the conversion as
 * the key to open them.
 */
#include "model/control_message_data.h"
#include "model/company_info.h"
#include "model/secure_control_message.h"

#include "model/model_test_util.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/chat_message.pb.h"

#include <gtest/gtest.h>

namespace mervo::control_message_data_test {
namespace {

using namespace test;
namespace pb = net::mervo::pb;
using T = ControlMessageType;

// Uses kPartnerGuid as the sender and no nickname, so a test that needs a nickname calls the
// conversion directly. Without a crypto argument the conversion has no key holder, which is enough
// for events that aren't encrypted.
std::shared_ptr<ControlMessageData> convert(const pb::ControlMessageData& wire,
                                            std::optional<AesCrypto> crypto = std::nullopt) {
  // The dereference unwraps runTask's result and not the data, so the pointer returned here may
  // still be null and tests must check it where that matters.
  return *runTask(ControlMessageData::controlMessageDataFromGrpc(wire, std::move(crypto),
                                                                 kPartnerGuid, std::nullopt));
}

class ControlMessageDataTest : public ::testing::Test {
 protected:
  ControlMessageDataTest() { fakes.signIn(kMyGuid); }

  // A wire group invitation whose data is the document encrypted with the message holder.
  pb::ControlMessageData invitation(const Json& document) const {
    pb::ControlMessageData wire;
    wire.set_type(pb::CONTROL_MESSAGE_GROUP_INVITED);
    // toStdString copies by length, so zero bytes in the cipher text survive the step into the
    // protobuf field.
    wire.mutable_group_invited()->set_data(
        holder.encryptBytes(toJsonBytes(document)).toStdString());
    return wire;
  }

  FakeModelServices fakes;
  // Fixed key and IV bytes let a test compare them with the key and IV found in the converted
  // invitation.
  AesCrypto holder{QByteArray(32, 'm'), QByteArray(16, 'i')};
};

TEST_F(ControlMessageDataTest, JsonHoldsAllKeys) {
  const ControlMessageData onlyType(T::configVersions);
  const Json json = onlyType.toJson();
  ASSERT_EQ(json.size(), 13u);
  EXPECT_EQ(json["type"], "configVersions");
  int nulls = 0;
  for (const auto& [key, value] : json.items()) nulls += value.is_null();
  // Of the 13 keys only "type" has a value here: unset fields are written as null and not left
  // out, so a reader meets the same set of keys for each message.
  EXPECT_EQ(nulls, 12);

  // Fills the nested parts so that the round trip below passes through their readers as well.
  ControlMessageData full(T::messageSent);
  full.messageAction = MessageAction{QStringLiteral("t"), QByteArrayLiteral("ab"), true, false};
  full.messageGuids = QStringList{QStringLiteral("m")};
  full.messageSentMessage = MessageSentMessage{
      QStringLiteral("m"), std::vector<std::shared_ptr<MessageRecipient>>{
                               std::make_shared<MessageRecipient>(kPartnerGuid)}};
  full.groupAction = GroupAction{kGroupGuid, QStringList{kPartnerGuid}, false};
  full.configDetails =
      ConfigDetails{QStringLiteral("c"), std::nullopt, QStringLiteral("x"), std::nullopt};
  const Json written = full.toJson();
  // Comparing the written texts checks nested values without needing comparison operators on the
  // data types.
  EXPECT_EQ(toJsonText(ControlMessageData::fromJson(written)->toJson()), toJsonText(written));
  // Bytes travel as Base64: the two bytes "ab" appear as "YWI=".
  EXPECT_EQ(
      toJsonText(written["messageAction"]),
      QStringLiteral(
          R"({"targetMessage":"t","actions":"YWI=","performForAll":true,"forceAction":false})"));
  EXPECT_EQ(toJsonText(written["groupAction"]),
            QStringLiteral(R"({"groupGuid":")") + kGroupGuid + QStringLiteral(R"(","members":[")") +
                kPartnerGuid + QStringLiteral(R"("],"groupDeleted":false})"));

  // Each document breaks one rule: no type, a type text that isn't accepted, a group action
  // without its group GUID, a sent message without its GUID, and a text where a list of GUIDs
  // belongs. They must throw and not yield half-filled data.
  for (const char* bad : {R"({})", R"({"type":"groupRenamed"})",
                          R"({"type":"groupUpdated","groupAction":{"members":[]}})",
                          R"({"type":"messageSent","messageSentMessage":{"recipients":[]}})",
                          R"({"type":"messageRead","messageGuids":"m"})"}) {
    EXPECT_THROW(ControlMessageData::fromJson(parseJson(QByteArray(bad))), JsonReadError) << bad;
  }
  // Undecodable Base64 is treated more mildly than a missing key: "#" leaves actions unset while
  // the message action itself is kept.
  const auto badActions = ControlMessageData::fromJson(
      parseJson(QByteArrayLiteral(R"({"type":"unspecified","messageAction":{"actions":"#"}})")));
  EXPECT_FALSE(badActions->messageAction->actions.has_value());
}

TEST_F(ControlMessageDataTest, ConversionFromTheWire) {
  pb::ControlMessageData wire;
  wire.set_type(pb::CONTROL_MESSAGE_MESSAGE_SENT);
  EXPECT_EQ(convert(wire), nullptr);  // the event is needed
  wire.mutable_message_sent()->set_message_guid("m1");
  wire.mutable_message_sent()->add_receivers()->set_guid("a");
  wire.mutable_message_sent()->add_receivers()->set_guid("b");
  auto data = convert(wire);
  EXPECT_EQ(data->type, T::messageSent);
  // The single GUID of the sent event also lands in the general list, so "m1" can be found the
  // same way as the GUIDs of a read event.
  EXPECT_EQ(data->messageGuids, QStringList{QStringLiteral("m1")});

  // The same message object is reused, and Clear drops both the type and the old event so that no
  // field leaks into the next case.
  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_MESSAGE_READ);
  wire.mutable_message_read()->add_message_guids("x");
  wire.mutable_message_read()->add_message_guids("y");
  EXPECT_EQ(convert(wire)->messageGuids, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_PROFILE_UPDATED);
  // Calling the mutable accessor makes the event present though empty, so the null result comes
  // from the empty account GUID and not from a missing event.
  wire.mutable_profile_updated();
  EXPECT_EQ(convert(wire), nullptr);
  wire.mutable_profile_updated()->set_account_guid("acc");
  EXPECT_EQ(convert(wire)->accountGuid, QStringLiteral("acc"));

  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED);
  wire.mutable_group_members_removed()->set_group_guid("g");
  wire.mutable_group_members_removed()->add_removed_members("u");
  wire.mutable_group_members_removed()->set_group_deleted(true);
  data = convert(wire);
  EXPECT_EQ(data->groupAction->groupGuid, QStringLiteral("g"));
  EXPECT_EQ(data->groupAction->members, QStringList{QStringLiteral("u")});
  // The wire flag was set to true above, yet a removal of members must report false; the
  // GROUP_DELETED case below is the one that reports true.
  EXPECT_EQ(data->groupAction->groupDeleted, false);

  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_GROUP_DELETED);
  wire.mutable_group_deleted()->set_group_guid("g");
  data = convert(wire);
  EXPECT_EQ(data->groupAction->groupDeleted, true);
  // Unset and empty differ here: a deleted group has no member list at all, while new writers
  // without an event give a list that is present and empty.
  EXPECT_FALSE(data->groupAction->members.has_value());

  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_GROUP_NEW_WRITERS);  // the event is not needed
  data = convert(wire);
  EXPECT_EQ(data->type, T::groupNewWriters);
  EXPECT_FALSE(data->groupAction->groupDeleted.has_value());
  EXPECT_EQ(data->groupAction->members, QStringList());
  wire.set_type(pb::CONTROL_MESSAGE_GROUP_REVOKE_WRITERS);
  wire.mutable_group_revoke_writers()->add_revoked_writers("w");
  EXPECT_EQ(convert(wire)->type, T::groupWritersRemoved);

  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_DEVICE_CREATED);
  data = convert(wire);
  EXPECT_EQ(data->type, T::deviceCreated);
  // The field is present with an empty text, because an unset optional would not compare equal to
  // QString().
  EXPECT_EQ(data->deviceGuid, QString());

  // CONFIG_DETAILS (254) gives configDetails (index 25), CONFIG_VERSIONS (253) configVersions.
  wire.Clear();
  wire.set_type(pb::CONTROL_MESSAGE_CONFIG_DETAILS);
  data = convert(wire);
  EXPECT_EQ(data->type, T::configDetails);
  // The wire numbers and the enum indexes run in opposite directions: 254 gives 25 and 253 gives
  // 26. A conversion by a fixed offset would swap the two kinds.
  EXPECT_EQ(static_cast<int>(data->type), 25);
  EXPECT_EQ(data->configDetails->command, QString());
  EXPECT_EQ(data->configDetails->checksum, QString());
  EXPECT_FALSE(data->configDetails->type.has_value());
  wire.set_type(pb::CONTROL_MESSAGE_CONFIG_VERSIONS);
  EXPECT_EQ(static_cast<int>(convert(wire)->type), 26);

  // These messages carry a type and nothing else. An empty expected type stands for a null result.
  const struct {
    pb::ControlMessage wire;
    std::optional<T> type;
  } simple[] = {
      {pb::CONTROL_MESSAGE_ACCOUNT_ID_CHANGED, T::accountIdChanged},
      {pb::CONTROL_MESSAGE_PHONE_REMOVED, T::phoneRemoved},
      {pb::CONTROL_MESSAGE_EMAIL_REMOVED, T::emailRemoved},
      {pb::CONTROL_MESSAGE_ACCOUNT_CREATED, T::accountCreated},
      {pb::CONTROL_MESSAGE_UNSPECIFIED, std::nullopt},
      {pb::CONTROL_MESSAGE_CHAT_DELETED, std::nullopt},  // needs its event
      {pb::CONTROL_MESSAGE_GROUP_UPDATED, std::nullopt},
  };
  for (const auto& s : simple) {
    pb::ControlMessageData w;
    w.set_type(s.wire);
    const auto result = convert(w);
    EXPECT_EQ(result ? std::optional(result->type) : std::nullopt, s.type) << s.wire;
  }
}

TEST_F(ControlMessageDataTest, GroupInvitations) {
  // "GroupImage" is the Base64 form of the bytes "img". There is no "GroupName", which is why the
  // name checked below is the placeholder "UNKNOWN".
  const auto wire = invitation(parseJson(QByteArrayLiteral(
      R"({"GroupGuid":"3:{g}","roomtype":"Channel","Nickname":"Doc nick","GroupImage":"aW1n"})")));
  EXPECT_EQ(convert(wire), nullptr);  // no key holder
  auto data = convert(wire, holder);
  ASSERT_NE(data, nullptr);
  const auto& inv = *data->invitation;
  EXPECT_EQ(inv.groupType, GroupType::channel);
  EXPECT_EQ(inv.groupName, QStringLiteral("UNKNOWN"));
  EXPECT_EQ(inv.senderGuid, kPartnerGuid);
  EXPECT_EQ(inv.senderNickname, QStringLiteral("Doc nick"));
  EXPECT_EQ(inv.groupImage, QByteArrayLiteral("img"));
  // A regular invitation has no key of its own: the group takes over the key and IV of the holder
  // that opened the message. The company invitation in the next test differs in this.
  EXPECT_EQ(inv.key, holder.key());
  EXPECT_EQ(inv.iv, holder.iv());
  EXPECT_FALSE(inv.groupSettings.has_value());

  // The caller's nickname wins; "GroupType" wins over "roomtype"; neither gives a regular group.
  const auto named = *runTask(ControlMessageData::controlMessageDataFromGrpc(
      invitation(parseJson(QByteArrayLiteral(
          R"({"GroupGuid":"3:{g}","GroupType":"ManagedRoom","roomtype":"Channel"})"))),
      holder, kPartnerGuid, QStringLiteral("Wire nick")));
  EXPECT_EQ(named->invitation->groupType, GroupType::managed);
  EXPECT_EQ(named->invitation->senderNickname, QStringLiteral("Wire nick"));
  EXPECT_EQ(convert(invitation(parseJson(QByteArrayLiteral(R"({"GroupGuid":"3:{g}"})"))), holder)
                ->invitation->groupType,
            GroupType::regular);

  // Without "GroupGuid": a control data of type unspecified, not nothing.
  data = convert(invitation(parseJson(QByteArrayLiteral(R"({"GroupName":"x"})"))), holder);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->type, T::unspecified);
  EXPECT_FALSE(data->invitation.has_value());

  // Errors in a regular invitation reach the caller.
  EXPECT_ANY_THROW(convert(invitation(parseJson(QByteArrayLiteral(R"({"GroupGuid":5})"))), holder));
  EXPECT_ANY_THROW(convert(invitation(parseJson(QByteArrayLiteral(R"([1])"))), holder));
  // This key has the right length but other bytes, so the document can't be recovered. The error
  // must surface as an exception and not as a null result.
  EXPECT_ANY_THROW(convert(wire, AesCrypto(QByteArray(32, 'x'), QByteArray(16, 'i'))));

  // The wire message and holder are the ones that worked above, so the null result is due to the
  // sign-out alone.
  fakes.signOut();
  EXPECT_EQ(convert(wire, holder), nullptr);
}

// A company invitation is wrapped twice. The inner document is encrypted with the company key and
// the holder's IV, placed under "data" in an outer document, and that one is encrypted with the
// holder as usual.
TEST_F(ControlMessageDataTest, CompanyGroupInvitation) {
  const QByteArray companyKey(32, 'c');
  const QByteArray groupKey(32, 'G');
  // The sender's first 16 bytes are replaced by the opening of the key's JSON object.
  const QByteArray inner = QByteArrayLiteral("0123456789abcdef") + groupKey.toBase64() +
                           QByteArrayLiteral(R"(","GroupGuid":"3:{corp}","GroupName":"Corp",)"
                                             R"("roomtype":"ManagedRoom"})");
  const QByteArray sealed = AesCrypto(companyKey, holder.iv()).encryptBytes(inner);
  JsonWriter outer;
  outer.text("Content-Type", "model/invitation+encrypted").bytes("data", sealed);
  const auto wire = invitation(outer.peek());

  test::LogCapture logs;
  // Nothing has set a company key yet, so the outer layer can be opened but not the inner one. The
  // result is null with a severe log line, not an exception.
  EXPECT_EQ(convert(wire, holder), nullptr);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_groupInvitation: No companyKey")), 1);

  // The same wire message converts once the signed-in account's company has the key, so this step
  // must come after the failing attempt.
  auto company = std::make_shared<CompanyInfo>(QStringLiteral("20:{c}"));
  company->setCompanyKey(companyKey);
  fakes.identity.directory->account->setCompanyInfo(company);
  const auto data = convert(wire, holder);
  ASSERT_NE(data, nullptr);
  // The group key comes from the inner document and not from the holder.
  EXPECT_EQ(data->invitation->key, groupKey);
  EXPECT_EQ(data->invitation->groupGuid, QStringLiteral("3:{corp}"));
  EXPECT_EQ(data->invitation->groupName, QStringLiteral("Corp"));
  EXPECT_EQ(data->invitation->groupType, GroupType::managed);

  JsonWriter noData;
  noData.text("Content-Type", "model/invitation+encrypted");
  EXPECT_EQ(convert(invitation(noData.peek()), holder), nullptr);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_groupInvitation: No data")), 1);
  // The data has a plausible length but is no valid cipher text. Unlike in a regular invitation,
  // the failure is caught and logged, and the caller gets null.
  JsonWriter garbage;
  garbage.text("Content-Type", "model/invitation+encrypted").bytes("data", QByteArray(32, 'z'));
  EXPECT_EQ(convert(invitation(garbage.peek()), holder), nullptr);
  EXPECT_EQ(logs.count(LogLevel::Severe,
                       QStringLiteral("_groupInvitation: can't parse company group invitation: ")),
            1);
}

TEST(SecureControlMessageTest, CallControlDocuments) {
  // Parses the text, builds the message and asks for its type in one go, so an exception from any
  // of these steps reaches the check.
  const auto type = [](const char* text) {
    return SecureControlMessage(parseJson(QByteArray(text))).type();
  };
  EXPECT_EQ(type(R"({"message":"avCallRejected","orig-message-type":"text/x-mervo-call-invite",
                     "orig-message-identifier":"a@b@c","additional-payload":"me"})"),
            ScmType::rejectVoipCall);
  EXPECT_EQ(type(R"({"message":"avCallAccepted"})"), ScmType::acceptVoipCall);
  // An unknown text and a missing "message" both end as unspecified and don't throw.
  EXPECT_EQ(type(R"({"message":"hello"})"), ScmType::unspecified);
  EXPECT_EQ(type(R"({})"), ScmType::unspecified);
  // "avCallAccepted" would be enough to pick a type, but a companion field of the wrong JSON type
  // still makes the document fail.
  EXPECT_THROW(type(R"({"message":"avCallAccepted","orig-message-type":5})"), JsonReadError);
}

}  // namespace
}  // namespace mervo::control_message_data_test
