// The avatars' rules, the group avatar's edits and the form checks, without a window.
#include "ui/account/avatar_rules.h"
#include "model/contact.h"
#include "model/group.h"
#include "ui/shared/form_checks.h"

#include <gtest/gtest.h>

namespace mervo::avatar_rules_test {
namespace {

// The fixed guid makes this an ordinary person, not a system contact, which the tap rule below
// depends on. No status message is set, so tests see the default one unless they set their own.
std::shared_ptr<Contact> contactNamed(const QString& nickname,
                                      const QString& accountId = "ABCD1234") {
  return std::make_shared<Contact>(QStringLiteral("0:{11111111-2222-4333-8444-555555555555}"),
                                   ContactFields{.accountId = accountId, .nickname = nickname});
}

// Checks both sides of the limit: 750 itself still gives the wide diameter, 749 the narrow one.
// Narrow is three quarters of wide, for example 256 becomes 192.
TEST(AvatarRulesTest, DiametersShrinkBelow750Pixels) {
  struct Case {
    ContactAvatarSize size;
    double wide;
    double narrow;
  };
  for (const Case& c :
       {Case{ContactAvatarSize::small, 96, 72}, Case{ContactAvatarSize::medium, 128, 96},
        Case{ContactAvatarSize::large, 256, 192}}) {
    EXPECT_EQ(AvatarRules::effectiveDiameter(c.size, 750), c.wide);
    EXPECT_EQ(AvatarRules::effectiveDiameter(c.size, 749), c.narrow);
    // The cast works only while both size enums list their values in the same order; inserting a
    // value into one of them breaks this check.
    EXPECT_EQ(AvatarRules::effectiveDiameter(static_cast<AccountAvatarSize>(c.size), 749),
              c.narrow);
  }
  EXPECT_EQ(contactAvatarSizeText(ContactAvatarSize::large), "ContactAvatarSize.large");
  EXPECT_EQ(accountAvatarSizeText(AccountAvatarSize::small), "AccountAvatarSize.small");
}

TEST(AvatarRulesTest, MarkersAndStatusLineByOnlineStatusBlockedAndDeleted) {
  // Walks the enum by number, which needs offline to stay its last value. A status added after it
  // would go untested.
  for (int status = 0; status <= static_cast<int>(OnlineStatus::offline); ++status) {
    auto contact = contactNamed("Ann");
    contact->setOnlineStatus(static_cast<OnlineStatus>(status));
    // Reads the status back from the contact, so the expectation follows what the contact reports
    // and not the number passed in. Only the first marker depends on it; the second is set for
    // each status.
    const bool invisible = contact->onlineStatus() == OnlineStatus::invisible;
    EXPECT_EQ(AvatarRules::markers(*contact), (AvatarRules::Markers{!invisible, true})) << status;
  }
  auto blocked = contactNamed("Ann");
  blocked->setBlocked(true);
  auto deleted = contactNamed("Ann");
  deleted->setDeleted(true);
  // Blocked and deleted contacts look alike to these rules: no markers and no status line.
  for (const auto& gone : {blocked, deleted}) {
    EXPECT_EQ(AvatarRules::markers(*gone), AvatarRules::Markers{});
    EXPECT_FALSE(AvatarRules::statusLine(*gone));
  }
  // Here the account is gone but the contact itself is not flagged as deleted. The special id
  // alone yields the DELETED line, and it also overrides the nickname, giving "--" instead of a
  // letter from "Ann".
  auto deletedAccount = contactNamed("Ann", kDeletedAccountId);
  EXPECT_EQ(AvatarRules::statusLine(*deletedAccount), "DELETED");
  EXPECT_EQ(AvatarRules::initials(deletedAccount.get()), "--");
  // A deleted account that is also blocked shows no status line.
  deletedAccount->setBlocked(true);
  EXPECT_FALSE(AvatarRules::statusLine(*deletedAccount));

  auto plain = contactNamed("Ann Bell");
  // With no message of its own, a contact gets the default text; a message set on it replaces
  // that.
  EXPECT_EQ(AvatarRules::statusLine(*plain), "On the safe side");
  plain->setStatusMessage(QStringLiteral("At work"));
  EXPECT_EQ(AvatarRules::statusLine(*plain), "At work");
  EXPECT_EQ(AvatarRules::initials(plain.get()), "AB");
  // A null contact is allowed: it gives placeholder initials and an hourglass as fill name.
  EXPECT_EQ(AvatarRules::initials(nullptr), "??");
  EXPECT_EQ(AvatarRules::fillName(nullptr), "⏳");
}

TEST(AvatarRulesTest, TrustIsBorderOrBadgeNeverBothAndSystemContactsGiveNoTap) {
  // If the first argument is false there is no mark. Otherwise the second one gives the border and
  // wins over the third, which gives the badge only when the second is false.
  EXPECT_EQ(AvatarRules::trustMark(true, false, false), TrustMark::none);
  EXPECT_EQ(AvatarRules::trustMark(true, false, true), TrustMark::badge);
  EXPECT_EQ(AvatarRules::trustMark(true, true, false), TrustMark::border);
  EXPECT_EQ(AvatarRules::trustMark(true, true, true), TrustMark::border);
  EXPECT_EQ(AvatarRules::trustMark(false, false, true), TrustMark::none);

  auto person = contactNamed("Ann");
  EXPECT_TRUE(AvatarRules::opensOnTap(true, person.get()));
  EXPECT_FALSE(AvatarRules::opensOnTap(false, person.get()));
  EXPECT_FALSE(AvatarRules::opensOnTap(true, nullptr));
  for (const QString& guid :
       {QString(), QStringLiteral("0:{00000000-0000-0000-0000-000000000000}")}) {
    // The first argument is true, as for the person above, so the refusal comes from the contact's
    // guid.
    auto system = std::make_shared<Contact>(guid);
    EXPECT_FALSE(AvatarRules::opensOnTap(true, system.get())) << guid.toStdString();
  }
}

// Builds a group without a picture or a calculated trust status; tests that need either set it
// afterwards.
std::shared_ptr<Group> groupOf(GroupType type,
                               std::optional<QString> name = QStringLiteral("Team Blue")) {
  return std::make_shared<Group>(QStringLiteral("1:{aaaaaaaa-2222-4333-8444-555555555555}"), type,
                                 std::move(name), QString(), QStringList{}, QStringList{},
                                 QStringList{}, std::nullopt, std::nullopt);
}

TEST(GroupAvatarStateTest, TrustStateAndTypeLineByType) {
  struct Case {
    GroupType type;
    TrustStatus trust;
    bool typeLine;
  };
  for (const Case& c : {Case{GroupType::regular, TrustStatus::messageExchanged, false},
                        Case{GroupType::announcement, TrustStatus::messageExchanged, true},
                        Case{GroupType::restricted, TrustStatus::verified, true},
                        Case{GroupType::managed, TrustStatus::verified, true},
                        Case{GroupType::channel, TrustStatus::verified, true},
                        Case{GroupType::largeGroup, TrustStatus::verified, true}}) {
    auto group = groupOf(c.type);
    // Every type gets the same calculated status, so the table shows who uses it: regular and
    // announcement groups pass it on, while the other four report verified regardless.
    group->calculatedTrustStatus = TrustStatus::messageExchanged;
    EXPECT_EQ(groupTrustState(group.get()), c.trust) << static_cast<int>(c.type);
    const auto line = groupTypeLine(group.get());
    EXPECT_EQ(line.has_value(), c.typeLine);
    // A regular group has no line, so the bracket format is checked only for the other types.
    if (line) {
      EXPECT_TRUE(line->startsWith("[ ") && line->endsWith(" ]"));
    }
  }
  // A regular group whose trust was never calculated counts as unspecified, just like no group at
  // all.
  auto regular = groupOf(GroupType::regular);
  EXPECT_EQ(groupTrustState(regular.get()), TrustStatus::unspecified);
  EXPECT_EQ(groupTrustState(nullptr), TrustStatus::unspecified);
}

TEST(GroupAvatarStateTest, FillAndInitialsOnTheCreationAndInfoPages) {
  // Creation: no group, empty name; the fill stays with the empty name, the initials follow.
  GroupAvatarState creation(nullptr, QString());
  // The name the page was opened with decides the fill, so it stays empty after the edit. The
  // initials have no stored name to use and come from the typed one: "Chess Club" gives "CC".
  EXPECT_EQ(creation.fillName(), "");
  creation.nameEdited(QStringLiteral("Chess Club"));
  EXPECT_EQ(creation.fillName(), "");
  EXPECT_EQ(creation.initials(), "CC");
  EXPECT_TRUE(creation.changed());

  // Info page: the stored name decides the initials while another one is typed.
  auto group = groupOf(GroupType::regular);
  // Passing no name makes the state take the group's own. Typing "Red Squad" then marks a change
  // but leaves the initials at "TB", not "RS".
  GroupAvatarState info(group, std::nullopt);
  EXPECT_EQ(info.fillName(), "Team Blue");
  EXPECT_EQ(info.editedName(), "Team Blue");
  info.nameEdited(QStringLiteral("Red Squad"));
  EXPECT_EQ(info.initials(), "TB");
  EXPECT_EQ(info.fillName(), "Team Blue");
  EXPECT_TRUE(info.changed());
}

TEST(GroupAvatarStateTest, RemoveUndoAndPictureIdentity) {
  auto group = groupOf(GroupType::regular);
  group->image = QByteArray("picture bytes");
  // The callback below holds a reference to this vector, so it is declared before the state and
  // outlives it.
  std::vector<std::optional<QByteArray>> reported;
  GroupAvatarState state(group, std::nullopt, [&reported](std::optional<QByteArray> image) {
    reported.push_back(image);
  });
  // Refreshing twice shows that reading the same stored picture again does not count as an edit.
  state.refresh();
  state.refresh();
  EXPECT_FALSE(state.changed());
  state.removePicture();
  EXPECT_TRUE(state.changed());
  // Tapping toggles only while there is a picture, so it stops after the removal and works again
  // after the undo.
  EXPECT_FALSE(state.tapToggles());
  ASSERT_FALSE(reported.empty());
  // The removal is reported to the callback as an empty optional.
  EXPECT_FALSE(reported.back());
  state.nameEdited(QStringLiteral("Other"));
  // One undo takes back both edits, the removed picture and the typed name.
  state.undo();
  EXPECT_FALSE(state.changed());
  EXPECT_EQ(state.editedPicture(), group->image);
  EXPECT_EQ(state.editedName(), "Team Blue");
  EXPECT_TRUE(state.tapToggles());

  // The same bytes picked again are a new picture; re-reading the group is not.
  state.picturePicked(QByteArray("picture bytes"));
  EXPECT_TRUE(state.changed());
  state.undo();
  state.refresh();
  // Typing the stored name is no change, since names are compared by value while pictures are
  // compared by identity.
  state.nameEdited(QStringLiteral("Team Blue"));
  EXPECT_FALSE(state.changed());
}

TEST(FormChecksTest, EmailPhoneFormAndTheLatestCheck) {
  // A domain needs no dot, as "x@localhost" shows.
  for (const char* valid : {"a@b.de", "first.last+tag@mail.example.com", "x@localhost"}) {
    EXPECT_TRUE(isValidEmailAddress(QString::fromUtf8(valid))) << valid;
  }
  // Surrounding blanks are not trimmed away but make the address invalid. So do an empty domain
  // label, a label starting with a hyphen and a quoted local part.
  for (const char* invalid :
       {"", "a@", "@b.de", "a b@c.de", " a@b.de", "a@-b.de", "a@b..de", "a@b.de ", "\"q\"@b.de"}) {
    EXPECT_FALSE(isValidEmailAddress(QString::fromUtf8(invalid))) << invalid;
  }
  // The leading 0 and the blank are dropped and the prefix is put in front. Input that already
  // starts with a plus is returned untouched, blanks included, and empty input stays empty instead
  // of becoming a bare prefix.
  EXPECT_EQ(internationalPhoneNumber("+49", "0171 2345678"), "+491712345678");
  EXPECT_EQ(internationalPhoneNumber("+49", "+43 1 234"), "+43 1 234");
  EXPECT_EQ(internationalPhoneNumber("+49", ""), "");

  // Each start() makes the earlier tickets outdated, so a slow older check cannot overwrite a
  // newer result. invalidate() outdates the newest ticket as well without starting another check.
  LatestCheckGuard guard;
  const auto older = guard.start();
  const auto newer = guard.start();
  EXPECT_FALSE(guard.isLatest(older));
  EXPECT_TRUE(guard.isLatest(newer));
  guard.invalidate();
  EXPECT_FALSE(guard.isLatest(newer));

  const QByteArray bytes("abc");
  // Copying a QByteArray shares its buffer, so the copy is the same picture. A separate array with
  // equal bytes is not, because the buffer is compared and not the content.
  const QByteArray copy = bytes;
  EXPECT_TRUE(isSamePicture(bytes, copy));
  EXPECT_FALSE(isSamePicture(bytes, QByteArray("abc")));
  EXPECT_TRUE(isSamePicture(std::nullopt, std::nullopt));
  EXPECT_FALSE(isSamePicture(bytes, std::nullopt));
}

}  // namespace
}  // namespace mervo::avatar_rules_test
