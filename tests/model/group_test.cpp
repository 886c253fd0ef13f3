/*
 * Checks the rules a Group applies itself: its JSON form, what each role may write or see, trust,
 * muting, titles and member lists. Most rules are laid out as tables that a loop walks through,
 * with one guid for each role. Several of them depend on who is signed in at the fake services, so
 * the sign-ins between the checks are part of the setup and can't be reordered freely.
 */
#include "model/group.h"

#include "model/golden.h"
#include "model/model_test_util.h"
#include "support/fake_clock.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::group_test {
namespace {

using namespace test;
using WR = GroupWriteRight;
using MV = GroupMemberVisibility;

const QString kOwner = QStringLiteral("0:{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}");
const QString kAdmin = QStringLiteral("0:{bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb}");
const QString kWriter = QStringLiteral("0:{cccccccc-cccc-4ccc-8ccc-cccccccccccc}");
const QString kMember = QStringLiteral("0:{dddddddd-dddd-4ddd-8ddd-dddddddddddd}");

// kWriter is in the member list as well as the writer list, while owner and administrator are in
// neither; the tables below depend on this. The restrictions of the type are not applied here, so
// a test that needs them calls updateGroupRestrictions itself.
std::shared_ptr<Group> makeGroup(GroupType type = GroupType::regular) {
  return std::make_shared<Group>(kGroupGuid, type, QStringLiteral("Team"), kOwner,
                                 QStringList{kMember, kWriter}, QStringList{kAdmin},
                                 QStringList{kWriter}, QByteArray(32, 'g'), QByteArray(16, 'v'));
}

class GroupTest : public ::testing::Test {
 protected:
  // Counted in microseconds since 1970: 1,709,632,800 seconds.
  FakeClock clock{1'709'632'800'000'000LL};  // 2024-03-05T10:00:00Z
  FakeModelServices fakes;
};

TEST_F(GroupTest, GoldenJsonAndRoundTrip) {
  auto g = makeGroup(GroupType::announcement);
  g->updateGroupRestrictions();
  // Set after updateGroupRestrictions and unlike the default of an announcement group,
  // anyoneInGroup, so the golden file shows a stored value and not a derived one.
  g->memberVisibility = MV::ownerAndAdmins;
  g->created = DateTime::utc(2024, 1, 2, 3, 4, 5);
  g->calculatedTrustStatus = TrustStatus::messageExchanged;
  g->image = QByteArrayLiteral("png");
  g->description = QStringLiteral("About");
  g->muteEndDate = DateTime::utc(2024, 4, 1);
  g->inviterName = QStringLiteral("Owner");
  GroupSettings settings;
  settings.backgroundImageType = BackgroundImageType::custom;
  // Opaque red. The JSON holds the ARGB number as decimal text, so 0xFFFF0000 is checked below as
  // "4294901760".
  settings.chatBubbleColor = QColor::fromRgba(0xFFFF0000);
  settings.prohibitCopying = true;
  settings.vanishAfterSeconds = 3600;
  settings.sendImageQuality = SendImageQuality{1536, 90, QualityType::standard};
  settings.sendVideoQuality = SendVideoQuality{300'000'000, QualityType::high, QualityType::high};
  // One day in microseconds, whereas vanishAfterSeconds above counts seconds and means one hour.
  settings.automaticallyDeleteMessagesAfterUs = 86'400'000'000LL;
  g->groupSettings = settings;
  GroupInvitation invitation;
  invitation.senderGuid = kOwner;
  invitation.groupGuid = kGroupGuid;
  invitation.groupName = QStringLiteral("Team");
  invitation.groupType = GroupType::announcement;
  invitation.sendDate = DateTime::utc(2024, 1, 2);
  invitation.key = g->key;
  invitation.iv = g->iv;
  g->invitation = invitation;

  const Json json = g->toJson();
  expectGolden(json, "group.json");
  // The counts still catch an added or lost member when the golden file is being rewritten, since
  // expectGolden then compares nothing.
  EXPECT_EQ(json.size(), 41u);
  EXPECT_EQ(json["groupSettings"].size(), 25u);
  EXPECT_EQ(json["groupSettings"]["chatBubbleColor"], "4294901760");
  EXPECT_EQ(json["invitation"].size(), 11u);
  const auto back = Group::fromJson(json);
  // Writing the object again and comparing the texts shows a value that was written but lost or
  // altered on reading.
  EXPECT_EQ(toJsonText(back->toJson()), toJsonText(json));
}

// The reader forgives some things and not others. An undecodable iv or colour becomes empty and
// absent flags and rights get defaults, but a missing list or an unknown enum name throws.
TEST_F(GroupTest, ReaderDefaultsAndFailures) {
  const auto g = Group::fromJson(parseJson(QByteArrayLiteral(
      R"({"guid":"g","ownerGuid":"o","members":[],"administrators":[],"writers":[],
          "iv":"%%%","groupSettings":{"chatBubbleColor":"red","hideNames":true}})")));
  EXPECT_EQ(g->type, ChatType::group);
  EXPECT_EQ(g->groupType, GroupType::regular);
  EXPECT_EQ(g->writeRight, WR::anyoneInGroup);
  EXPECT_EQ(g->ownerVisibility, MV::anyoneInGroup);
  EXPECT_FALSE(g->iv.has_value());
  EXPECT_FALSE(g->isLeft);
  EXPECT_FALSE(g->groupSettings->chatBubbleColor.has_value());
  EXPECT_EQ(g->groupSettings->hideNames, true);
  // In order: no member list, a member that is no text, an unknown write right, an unknown
  // background type inside the settings, and an incomplete invitation. The last two show that an
  // error in a nested object fails the whole group.
  for (const char* bad : {
           R"({"guid":"g","ownerGuid":"o","administrators":[],"writers":[]})",
           R"({"guid":"g","ownerGuid":"o","members":[1],"administrators":[],"writers":[]})",
           R"({"guid":"g","ownerGuid":"o","members":[],"administrators":[],"writers":[],
               "writeRight":"everybody"})",
           R"({"guid":"g","ownerGuid":"o","members":[],"administrators":[],"writers":[],
               "groupSettings":{"backgroundImageType":"tiled"}})",
           R"({"guid":"g","ownerGuid":"o","members":[],"administrators":[],"writers":[],
               "invitation":{"senderGuid":"s","groupGuid":"g","groupName":"n",
                             "sendDate":"2024-01-01T00:00:00Z"}})",
       }) {
    EXPECT_THROW(Group::fromJson(parseJson(QByteArray(bad))), JsonReadError) << bad;
  }
}

// Managed groups share the defaults of regular ones, and large groups those of channels.
TEST_F(GroupTest, DefaultsByGroupType) {
  const struct {
    GroupType type;
    WR writeRight;
    MV visibility;
  } cases[] = {
      {GroupType::regular, WR::anyoneInGroup, MV::anyoneInGroup},
      {GroupType::announcement, WR::ownerAndAdmins, MV::anyoneInGroup},
      {GroupType::restricted, WR::ownerAndWriters, MV::ownerOnly},
      {GroupType::managed, WR::anyoneInGroup, MV::anyoneInGroup},
      {GroupType::channel, WR::writersOnly, MV::ownerOnly},
      {GroupType::largeGroup, WR::writersOnly, MV::ownerOnly},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Group::writeRightFromGroupType(c.type), c.writeRight)
        << enumName(c.type).toStdString();
    EXPECT_EQ(Group::memberVisibilityFromGroupType(c.type), c.visibility);
  }
}

// kWriter may write under ownerAndMembers and membersOnly because it is also a member. The
// administrator may not, as it is missing from the member list.
TEST_F(GroupTest, WhoMayWrite) {
  const struct {
    WR right;
    bool owner, admin, writer, member;
  } cases[] = {
      {WR::anyoneInGroup, true, true, true, true},
      {WR::ownerOnly, true, false, false, false},
      {WR::ownerAndAdmins, true, true, false, false},
      {WR::ownerAndMembers, true, false, true, true},
      {WR::membersOnly, false, false, true, true},
      {WR::ownerAndWriters, true, false, true, false},
      {WR::writersOnly, false, false, true, false},
  };
  fakes.signIn(kOwner);  // the own account may write in each of these
  for (const auto& c : cases) {
    SCOPED_TRACE(enumName(c.right).toStdString());
    auto g = makeGroup();
    g->writeRight = c.right;
    EXPECT_EQ(g->canWrite(kOwner), c.owner);
    EXPECT_EQ(g->canWrite(kAdmin), c.admin);
    EXPECT_EQ(g->canWrite(kWriter), c.writer);
    EXPECT_EQ(g->canWrite(kMember), c.member);
  }
}

// Two separate questions: isReadOnlyGroup asks about the current account, canWrite about the guid
// passed in, but canWrite also refuses when the current account is confined to reading.
TEST_F(GroupTest, ChannelWriteRightsOfTheOwnAccount) {
  auto channel = makeGroup(GroupType::channel);
  // Gives the channel its writersOnly right, on which the checks below rest.
  channel->updateGroupRestrictions();
  EXPECT_TRUE(channel->isReadOnlyGroup());  // no current account

  fakes.signIn(kWriter);
  EXPECT_FALSE(channel->isReadOnlyGroup());
  EXPECT_TRUE(channel->canWrite(kWriter));

  // The owner doesn't see the group as read-only, yet under writersOnly canWrite refuses the
  // owner's guid.
  fakes.signIn(kOwner);  // owner, but not a writer
  EXPECT_FALSE(channel->isReadOnlyGroup());
  EXPECT_FALSE(channel->canWrite(kOwner));

  fakes.signIn(kMember);
  EXPECT_TRUE(channel->isReadOnlyGroup());
  // Even kWriter is refused now, though it was allowed above: the signed-in member can only read,
  // and that is decided before the role of the guid.
  for (const auto& guid : {kOwner, kWriter, kMember}) EXPECT_FALSE(channel->canWrite(guid));

  auto regular = makeGroup();
  EXPECT_TRUE(regular->canWrite(kMember));
  regular->isArchived = true;
  EXPECT_FALSE(regular->canWrite(kMember));
  // Cleared again so that the next refusal is due to isLeft alone. Having left shuts out even the
  // owner.
  regular->isArchived = false;
  regular->isLeft = true;
  EXPECT_FALSE(regular->canWrite(kOwner));
}

// The administrator is not covered by ownerAndWriters, nor the writer by ownerAndAdmins;
// ownerAdminsAndWriters joins the two.
TEST_F(GroupTest, WhoSeesTheMemberList) {
  const struct {
    MV visibility;
    bool owner, admin, writer, member;
  } cases[] = {
      {MV::anyoneInGroup, true, true, true, true},
      {MV::ownerOnly, true, false, false, false},
      {MV::ownerAndAdmins, true, true, false, false},
      {MV::ownerAndWriters, true, false, true, false},
      {MV::ownerAdminsAndWriters, true, true, true, false},
  };
  auto g = makeGroup();
  // Nobody is signed in yet, and without a current account the list stays hidden. This must come
  // before the loop, which signs in.
  EXPECT_FALSE(g->shouldShowMemberList());
  for (const auto& c : cases) {
    SCOPED_TRACE(enumName(c.visibility).toStdString());
    g->memberVisibility = c.visibility;
    const bool expected[] = {c.owner, c.admin, c.writer, c.member};
    const QString guids[] = {kOwner, kAdmin, kWriter, kMember};
    // shouldShowMemberList takes no guid, so each role has to sign in to be asked. Both arrays
    // hold the roles in the same order.
    for (int i = 0; i < 4; ++i) {
      fakes.signIn(guids[i]);
      EXPECT_EQ(g->shouldShowMemberList(), expected[i]) << i;
    }
  }
}

// Two others are in the group, the first as member and the second as administrator. The result
// isn't simply the lowest status: untrusted before unspecified gives untrusted, the other way
// round unspecified, so the first of these two met decides. Someone without a contact record
// counts as unspecified.
TEST_F(GroupTest, TrustStatusTable) {
  using TS = TrustStatus;
  const QString other1 = QStringLiteral("0:{e1}");
  const QString other2 = QStringLiteral("0:{e2}");
  const struct {
    std::optional<TS> first, second;  // nothing: no contact record
    TS expected;
  } cases[] = {
      {TS::verified, TS::messageExchanged, TS::messageExchanged},
      {TS::verified, TS::verified, TS::verified},
      {TS::messageExchanged, TS::untrusted, TS::untrusted},
      {TS::untrusted, TS::unspecified, TS::untrusted},
      {TS::unspecified, TS::untrusted, TS::unspecified},
      {TS::verified, std::nullopt, TS::unspecified},
  };
  fakes.signIn(kOwner);
  for (const auto& c : cases) {
    // Records of the previous row would otherwise fill in for a contact that this row leaves out.
    fakes.contacts->database.clear();
    if (c.first) fakes.addContact(other1, std::nullopt, *c.first);
    if (c.second) fakes.addContact(other2, std::nullopt, *c.second);
    // The owner is the signed-in account and is skipped, which leaves the two contacts of the row
    // to decide.
    Group g(kGroupGuid, GroupType::regular, std::nullopt, kOwner, {other1}, {other2}, {},
            std::nullopt, std::nullopt);
    runVoidTask(g.checkTrustStatus());
    EXPECT_EQ(g.calculatedTrustStatus, c.expected);
  }
  // The own account is skipped; a managed group is verified whoever is in it.
  Group alone(kGroupGuid, GroupType::regular, std::nullopt, kOwner, {kOwner}, {}, {}, std::nullopt,
              std::nullopt);
  runVoidTask(alone.checkTrustStatus());
  // With nobody left to check, the status stays at its best value.
  EXPECT_EQ(alone.calculatedTrustStatus, TS::verified);
  // The member has no contact record, which would make a regular group unspecified.
  Group managed(kGroupGuid, GroupType::managed, std::nullopt, kOwner, {QStringLiteral("x")}, {}, {},
                std::nullopt, std::nullopt);
  runVoidTask(managed.checkTrustStatus());
  EXPECT_EQ(managed.calculatedTrustStatus, TS::verified);
  // Members first, then administrators, then the owner.
  fakes.contacts->databaseLookups.clear();
  // The recorded lookups show the order. The first one must be the first entry of the member list,
  // before anyone who is an administrator or the owner.
  Group order(kGroupGuid, GroupType::regular, std::nullopt, kWriter, {kMember, kAdmin},
              {kAdmin, kOwner}, {}, std::nullopt, std::nullopt);
  runVoidTask(order.checkTrustStatus());
  EXPECT_EQ(fakes.contacts->databaseLookups.first(), kMember);
}

// isMuted also changes the group: asking after the end has passed clears the date.
TEST_F(GroupTest, MuteState) {
  auto g = makeGroup();
  EXPECT_FALSE(g->isMuted());
  g->muteEndDate = DateTime::nowUtc().addSeconds(-1);
  EXPECT_FALSE(g->isMuted());
  EXPECT_FALSE(g->muteEndDate.has_value());
  // The end itself still counts as muted. This relies on the fixture's clock not moving between
  // the two lines.
  g->muteEndDate = DateTime::nowUtc();
  EXPECT_TRUE(g->isMuted());
  EXPECT_FALSE(g->isMutedPermanently());
  // Permanent means an end from the start of 2100 in local time; one second earlier is an ordinary
  // end date.
  g->muteEndDate = DateTime::local(2100, 1, 1);
  EXPECT_TRUE(g->isMutedPermanently());
  g->muteEndDate = DateTime::local(2099, 12, 31, 23, 59, 59);
  EXPECT_FALSE(g->isMutedPermanently());
}

// The suffixes come in a fixed order whatever order the flags were set in: deleted is set after
// left but stands before it.
TEST_F(GroupTest, TitlesAndNames) {
  auto g = makeGroup();
  g->isArchived = true;
  g->isLeft = true;
  EXPECT_EQ(g->title(), QStringLiteral("Team (Archived) (You left this group.)"));
  g->isDeleted = true;
  g->isReadOnly = true;
  EXPECT_EQ(g->title(),
            QStringLiteral("Team (Archived) (Deleted) (You left this group.) (Read only)"));
  g->name.reset();
  g->isArchived = g->isLeft = g->isDeleted = g->isReadOnly = false;
  // The placeholder for a group whose name isn't known.
  EXPECT_EQ(g->title(), QStringLiteral("⏳"));
  EXPECT_EQ(groupTypeLocalized(GroupType::channel), QStringLiteral("Channel"));
  EXPECT_EQ(newGroupTypeTitle(GroupType::announcement), QStringLiteral("New announcement group"));
  // Announcement groups have a title of their own; a channel gets the general one.
  EXPECT_EQ(newGroupTypeTitle(GroupType::channel), QStringLiteral("New group"));
}

TEST_F(GroupTest, MemberListsAndCrypto) {
  Group g(kGroupGuid, GroupType::regular, std::nullopt, kOwner, {kMember}, {}, {}, std::nullopt,
          std::nullopt);
  // Skips guids that are already there and repeats within the argument, so one of these three is
  // added.
  g.addMembers({kMember, kAdmin, kAdmin});
  EXPECT_EQ(g.members, (QStringList{kMember, kAdmin}));
  // Appends past addMembers to force a duplicate. From member, admin, member, removeMembers then
  // takes out the first match and leaves admin, member.
  g.members << kMember;
  g.removeMembers(QStringList{kMember});
  EXPECT_EQ(g.members, (QStringList{kAdmin, kMember}));
  // No list means nothing to remove.
  g.removeMembers(std::nullopt);
  g.addAdmins(QStringList{kAdmin});
  g.addAdmins(QStringList{kAdmin});
  EXPECT_EQ(g.administrators, QStringList{kAdmin});
  g.removeAdmins(QStringList{kAdmin});
  EXPECT_TRUE(g.administrators.isEmpty());

  EXPECT_EQ(g.crypto(), nullptr);
  // The earlier null is not remembered: once a key is set, the next call builds the crypto object,
  // with 16 zero bytes for the missing iv.
  g.key = QByteArray(32, 'k');
  const AesCrypto* crypto = g.crypto();
  ASSERT_NE(crypto, nullptr);
  EXPECT_EQ(crypto->iv(), QByteArray(16, '\0'));
  // The second call returns the same object, so the group holds on to it and the caller must not
  // delete it.
  EXPECT_EQ(g.crypto(), crypto);
}

}  // namespace
}  // namespace mervo::group_test
