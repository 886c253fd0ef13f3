/*
 * Checks the forms in which a Group leaves the program and comes back: the protobuf create request
 * with its invitations, the encrypted legacy JSON, the server record and the device coupling JSON.
 * The tests drive asynchronous conversions through runTask, so a result has an outer layer from
 * the runner and an inner one from the conversion, and both can be empty. What comes out depends
 * on the fake services as well as on the group: who is signed in, who has a contact record and who
 * has an RSA key. Encrypted fields are opened with an AesCrypto built separately from the group's
 * key and iv, so a test doesn't rely on the group to check itself.
 */
#include "model/control_message_data.h"
#include "model/group.h"

#include "model/model_test_util.h"
#include "model/pb_time.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/group.pb.h"
#include "net/mervo/pb/group_service.pb.h"

#include <gtest/gtest.h>

namespace mervo::group_conversions_test {
namespace {

using namespace test;
namespace pb = net::mervo::pb;

const QString kInvitee = QStringLiteral("0:{e1e1e1e1-e1e1-4e1e-8e1e-e1e1e1e1e1e1}");
// No test here adds a contact record for this guid, so it plays the member that an invitation
// can't be made for.
const QString kStranger = QStringLiteral("0:{e2e2e2e2-e2e2-4e2e-8e2e-e2e2e2e2e2e2}");
// An administrator in ownGroup, but the owner in the invitation test and in serverRecord.
const QString kAdminGuid = QStringLiteral("0:{e3e3e3e3-e3e3-4e3e-8e3e-e3e3e3e3e3e3}");

// Protobuf hands out bytes fields as std::string. The conversion goes by length, so zero bytes
// inside keys or ciphertext survive.
QByteArray bytesOf(const std::string& s) {
  return QByteArray::fromStdString(s);
}

// A failed take from the pool marks the running test as failed but doesn't stop it; the caller
// still gets an object, then without a usable pair.
std::shared_ptr<RsaCrypto> newRsa() {
  auto rsa = std::make_shared<RsaCrypto>();
  EXPECT_TRUE(test::takePooledRsaPair(*rsa));
  return rsa;
}

// GoogleTest builds a new fixture for each test, so signing in as someone else, or out, in one
// test doesn't change the starting point of the next.
class GroupConversionsTest : public ::testing::Test {
 protected:
  GroupConversionsTest() {
    me = fakes.signIn(kMyGuid);
    // The Ö tells the text forms apart: it is two bytes in UTF-8, and the whole name in Base64 is
    // "T3duZXIgw5Y=".
    me->setNickname(QStringLiteral("Owner Ö"));
  }

  // The own account is owner and writer, kInvitee the single member and kAdminGuid the
  // administrator. The default key is evaluated on each call, so two groups made this way have
  // different keys unless the test passes one.
  std::shared_ptr<Group> ownGroup(GroupType type = GroupType::regular,
                                  QByteArray key = AesCrypto::generateNewAesKey()) {
    auto g = std::make_shared<Group>(kGroupGuid, type, QStringLiteral("Team"), kMyGuid,
                                     QStringList{kInvitee}, QStringList{kAdminGuid},
                                     QStringList{kMyGuid}, key, AesCrypto::generateNewIV());
    g->updateGroupRestrictions();
    return g;
  }

  // Declared before the account, so it exists when the constructor signs in and outlives the
  // fixture's reference to the account.
  FakeModelServices fakes;
  std::shared_ptr<Account> me;
};

// Follows one invitation from the owner to the invitee: the owner builds the request, the invitee
// unwraps the group key with its private RSA key and then decodes the legacy data with it. Both
// sides need RSA pairs for this.
TEST_F(GroupConversionsTest, TheFullGroupLoop) {
  // Signs in again because the account from the constructor has no RSA pair. The nickname belonged
  // to that earlier account and has to be set once more.
  me = fakes.signIn(kMyGuid, newRsa());
  me->setNickname(QStringLiteral("Owner Ö"));
  auto invitee = fakes.addContact(kInvitee, QStringLiteral("Ivy"));
  const auto inviteeKeys = newRsa();
  // The contact record is where the owner's side finds the key to wrap the group key with. The
  // test keeps the pair itself to unwrap it later.
  FakeModelServices::giveRsaKey(*invitee, *inviteeKeys);
  // A large group shows the difference between the two forms: protobuf has a value of its own for
  // it, while the legacy text shares one with regular groups.
  auto group = ownGroup(GroupType::largeGroup);
  const auto request = runTask(group->toPbCreteGroupRequest(QStringLiteral("Welcome")));
  ASSERT_TRUE(request && *request);
  const auto& r = **request;
  EXPECT_EQ(r.guid(), kGroupGuid.toStdString());
  EXPECT_EQ(r.owner_guid(), kMyGuid.toStdString());
  EXPECT_EQ(bytesOf(r.iv()), *group->iv);
  EXPECT_EQ(r.type(), pb::GROUP_TYPE_LARGE_GROUP);
  // Base64 in the request, clear text in the group data.
  EXPECT_EQ(r.owner_nickname(), QStringLiteral("Owner Ö").toUtf8().toBase64().toStdString());
  // The same nickname must not be encoded in both places or in neither: a reader of the request
  // decodes Base64, a reader of the group data does not.
  EXPECT_EQ(r.data().owner_nickname(), "Owner Ö");
  EXPECT_EQ(r.admins_size(), 1);
  EXPECT_EQ(r.writers_size(), 1);
  ASSERT_EQ(r.member_invitations_size(), 1);
  const auto& invitation = r.member_invitations(0);
  // The invitation carries the very same ciphertext as the group data, so whoever can open one can
  // open the other.
  EXPECT_EQ(invitation.legacy_data(), r.data().legacy_data());
  EXPECT_EQ(invitation.recipient_guid(), kInvitee.toStdString());
  EXPECT_EQ(invitation.sender_guid(), kMyGuid.toStdString());
  // One check for two fields: it fails as soon as either of the keys without the RSA suffix is
  // set.
  EXPECT_FALSE(invitation.has_sender_key() || invitation.has_recipient_key());
  EXPECT_TRUE(invitation.has_sender_key_rsa());
  // Name and invitation message are both encrypted under the group's key and the iv that the
  // request sends in the clear.
  const AesCrypto holder(*group->key, *group->iv);
  EXPECT_EQ(holder.decryptToString(bytesOf(r.data().name())), QStringLiteral("Team"));
  EXPECT_EQ(holder.decryptToString(bytesOf(invitation.invitation_message())),
            QStringLiteral("Welcome"));

  // The invitee unwraps its key; the server stand-in relays the invitation's legacy data.
  const auto unwrapped = inviteeKeys->decrypt(bytesOf(invitation.recipient_key_rsa()));
  ASSERT_TRUE(unwrapped.has_value());
  // The unwrapped bytes are legacy XML holding key and iv together, so the invitee needs nothing
  // else to decrypt.
  const AesCrypto received = parseLegacyKeyXml(*unwrapped);
  EXPECT_EQ(received.key(), *group->key);
  EXPECT_EQ(received.iv(), group->iv);
  // Just the type and the legacy data are filled in. Group name, type, message and nickname
  // expected below must therefore come out of the encrypted legacy data, and the sender from the
  // argument.
  pb::ControlMessageData wire;
  wire.set_type(pb::CONTROL_MESSAGE_GROUP_INVITED);
  wire.mutable_group_invited()->set_data(invitation.legacy_data());

  // From here on the current account is the recipient. Decoding as the owner would test the wrong
  // side.
  fakes.signIn(kInvitee);
  const auto data = runTask(
      ControlMessageData::controlMessageDataFromGrpc(wire, received, kMyGuid, std::nullopt));
  ASSERT_TRUE(data && *data);
  ASSERT_EQ((*data)->type, ControlMessageType::groupInvited);
  // A reference into data, which has to stay alive while the checks below use it.
  const auto& got = *(*data)->invitation;
  EXPECT_EQ(got.groupGuid, kGroupGuid);
  EXPECT_EQ(got.senderGuid, kMyGuid);
  EXPECT_EQ(got.groupName, QStringLiteral("Team"));
  EXPECT_EQ(got.groupType, GroupType::regular);  // a large group travels as "ChatRoom"
  EXPECT_EQ(got.key, group->key);
  EXPECT_EQ(got.iv, group->iv);
  EXPECT_EQ(got.invitationMessage, QStringLiteral("Welcome"));
  EXPECT_EQ(got.senderNickname, QStringLiteral("Owner Ö"));
  // This mapping is why the type changed on the way: largeGroup is written as "ChatRoom", and that
  // text reads back as regular.
  EXPECT_EQ(Group::legacyGroupType(GroupType::largeGroup), QStringLiteral("ChatRoom"));
}

// The own account is merely an administrator here, which separates "sender is the owner" from
// "sender is whoever is signed in". Of the three guids asked for, kStranger is dropped without
// failing the rest.
TEST_F(GroupConversionsTest, InvitationsNameTheOwnerAndSkipUnknownMembers) {
  auto group = std::make_shared<Group>(kGroupGuid, GroupType::regular, QStringLiteral("Team"),
                                       kAdminGuid, QStringList{}, QStringList{kMyGuid},
                                       QStringList{}, QByteArray(32, 'g'), QByteArray(16, 'v'));
  // The owner's nickname is taken from this record, since the owner is not the signed-in account.
  fakes.addContact(kAdminGuid, QStringLiteral("Boss"));
  fakes.addContact(kInvitee, QStringLiteral("Ivy"));
  fakes.addContact(kThirdGuid, QStringLiteral("Tom"));
  const auto invitations =
      runTask(group->createInvitations({kInvitee, kStranger, kThirdGuid}, std::nullopt));
  ASSERT_TRUE(invitations && *invitations);
  ASSERT_EQ((*invitations)->size(), 2u);
  for (const auto& invitation : **invitations) {
    EXPECT_EQ(invitation->sender_guid(), kAdminGuid.toStdString());  // not the own account
    // Clear text, unlike owner_nickname in the create request, where "Boss" would be "Qm9zcw==".
    EXPECT_EQ(invitation->sender_nickname(), "Boss");
    EXPECT_FALSE(invitation->has_invitation_message());
    EXPECT_FALSE(invitation->has_recipient_key_rsa());  // the fakes have no RSA keys
    EXPECT_FALSE(invitation->has_group_image());
    EXPECT_EQ(invitation->group_type(), pb::GROUP_TYPE_GROUP);
  }
  // The skipped guid leaves no gap and the requested order is kept: index 0 is kInvitee, index 1
  // is kThirdGuid.
  EXPECT_EQ((*invitations)->at(1)->recipient_guid(), kThirdGuid.toStdString());
  // When no invitation is left, the result is an empty optional and not an empty list.
  EXPECT_FALSE(runTask(group->createInvitations({kStranger}, std::nullopt))->has_value());
}

// A conversion that can't encrypt reports this through its result and doesn't throw: a null
// pointer for the request, an empty optional for the group info and the encrypted name.
TEST_F(GroupConversionsTest, AGroupWithoutKeyGetsNoRequestAndNoGroupInfo) {
  auto group = ownGroup();
  group->key.reset();
  EXPECT_EQ(*runTask(group->toPbCreteGroupRequest(std::nullopt)), nullptr);
  EXPECT_FALSE(runTask(group->legacyGroupInfo())->has_value());
  EXPECT_FALSE(runTask(group->getEncryptedGroupName(QStringLiteral("x")))->has_value());
  EXPECT_FALSE(runTask(group->createInvitations({kInvitee}, std::nullopt))->has_value());

  // This group has its key, so the missing account alone is what stops the two conversions below.
  auto withoutAccount = ownGroup();
  fakes.signOut();
  EXPECT_EQ(*runTask(withoutAccount->toPbCreteGroupRequest(std::nullopt)), nullptr);
  EXPECT_FALSE(runTask(withoutAccount->legacyGroupInfo())->has_value());
}

// A missing name or description is still sent, as an encrypted empty text, whereas a missing image
// leaves its field unset. A reader can thus not tell a missing name from an empty one.
TEST_F(GroupConversionsTest, CreateRequestEncryptsEmptyTextsButNoMissingImage) {
  auto group = ownGroup();
  group->name.reset();
  const auto request = *runTask(group->toPbCreteGroupRequest(std::nullopt));
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->data().has_description());
  EXPECT_TRUE(request->data().has_name());
  EXPECT_FALSE(request->data().has_image());
  EXPECT_EQ(request->member_invitations_size(), 0);  // the member has no contact record
  const AesCrypto holder(*group->key, *group->iv);
  const Json data = parseJson(holder.decryptToString(bytesOf(request->data().legacy_data())));
  // The comparison is on the text, so member order and the empty members count too. The legacy
  // JSON writes a missing image as "", while the protobuf data omits it.
  EXPECT_EQ(
      toJsonText(data),
      QStringLiteral(R"({"GroupName":"","GroupImage":"","roomtype":"ChatRoom","GroupGuid":")") +
          kGroupGuid +
          QStringLiteral(R"(","Nickname":"Owner Ö","Phone":"","contentType":"model/invitation"})"));
}

// The group info for updates is a smaller JSON than the one in an invitation: no guid, nickname,
// phone or content type.
TEST_F(GroupConversionsTest, LegacyGroupInfoAndEncryptedName) {
  auto group = ownGroup(GroupType::channel);
  group->image = QByteArrayLiteral("img");
  // groupSettings is optional and needs a value before a member can be set through it.
  group->groupSettings = GroupSettings{};
  group->groupSettings->hideNames = true;
  const auto info = *runTask(group->legacyGroupInfo());
  ASSERT_TRUE(info.has_value());
  const AesCrypto holder(*group->key, *group->iv);
  const Json json = parseJson(holder.decryptToString(*info));
  EXPECT_EQ(json["GroupName"], "Team");
  // The three bytes "img" in Base64.
  EXPECT_EQ(json["GroupImage"], "aW1n");
  EXPECT_EQ(json["roomtype"], "Channel");
  // The settings are JSON text inside the JSON, not a nested object, so they are parsed a second
  // time below. The assertion stops the test before get would throw on another kind.
  ASSERT_TRUE(json["GroupSettings"].is_string());
  EXPECT_EQ(
      parseJson(QString::fromStdString(json["GroupSettings"].get<std::string>()))["hideNames"],
      true);
  // Name, image, room type and settings; a member added to the group info shows up here.
  EXPECT_EQ(json.size(), 4u);
  // The text passed in is encrypted, not the group's own name, which is still "Team".
  const auto name = *runTask(group->getEncryptedGroupName(QStringLiteral("Neu")));
  EXPECT_EQ(holder.decryptToString(*name), QStringLiteral("Neu"));
}

// Builds a record whose legacy data is encrypted under the given key and iv, and which carries
// that iv. Members are left empty on purpose, and passing a key other than the group's gives a
// record the group can't read.
pb::Group serverRecord(const QByteArray& key, const QByteArray& iv, const Json& info) {
  pb::Group record;
  record.set_iv(iv.toStdString());
  record.set_owner_guid(kAdminGuid.toStdString());
  record.add_admins(kThirdGuid.toStdString());
  record.add_writers(kInvitee.toStdString());
  dateTimeToPb(DateTime::utc(2030, 1, 1), record.mutable_mute_end_date());
  record.set_legacy_data(AesCrypto(key, iv).encryptBytes(toJsonBytes(info)).toStdString());
  return record;
}

// One group takes a series of records, and each step starts from the state the previous one left,
// so the order of the blocks matters.
TEST_F(GroupConversionsTest, UpdateFromServerRecord) {
  FakeClock clock;
  // A fixed key: with a random one, one record in about 256 decrypted under the wrong key below
  // ends in valid padding, and the garbage is then only logged.
  auto group = ownGroup(GroupType::announcement, QByteArray(32, 'k'));
  // Set away from what an announcement group gets, so that the later check shows the update
  // computing the right again.
  group->writeRight = GroupWriteRight::anyoneInGroup;
  group->image = QByteArrayLiteral("old");
  // Differs from the group's own iv: the text comes out right only if the update decrypts with the
  // iv of the record.
  const QByteArray recordIv(16, 'r');
  const Json info = parseJson(QByteArrayLiteral(
      R"({"GroupName":"Renamed","GroupImage":"","roomtype":"ChatRoom",
          "GroupSettings":"{\"hideAvatars\":true}"})"));
  const auto updated = runTask(group->updateFromPb(serverRecord(*group->key, recordIv, info)));
  // The result is an optional, so this also fails when the task gave no value.
  EXPECT_EQ(updated, true);
  EXPECT_EQ(group->name, QStringLiteral("Renamed"));
  EXPECT_EQ(group->image, QByteArray());  // empty bytes, not none
  EXPECT_EQ(group->groupSettings->hideAvatars, true);
  EXPECT_EQ(group->ownerGuid, kAdminGuid);
  EXPECT_EQ(group->members, QStringList{kInvitee});  // an empty list keeps the local one
  EXPECT_EQ(group->administrators, QStringList{kThirdGuid});
  EXPECT_EQ(group->writers, QStringList{kInvitee});
  EXPECT_EQ(group->muteEndDate, DateTime::utc(2030, 1, 1));
  // The value for an announcement group. The record's "ChatRoom" doesn't turn the group into a
  // regular one, which would have anyoneInGroup.
  EXPECT_EQ(group->writeRight, GroupWriteRight::ownerAndAdmins);
  EXPECT_TRUE(group->calculatedTrustStatus.has_value());

  // Unreadable settings keep the old ones.
  test::LogCapture logs;
  // There is no GroupName in this JSON either, and a name that is absent leaves the current one
  // alone.
  const Json badSettings = parseJson(QByteArrayLiteral(R"({"GroupSettings":"{oops"})"));
  EXPECT_EQ(runTask(group->updateFromPb(serverRecord(*group->key, recordIv, badSettings))), true);
  EXPECT_EQ(group->groupSettings->hideAvatars, true);
  EXPECT_EQ(group->name, QStringLiteral("Renamed"));
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("Couldn't parse group settings")), 1);

  // Without legacy data the other fields still change.
  auto record = serverRecord(*group->key, recordIv, info);
  record.clear_legacy_data();
  // Unlike an empty member list, an absent mute date is taken over: it ends the muting.
  record.clear_mute_end_date();
  record.set_owner_guid(kMyGuid.toStdString());
  // False although owner and mute date change below, and true above although the settings were
  // unreadable: the result is no measure of whether a field changed.
  EXPECT_EQ(runTask(group->updateFromPb(record)), false);
  EXPECT_FALSE(group->muteEndDate.has_value());
  EXPECT_EQ(group->ownerGuid, kMyGuid);

  // A wrong key ends the operation with its error, after the fields before it changed.
  auto wrong = serverRecord(QByteArray(32, 'w'), recordIv, info);
  // Another owner than the current kMyGuid, so the partial change can be seen.
  wrong.set_owner_guid(kThirdGuid.toStdString());
  // Nothing is rolled back. A caller that catches the error holds a group with some fields already
  // from the new record.
  EXPECT_ANY_THROW(runTask(group->updateFromPb(wrong)));
  EXPECT_EQ(group->ownerGuid, kThirdGuid);

  group->key.reset();
  auto noKey =
      std::make_shared<Group>(kGroupGuid, GroupType::regular, std::nullopt, kMyGuid, QStringList{},
                              QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  EXPECT_EQ(runTask(noKey->updateFromPb(record)), false);
  EXPECT_EQ(noKey->ownerGuid, kMyGuid);
}

// Records of older clients use other member names, such as aes_key beside aesKey and member beside
// members, and write flags as text. What is absent is filled with defaults, some of them from the
// group type.
TEST_F(GroupConversionsTest, CouplingRecordsOfOlderClients) {
  const auto g = Group::fromDeviceCouplingJson(parseJson(QByteArrayLiteral(
      R"({"guid":"3:{g}","aes_key":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c=","iv":"ivDummy",
          "member":["a","b"],"confirmed":"unblocked","readonly":"true","type":"Channel",
          "invitedDate":"2024-01-01T10:00:00Z","pinPosition":2})")));
  ASSERT_NE(g, nullptr);
  // The text "ivDummy" is recognised as such and gives 16 zero bytes; it is not decoded as Base64.
  EXPECT_EQ(g->iv, QByteArray(16, '\0'));
  // Ten groups of "Z2dn" give 30 bytes and "Z2c=" two more, together the 32 bytes of the key.
  EXPECT_EQ(g->key, QByteArray(32, 'g'));
  EXPECT_EQ(g->members, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_TRUE(g->confirmed);
  EXPECT_TRUE(g->isReadOnly);
  EXPECT_EQ(g->groupType, GroupType::channel);
  // The record names neither right nor visibility; both follow from the type Channel.
  EXPECT_EQ(g->writeRight, GroupWriteRight::writersOnly);
  EXPECT_EQ(g->adminVisibility, GroupMemberVisibility::ownerOnly);
  EXPECT_EQ(g->ownerGuid, QStringLiteral("0:{00000000-0000-0000-0000-000000000000}"));
  EXPECT_EQ(g->name, QStringLiteral("⏳"));
  EXPECT_EQ(g->invited, DateTime::utc(2024, 1, 1, 10));
  EXPECT_EQ(g->pinPosition, 2);
  EXPECT_TRUE(g->writers.isEmpty());

  test::LogCapture logs;
  // Values of the wrong kind: a text for members and a number inside admins. Each costs one log
  // line and leaves an empty list, and the group is still read.
  const auto plain = Group::fromDeviceCouplingJson(parseJson(QByteArrayLiteral(
      R"({"guid":"3:{g}","aesKey":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c=",
          "iv":"dnZ2dnZ2dnZ2dnZ2dnZ2dg==","members":"x","admins":[1],"owner":"o","name":"N",
          "confirmed":true,"writers":["w"]})")));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->members.isEmpty());
  EXPECT_TRUE(plain->administrators.isEmpty());
  // The record's writers are not taken over, even though the list is well formed.
  EXPECT_TRUE(plain->writers.isEmpty());
  EXPECT_EQ(plain->groupType, GroupType::regular);
  EXPECT_EQ(plain->ownerGuid, QStringLiteral("o"));
  EXPECT_TRUE(plain->confirmed);
  EXPECT_FALSE(plain->isReadOnly);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("could not parse json['member']")), 1);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("could not parse json['admins']")), 1);
  // Here the date is simply absent, which is logged just like a value that can't be read.
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("could not parse json['invitedDate']")), 1);
  // The log names the kind of an outside value, never the value.
  EXPECT_TRUE(logs.contains(QStringLiteral("could not parse json['member'] as List<String> text")));
  EXPECT_FALSE(logs.contains(QStringLiteral("\"x\"")));

  // No guid, a key that isn't Base64, an iv that isn't Base64: without these there is no group,
  // and the reader returns null.
  for (const char* noGroup : {R"({"aesKey":"Z2c="})", R"({"guid":"g","aesKey":"!!"})",
                              R"({"guid":"g","aesKey":"Z2dn","iv":"??"})"}) {
    EXPECT_EQ(Group::fromDeviceCouplingJson(parseJson(QByteArray(noGroup))), nullptr) << noGroup;
  }
  // A date or write right that is present but unreadable throws, where a bad list above was merely
  // logged. Callers must be ready for both null and an exception.
  EXPECT_THROW(Group::fromDeviceCouplingJson(parseJson(QByteArrayLiteral(
                   R"({"guid":"g","aesKey":"Z2dn","iv":"ivDummy","dateInvited":"soon"})"))),
               JsonReadError);
  EXPECT_THROW(Group::fromDeviceCouplingJson(parseJson(QByteArrayLiteral(
                   R"({"guid":"g","aesKey":"Z2dn","iv":"ivDummy","writeRight":"all"})"))),
               JsonReadError);
}

TEST(GroupTypeNamesTest, LegacyAndWireForms) {
  // One row for each type, tying together the legacy text and the protobuf value.
  const struct {
    GroupType type;
    const char* legacy;
    pb::GroupType wire;
  } cases[] = {
      {GroupType::regular, "ChatRoom", pb::GROUP_TYPE_GROUP},
      {GroupType::announcement, "AnnouncementRoom", pb::GROUP_TYPE_ANNOUNCEMENT},
      {GroupType::restricted, "RestrictedRoom", pb::GROUP_TYPE_RESTRICTED},
      {GroupType::managed, "ManagedRoom", pb::GROUP_TYPE_MANAGED},
      {GroupType::channel, "Channel", pb::GROUP_TYPE_CHANNEL},
      {GroupType::largeGroup, "ChatRoom", pb::GROUP_TYPE_LARGE_GROUP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Group::legacyGroupType(c.type), QLatin1String(c.legacy));
    Group g(kGroupGuid, c.type, std::nullopt, kMyGuid, {}, {}, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(g.pbGroupType(), c.wire);
    // Two rows share "ChatRoom", so the way back can't yield largeGroup.
    if (c.type != GroupType::largeGroup) {
      EXPECT_EQ(Group::groupTypeFromLegacy(QLatin1String(c.legacy)), c.type);
    }
  }
  // The match is case-sensitive, and an unknown text falls back to regular without an error.
  EXPECT_EQ(Group::groupTypeFromLegacy(QStringLiteral("channel")), GroupType::regular);
}

}  // namespace
}  // namespace mervo::group_conversions_test
