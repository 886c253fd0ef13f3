// The group pages' and message lists' rules without a window: the group a creation builds, the
// rights on the group page, the member card, the groups offered for selection, the archived
// chats' order and the sections of the unread and starred lists.
#include "ui/groups/group_rules.h"
#include "functions/guid_functions.h"
#include "model/account.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/fake_identity_services.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace mervo {
namespace {

// Feeds plain values into the rule classes and compares the results, with each class tested apart
// from the others. The builder turns members, a type and administrators into a Group; the rights
// are computed from a finished Group and the own GUID; the card model takes its whole state
// through update() and is then read by rows, caption and footer. The last tests cover the order of
// group and archived lists, the shared selection and the collapsible message sections. GUIDs come
// from short names, guidOf("a") giving 0:{a}, to keep the expected lists readable.
QString guidOf(const char* name) {
  return QStringLiteral("0:{%1}").arg(QLatin1String(name));
}

TEST(NewGroupBuilderTest, MembersKeepTheirOrderWithTheOwnerLastOnce) {
  const QString me = guidOf("me");
  // The second "b" is dropped and the first keeps its place, then the own GUID is appended: b, a,
  // me.
  NewGroupBuilder builder({guidOf("b"), guidOf("a"), guidOf("b")}, me, GroupType::regular);
  EXPECT_EQ(builder.members(), (QStringList{guidOf("b"), guidOf("a"), me}));
  // An own GUID that is already in the list stays where it was given and is not moved to the end.
  NewGroupBuilder handedOwn({me, guidOf("a")}, me, GroupType::regular);
  EXPECT_EQ(handedOwn.members(), (QStringList{me, guidOf("a")}));
  // Without an own GUID nothing is appended, so no null entry gets into the members.
  NewGroupBuilder noAccount({guidOf("a")}, QString(), GroupType::regular);
  EXPECT_EQ(noAccount.members(), (QStringList{guidOf("a")}));
}

TEST(NewGroupBuilderTest, WritersAndWriteRightFollowTheTypeAndTheAdministrators) {
  const QString me = guidOf("me");
  struct Case {
    GroupType type;
    QStringList admins;
    GroupWriteRight right;
    // True expects the writers to equal the full member list, owner included. False expects
    // exactly the administrators, so an announcement group without any has an empty writer list
    // and the owner is covered by the write right alone.
    bool writersAreMembers;
  };
  const QStringList two{guidOf("a"), guidOf("b")};
  const std::vector<Case> cases{
      {GroupType::regular, {}, GroupWriteRight::anyoneInGroup, true},
      {GroupType::regular, {guidOf("a")}, GroupWriteRight::anyoneInGroup, true},
      {GroupType::regular, two, GroupWriteRight::anyoneInGroup, true},
      {GroupType::announcement, {}, GroupWriteRight::ownerAndAdmins, false},
      {GroupType::announcement, {guidOf("b")}, GroupWriteRight::ownerAndAdmins, false},
      {GroupType::announcement, two, GroupWriteRight::ownerAndAdmins, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((enumName(c.type) + " admins " + QString::number(c.admins.size())).toStdString());
    // Each builder starts as regular and is switched by setType(), so the announcement cases also
    // prove that writers and write right follow a later change of type.
    NewGroupBuilder builder(two, me, GroupType::regular);
    builder.setType(c.type);
    builder.setName(QStringLiteral("Team"));
    for (const auto& admin : c.admins) builder.toggleAdministrator(admin);
    const auto group = builder.build();
    // build() without arguments picks the GUID, key and IV itself, so the test can check just
    // their form and length.
    EXPECT_TRUE(group->guid().startsWith(QStringLiteral("7:{"))) << group->guid().toStdString();
    EXPECT_TRUE(group->guid().endsWith('}'));
    EXPECT_EQ(group->groupType, c.type);
    EXPECT_EQ(group->name, QStringLiteral("Team"));
    EXPECT_EQ(group->ownerGuid, me);
    EXPECT_EQ(group->members, (QStringList{guidOf("a"), guidOf("b"), me}));
    EXPECT_EQ(group->administrators, c.admins);
    EXPECT_EQ(group->writers, c.writersAreMembers ? group->members : c.admins);
    EXPECT_EQ(group->writeRight, c.right);
    // Key and IV are optional; this check has to come before the two lines that dereference them.
    ASSERT_TRUE(group->key && group->iv);
    EXPECT_EQ(group->key->size(), 32);
    EXPECT_EQ(group->iv->size(), 16);
    EXPECT_TRUE(group->confirmed);
    ASSERT_TRUE(group->lastUpdateFromServer);
    EXPECT_TRUE(group->lastUpdateFromServer->isUtc());
    // The model's defaults.
    EXPECT_EQ(group->memberVisibility, GroupMemberVisibility::anyoneInGroup);
    EXPECT_EQ(group->adminVisibility, GroupMemberVisibility::anyoneInGroup);
    EXPECT_EQ(group->ownerVisibility, GroupMemberVisibility::anyoneInGroup);
    EXPECT_EQ(group->writerVisibility, GroupMemberVisibility::anyoneInGroup);
    EXPECT_FALSE(group->isArchived || group->isDeleted || group->isLeft || group->isReadOnly);
    EXPECT_FALSE(group->image);
  }
}

// Removing a member leaves the administrator list untouched. In an announcement group the writers
// are taken from that list, so "a" is still a writer although the members hold just the own GUID.
TEST(NewGroupBuilderTest, AnAdministratorRemovedFromTheMembersStaysAnAdministrator) {
  NewGroupBuilder builder({guidOf("a")}, guidOf("me"), GroupType::announcement);
  builder.toggleAdministrator(guidOf("a"));
  builder.removeMember(guidOf("a"));
  // This overload takes key, IV, GUID and time from the caller, which makes the built group
  // predictable.
  const auto group = builder.build(QByteArray(32, 'k'), QByteArray(16, 'i'),
                                   QStringLiteral("7:{x}"), DateTime::nowUtc());
  EXPECT_EQ(group->members, QStringList{guidOf("me")});
  EXPECT_EQ(group->administrators, QStringList{guidOf("a")});
  EXPECT_EQ(group->writers, QStringList{guidOf("a")});
}

TEST(NewGroupBuilderTest, CreateNeedsThreeCharactersAndNoRunningCreation) {
  NewGroupBuilder builder({}, guidOf("me"), GroupType::regular);
  // The steps go up to three characters, back to two and up again, so the answer must follow the
  // current name. The last name, "Group", stays set and satisfies the length rule for the checks
  // below.
  for (const auto& [name, enabled] : std::vector<std::pair<QString, bool>>{
           {"", false}, {"ab", false}, {"abc", true}, {"ab", false}, {"Group", true}}) {
    builder.setName(name);
    EXPECT_EQ(builder.canCreate(), enabled) << name.toStdString();
  }
  // beginCreate() works as a lock: it succeeds once, then refuses and keeps canCreate() false
  // until endCreate() releases it.
  EXPECT_TRUE(builder.beginCreate());
  EXPECT_FALSE(builder.canCreate());
  EXPECT_FALSE(builder.beginCreate()) << "a second press while the first runs";
  builder.endCreate();
  EXPECT_TRUE(builder.canCreate());
  // An empty invitation gives no value at all, not an empty text.
  EXPECT_FALSE(NewGroupBuilder::invitationText(QString()).has_value());
  EXPECT_EQ(NewGroupBuilder::invitationText(QStringLiteral("Hi")), QStringLiteral("Hi"));
}

class GroupRightsTest : public ::testing::Test {
 protected:
  // The account carries the same GUID that the tests pass to forGroup() as the own one.
  GroupRightsTest() { identity.directory->account = std::make_shared<Account>(me, OVKeyPairMap{}); }
  test::IdentityServicesFixture identity;
  const QString me = guidOf("me");
};

TEST_F(GroupRightsTest, RowsByRoleStateAndType) {
  // These are the own user's roles. The last two are an ordinary member of a group that was left
  // or deleted, since neither owner nor administrator is set for them.
  enum Role { rOwner, rAdmin, rMember, rLeft, rDeleted };
  struct Expect {
    bool editable;
    bool actions;
  };
  const std::map<Role, Expect> byRole{{rOwner, {true, true}},
                                      {rAdmin, {true, true}},
                                      {rMember, {false, false}},
                                      {rLeft, {false, false}},
                                      {rDeleted, {false, false}}};
  // Six types times five roles give 30 combinations; the trace names the failing one.
  for (const GroupType type : {GroupType::regular, GroupType::announcement, GroupType::restricted,
                               GroupType::managed, GroupType::channel, GroupType::largeGroup}) {
    for (const auto& [role, expect] : byRole) {
      SCOPED_TRACE((enumName(type) + " role " + QString::number(role)).toStdString());
      const QString owner = role == rOwner ? me : guidOf("o");
      QStringList admins{guidOf("x")};
      if (role == rAdmin) admins << me;
      Group group(QStringLiteral("7:{g}"), type, QStringLiteral("G"), owner,
                  {owner, me, guidOf("x")}, admins, {}, std::nullopt, std::nullopt);
      group.isLeft = role == rLeft;
      group.isDeleted = role == rDeleted;
      const auto rights = GroupRights::forGroup(group, me);
      EXPECT_EQ(rights.avatarEditable, expect.editable);
      EXPECT_EQ(rights.memberActions, expect.actions);
      // The group keeps its default member visibility, so the card shows for each role and type
      // here.
      EXPECT_TRUE(rights.memberCard);
      EXPECT_EQ(rights.privacyCard, type != GroupType::restricted);
      GroupEndRow end = GroupEndRow::leave;
      // The type is tested before the role, so even the owner of a managed group gets no end row.
      // Otherwise the owner, or anyone in a left or deleted group, may delete it, while
      // administrators and members may leave: the owner of a channel gets deleteGroup, its
      // administrator gets leave.
      if (type == GroupType::managed || type == GroupType::restricted) {
        end = GroupEndRow::none;
      } else if (role == rOwner || role == rLeft || role == rDeleted) {
        end = GroupEndRow::deleteGroup;
      }
      EXPECT_EQ(rights.endRow, end);
    }
  }
}

// The own user is an administrator here, and that is not enough: the card and its actions appear
// just for the owner. Changing ownerGuid takes effect at the next forGroup() call, because the
// rights are computed anew from the group.
TEST_F(GroupRightsTest, OwnerOnlyVisibilityShowsTheCardToTheOwnerAlone) {
  Group group(QStringLiteral("7:{g}"), GroupType::regular, QStringLiteral("G"), guidOf("o"),
              {guidOf("o"), me}, {me}, {}, std::nullopt, std::nullopt);
  group.memberVisibility = GroupMemberVisibility::ownerOnly;
  EXPECT_FALSE(GroupRights::forGroup(group, me).memberCard);
  EXPECT_FALSE(GroupRights::forGroup(group, me).memberActions);
  group.ownerGuid = me;
  EXPECT_TRUE(GroupRights::forGroup(group, me).memberCard);
}

class MemberCardTest : public ::testing::Test {
 protected:
  // The lookup refers to the fixture's map and does not copy it, so a test may create the model
  // first and add the contacts later, as long as they are there when update() needs them.
  MemberCardModel card(const std::shared_ptr<Account>& account) {
    return MemberCardModel(account, [this](const QString& guid) -> std::shared_ptr<Contact> {
      auto found = contacts.find(guid);
      return found == contacts.end() ? nullptr : found->second;
    });
  }
  // GUIDs are built from the index, so a second call reuses them: addContacts(10) after
  // addContacts(9) replaces the first nine and adds one.
  QStringList addContacts(int count) {
    QStringList guids;
    for (int i = 0; i < count; ++i) {
      // The temporary byte array lives until the end of this full expression, so its pointer stays
      // valid while guidOf() copies the characters.
      const QString guid = guidOf(QByteArray::number(i).constData());
      contacts[guid] = std::make_shared<Contact>(
          guid, ContactFields{.nickname = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'))});
      guids << guid;
    }
    return guids;
  }
  static QStringList names(const MemberCardModel& model) {
    QStringList out;
    for (const auto& row : model.rows()) out << row.nickname;
    return out;
  }

  // The nickname starts with "zz" so that the own row comes behind the "m000" style contacts in
  // name order.
  std::shared_ptr<Account> me = std::make_shared<Account>(
      guidOf("me"), OVKeyPairMap{}, ContactFields{.nickname = QStringLiteral("zz me")});
  std::map<QString, std::shared_ptr<Contact>> contacts;
};

TEST_F(MemberCardTest, TenAreAllListedElevenAreCutToFiveUntilShowAll) {
  auto model = card(me);
  // Nine contacts and the own account make ten, the largest card that is listed in full. One more
  // contact below makes eleven, and the card is cut to five.
  QStringList members = addContacts(9) << me->guid();
  model.update({.members = members, .ownerGuid = me->guid(), .hasAddMembers = true});
  EXPECT_EQ(model.count(), 10);
  EXPECT_FALSE(model.showsAllMembersRow());
  EXPECT_EQ(model.rows().size(), 10u);
  EXPECT_EQ(model.caption(), QStringLiteral("10 Members"));

  auto big = card(me);
  members = addContacts(10) << me->guid();
  big.update({.members = members, .ownerGuid = me->guid(), .hasAddMembers = true});
  EXPECT_TRUE(big.showsAllMembersRow());
  EXPECT_EQ(names(big), (QStringList{"m000", "m001", "m002", "m003", "m004"}));
  big.expand();
  // The state is passed in again to show that expansion survives an update; all eleven rows are
  // now listed, the own one last.
  big.update({.members = members, .ownerGuid = me->guid(), .hasAddMembers = true});
  EXPECT_EQ(big.rows().size(), 11u);
  EXPECT_EQ(big.rows().back().subtitle, QStringLiteral("Owner (You)"));
  // Three members would fit without expanding, yet the model stays expanded.
  members = members.mid(0, 3);
  big.update({.members = members, .ownerGuid = me->guid()});
  EXPECT_TRUE(big.expanded()) << "the flag is never cleared";
}

TEST_F(MemberCardTest, FooterAndAddRowAgainstTheLimit) {
  // A channel holds 10.
  for (const auto& [n, reached] : std::vector<std::pair<int, bool>>{{9, false}, {10, true}}) {
    contacts.clear();
    auto model = card(me);
    model.update({.members = addContacts(n - 1) << me->guid(),
                  .ownerGuid = me->guid(),
                  .groupType = GroupType::channel,
                  .hasAddMembers = true});
    EXPECT_EQ(model.limit(), 10);
    EXPECT_TRUE(model.showsAddRow());
    // At the limit the add row stays visible but is disabled, and the footer gives the reason.
    EXPECT_EQ(model.addRowEnabled(), !reached);
    EXPECT_EQ(model.footer(),
              reached ? QStringLiteral(
                            "10 of max. 10 members. Limit reached. No more members can be added.")
                      : QStringLiteral("9 of max. 10 members"));
  }
}

TEST_F(MemberCardTest, CaptionRolesActionsAndHiddenOwner) {
  const QStringList others = addContacts(3);
  auto model = card(me);
  // An unknown GUID is neither listed nor counted.
  model.update({.members = QStringList{others[0], others[1], guidOf("unknown"), me->guid()},
                .administrators = {others[1], me->guid()},
                .ownerGuid = others[0],
                .groupType = GroupType::restricted,
                .hasAddMembers = true});
  // Four GUIDs go in and the unknown one drops out, leaving three. The owner is part of that count
  // although the row is hidden, so the caption says 3 while two rows are listed.
  EXPECT_EQ(model.count(), 3);
  EXPECT_EQ(model.caption(), QStringLiteral("3 Members"));
  ASSERT_EQ(names(model), (QStringList{"m001", "zz me"})) << "the owner's row is left out";
  EXPECT_EQ(model.rows()[0].subtitle, QStringLiteral("Admin"));
  EXPECT_TRUE(model.rows()[0].hasActions && model.rows()[0].tappable);
  EXPECT_EQ(model.rows()[1].subtitle, QStringLiteral("Admin (You)"));
  // The own row offers neither actions nor a tap, even to an administrator.
  EXPECT_FALSE(model.rows()[1].hasActions || model.rows()[1].tappable);

  auto plain = card(me);
  plain.update({.members = {others[2], me->guid()}, .ownerGuid = others[0]});
  EXPECT_EQ(plain.rows()[1].subtitle, QStringLiteral("You"));
  // The own user is neither owner nor administrator in this group, so no actions are offered.
  EXPECT_FALSE(plain.actionsOffered());

  auto single = card(me);
  single.update({.members = {me->guid()}, .ownerGuid = me->guid()});
  EXPECT_EQ(single.caption(), QStringLiteral("1 Member"));
  auto none = card(me);
  none.update({.members = {guidOf("unknown")}, .ownerGuid = me->guid()});
  // The plural starts at two, so zero takes the same singular form as one.
  EXPECT_EQ(none.caption(), QStringLiteral("0 Member"));
}

TEST_F(MemberCardTest, NoActionsOutsideTheMembersAfterLeavingOrWithoutAccount) {
  const QStringList others = addContacts(2);
  auto outside = card(me);
  // The own GUID is among the administrators but not among the members, and the role alone gives
  // no rights.
  outside.update({.members = others,
                  .administrators = {me->guid()},
                  .ownerGuid = others[0],
                  .hasAddMembers = true});
  EXPECT_FALSE(outside.actionsOffered());
  EXPECT_FALSE(outside.showsAddRow());
  for (const auto& row : outside.rows()) EXPECT_FALSE(row.hasActions);

  auto left = card(me);
  // Even the owner, still listed as a member, loses the add row and the row actions once the group
  // is left.
  left.update({.members = QStringList(others) << me->guid(),
               .ownerGuid = me->guid(),
               .hasAddMembers = true,
               .hasLeft = true});
  EXPECT_FALSE(left.showsAddRow());
  for (const auto& row : left.rows()) EXPECT_FALSE(row.hasActions);

  auto noAccount = card(nullptr);
  // Without an account the update does not start the model: it reports an error and lists no rows,
  // although the contacts could be resolved.
  noAccount.update({.members = others, .ownerGuid = others[0]});
  EXPECT_FALSE(noAccount.started());
  EXPECT_EQ(noAccount.error(), QStringLiteral("No account"));
  EXPECT_TRUE(noAccount.rows().empty());
}

// The first update decides whether actions are offered. There the own user is not a member;
// becoming member and owner in the second update no longer changes the answer.
TEST_F(MemberCardTest, ActionsAreFixedWhenFirstShown) {
  const QStringList others = addContacts(2);
  auto model = card(me);
  model.update({.members = others, .ownerGuid = others[0]});
  model.update({.members = QStringList(others) << me->guid(), .ownerGuid = me->guid()});
  EXPECT_FALSE(model.actionsOffered());
}

// The name serves as GUID and title alike, so an expected order can be written with plain names.
// No date stands for a group without a last message.
std::shared_ptr<Group> groupChat(const char* name, std::optional<DateTime> date) {
  auto group =
      std::make_shared<Group>(QStringLiteral("7:{%1}").arg(QLatin1String(name)), GroupType::regular,
                              QString::fromLatin1(name), QStringLiteral("o"), QStringList{},
                              QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  group->lastMessageDate = date;
  return group;
}

TEST(GroupListOrderTest, NewestFirstDatelessThenDeletedAndNeitherArchivedNorExcluded) {
  // Pinning has no effect here: this group is older than "newest" and is expected behind it.
  auto pinned = groupChat("pinned", DateTime::utc(2024, 5));
  pinned->pinPosition = 1;
  auto newest = groupChat("newest", DateTime::utc(2025, 1));
  auto dateless = groupChat("dateless", std::nullopt);
  auto old = groupChat("old", DateTime::utc(1980));
  // Deleted, archived and excluded groups get the latest date of all. Sorted by date alone they
  // would lead the list, so their last place or absence can come only from the rules under test.
  auto deleted = groupChat("deleted", DateTime::utc(2026));
  deleted->isDeleted = true;
  auto archived = groupChat("archived", DateTime::utc(2026));
  archived->isArchived = true;
  auto excluded = groupChat("excluded", DateTime::utc(2026));
  auto privateChat = std::make_shared<PrivateChat>(guidOf("p"), true);
  const std::vector<std::shared_ptr<Chat>> chats{deleted,  dateless, old,    pinned,
                                                 archived, excluded, newest, privateChat};
  QStringList order;
  for (const auto& group : GroupListOrder::groups(chats, {excluded->guid()})) {
    order << *group->name;
  }
  EXPECT_EQ(order, (QStringList{"newest", "pinned", "old", "dateless", "deleted"}));
}

TEST(GroupListOrderTest, SelectionJoinsTheHostsSetAndTogglesIt) {
  // The selection works directly on the set it is handed, so merge() and toggle() show up in the
  // host's set without being copied back.
  auto host = std::make_shared<QSet<QString>>(QSet<QString>{"a"});
  GroupSelection selection(host);
  selection.merge({"b"});
  selection.toggle("c");
  EXPECT_EQ(*host, (QSet<QString>{"a", "b", "c"}));
  // "c" is in the set at this point, so three toggles remove it, add it and remove it again,
  // leaving a and b.
  selection.toggle("c");
  selection.toggle("c");
  selection.toggle("c");
  EXPECT_EQ(*host, (QSet<QString>{"a", "b"}));
  // Without a host's set the selection has one of its own to work with.
  GroupSelection own;
  own.toggle("x");
  EXPECT_TRUE(own.contains("x"));
}

TEST(GroupListOrderTest, ArchivedChatsSortByCaseSensitiveTitleAndTheSystemChatByTenant) {
  std::vector<std::shared_ptr<Chat>> chats{
      std::make_shared<test::TitledChat>(QStringLiteral("0:{b}"), QStringLiteral("beta")),
      std::make_shared<test::TitledChat>(QStringLiteral("0:{z}"), QStringLiteral("Zulu")),
      std::make_shared<test::TitledChat>(QStringLiteral("0:{a}"), QStringLiteral("alpha")),
      std::make_shared<test::TitledChat>(QString(), QStringLiteral("zzz"), true, ChatType::system)};
  // Comparison is case-sensitive, so "Zulu" comes before "alpha" because capitals precede small
  // letters. The system chat sorts by the name passed here and not by its title "zzz", and that
  // name's M puts it ahead of "Zulu".
  GroupListOrder::sortArchived(chats, QStringLiteral("Mervo"));
  QStringList order;
  for (const auto& chat : chats) order << chat->guid();
  EXPECT_EQ(order, (QStringList{"", "0:{z}", "0:{a}", "0:{b}"}));
}

TEST(MessageSectionsTest, RebuildExpandsEverySectionAndCollapsingDropsItsRows) {
  Sections<QString> provided;
  // at() creates the section on first use, and the sections keep the order in which they were
  // first asked for.
  provided.at(QStringLiteral("c1")).push_back({QStringLiteral("m1"), MessageInfo{}});
  provided.at(QStringLiteral("c1")).push_back({QStringLiteral("m2"), MessageInfo{}});
  provided.at(QStringLiteral("c2")).push_back({QStringLiteral("m3"), MessageInfo{}});
  MessageSections sections;
  sections.rebuild(provided);
  ASSERT_EQ(sections.sections().size(), 2u);
  EXPECT_EQ(sections.sections()[0].chatGuid, QStringLiteral("c1"));
  // Two section headers and three messages make five rows.
  EXPECT_EQ(sections.rows().size(), 5u);
  sections.toggle(0);
  EXPECT_FALSE(sections.sections()[0].isExpanded);
  const auto rows = sections.rows();
  // Collapsing the first section drops its two messages but keeps its header, which leaves header,
  // header, m3. An item of -1 marks a row as a header, so rows[1] is the second section's.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].section, 1);
  EXPECT_EQ(rows[1].item, -1);
  // A rebuild does not remember what was collapsed: the first section is expanded again.
  sections.rebuild(provided);
  EXPECT_TRUE(sections.sections()[0].isExpanded);
  sections.rebuild({});
  EXPECT_TRUE(sections.empty());
}

}  // namespace
}  // namespace mervo
