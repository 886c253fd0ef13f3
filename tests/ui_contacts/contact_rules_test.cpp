// The contact screens' rules without a window: the two orders, the list's refresh, the row's
// pane, the contact page's parts, the picker's selection and the editor's working copy.
#include "functions/guid_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "support/task_helpers.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/contacts/contact_list_presenter.h"
#include "ui/contacts/contact_page_presenter.h"
#include "ui/contacts/edit_contact_presenter.h"
#include "ui/contacts/select_contact_presenter.h"

#include <gtest/gtest.h>

namespace mervo {
namespace {

// Gives each contact a fresh GUID unless one is passed, so the contacts differ even when their
// fields are equal. An empty GUID is replaced too, so a test that needs a contact without one has
// to build it directly. The default account ID is shared by the contacts that name none.
std::shared_ptr<Contact> person(ContactFields fields, QString guid = {}) {
  if (guid.isEmpty()) guid = ovNewGuid(GuidType::account);
  if (fields.accountId.isEmpty()) fields.accountId = QStringLiteral("ABCDEFGH");
  return std::make_shared<Contact>(guid, std::move(fields));
}

// Reduces a list to its nicknames in list order, so a comparison checks order, length and dropped
// contacts at once.
QStringList keysOf(const ContactList& contacts) {
  QStringList names;
  for (const auto& contact : contacts) names << contact->currentNickname();
  return names;
}

// The keys compare by code unit: "ZED" comes before "Zeta" because 'E' (0x45) is less than 'e'
// (0x65), and "van Dyk" follows both because a stored last name is not upper-cased and 'v' lies
// above 'Z'. Without the full mapping to "SSTRASSE", the 'ß' (0xDF) would sort behind "van Dyk".
// Eight contacts go in and six come out, as "Me" has the own GUID and "System" the system one.
TEST(ContactOrderTest, ListSortsByStoredLastNameElseUpperCasedNameAndDropsOwnAndSystem) {
  const QString own = ovNewGuid(GuidType::account);
  ContactList contacts{
      person({.nickname = QStringLiteral("Zora"), .lastname = QStringLiteral("Zeta")}),
      person({.nickname = QStringLiteral("😀 smile")}),
      person({.nickname = QStringLiteral("Vera"), .lastname = QStringLiteral("van Dyk")}),
      person({.nickname = QStringLiteral("ßtraße")}),
      person({.nickname = QStringLiteral("Me")}, own),
      person({.nickname = QStringLiteral("System")},
             QString::fromLatin1(ContactManager::kSystemContactGuid)),
      person({.nickname = QStringLiteral("adam")}),
      person({.nickname = QStringLiteral("Zed")}),
  };
  // "SSTRASSE" (full upper-case mapping), "ZED" before "Zeta", then the lower-case last name,
  // then the surrogate pair of the emoji.
  EXPECT_EQ(keysOf(sortedContactList(contacts, own)),
            (QStringList{"adam", "ßtraße", "Zed", "Zora", "Vera", "😀 smile"}));
  EXPECT_EQ(contacts.size(), 8u) << "the given list stays as it was";
}

// All three names give the key "ANNA", so the sort has to be stable to keep the order given. The
// different casing is what lets keysOf tell them apart in the result.
TEST(ContactOrderTest, EqualKeysKeepTheirOrder) {
  ContactList contacts{
      person({.nickname = QStringLiteral("anna"), .firstname = QStringLiteral("1")}),
      person({.nickname = QStringLiteral("ANNA"), .firstname = QStringLiteral("2")}),
      person({.nickname = QStringLiteral("Anna"), .firstname = QStringLiteral("3")})};
  EXPECT_EQ(keysOf(sortedContactList(contacts, {})), (QStringList{"anna", "ANNA", "Anna"}));
}

// By last name "carl" (Aaron) would come before "Bob" (Zulu), so the expected order shows that
// last names play no part here. Two of the four contacts fall out: the one whose GUID is in the
// excluded list, and "None", which is not in that list but has an empty GUID.
TEST(ContactOrderTest, PickerSortsByNameOnlyAndDropsExcluded) {
  const auto excluded = person({.nickname = QStringLiteral("Excluded")});
  ContactList contacts{
      person({.nickname = QStringLiteral("carl"), .lastname = QStringLiteral("Aaron")}),
      person({.nickname = QStringLiteral("Bob"), .lastname = QStringLiteral("Zulu")}),
      excluded,
      std::make_shared<Contact>(QString(), ContactFields{.nickname = QStringLiteral("None")}),
  };
  EXPECT_EQ(keysOf(sortedSelectableContacts(contacts, {excluded->guid()})),
            (QStringList{"Bob", "carl"}));
}

// One row of the table below: the inputs of a refresh, then what it must return and which queries
// it must send to the source. The rows are filled by position, so the order of the members
// matters.
struct ListCase {
  const char* name;
  ContactListInputs inputs;
  // The view the refresh settles on. It need not be the view that is queried: a search in the
  // deleted view keeps this at deleted while the source is asked for private contacts.
  FilterContactType filter;
  // False in the cases where the private and the company list are both fetched for the tabs, true
  // where one list fills the page.
  bool single;
  // The source's calls, "<filter>[:<search>]".
  QStringList calls;
  // The size of the list that counts as shown. The source returns 2 private, 3 company and 1
  // deleted or blocked contact, so a 3 can only come from the company list.
  int published;
  // Expected true in exactly the cases without deleted contacts, whatever the hide switch says;
  // resetBlocked follows the blocked contacts in the same way.
  bool resetDeleted;
  bool resetBlocked;
};

class ContactListStateTest : public ::testing::TestWithParam<ListCase> {};

// The list of calls is compared as a whole, so an extra query, a missing one or a changed order
// fails the case even when the returned values are right.
TEST_P(ContactListStateTest, Refresh) {
  const ListCase& c = GetParam();
  QStringList calls;
  const auto source = [&calls](FilterContactType type, const std::optional<QString>& search) {
    // A search that is not set adds no colon. The cases with an empty search text expect "private"
    // and not "private:", so the refresh has to turn an empty text into no search before it asks
    // the source.
    calls << enumName(type) + (search ? QLatin1Char(':') + *search : QString());
    // Two private contacts, three in the company directory (the own account among them), one
    // in each other view.
    const int count = type == FilterContactType::private_  ? 2
                      : type == FilterContactType::company ? 3
                                                           : 1;
    // The same contact repeated count times, as only the length of the list matters to these
    // cases.
    return ContactList(std::size_t(count), person({}));
  };
  const ContactListValues values = ContactListState::refresh(c.inputs, source);
  EXPECT_EQ(values.filterType, c.filter);
  EXPECT_EQ(values.singleList, c.single);
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(values.publishedNumber, c.published);
  EXPECT_EQ(values.resetHideDeleted, c.resetDeleted);
  EXPECT_EQ(values.resetHideBlocked, c.resetBlocked);
}

// Fills the inputs by position and leaves the company name unset. The four leading flags are easy
// to swap: false, true, true, false means that deleted contacts are shown, blocked ones are
// hidden, some deleted exist and no blocked exist.
ContactListInputs inputs(bool hideDeleted, bool hideBlocked, bool hasDeleted, bool hasBlocked,
                         QString search, bool business, bool companyTab = false) {
  return {hideDeleted,       hideBlocked, hasDeleted, hasBlocked,
          std::move(search), business,    companyTab, std::nullopt};
}

// A special view needs its hide flag off and at least one such contact, and deleted is tried
// before blocked. In "blockedWithoutDeleted" both flags are off but no deleted contact exists, so
// blocked wins; in "lastDeletedGone" neither kind exists, so the list falls back to private with
// its tabs. Tabs need a business account, the private view and an empty search. A search asks for
// private contacts only, even in the deleted view, where "an" gives the call "private:an" and the
// number 2 instead of 1.
INSTANTIATE_TEST_SUITE_P(Cases, ContactListStateTest,
                         ::testing::Values(ListCase{"privateNoTabs",
                                                    inputs(true, true, true, true, "", false),
                                                    FilterContactType::private_,
                                                    true,
                                                    {"private"},
                                                    2,
                                                    false,
                                                    false},
                                           ListCase{"businessTabs",
                                                    inputs(true, true, false, false, "", true),
                                                    FilterContactType::private_,
                                                    false,
                                                    {"private", "company"},
                                                    2,
                                                    true,
                                                    true},
                                           ListCase{"businessCompanyTab",
                                                    inputs(true, true, true, true, "", true, true),
                                                    FilterContactType::private_,
                                                    false,
                                                    {"private", "company"},
                                                    3,
                                                    false,
                                                    false},
                                           ListCase{"businessSearchPrivateOnly",
                                                    inputs(true, true, true, true, "an", true),
                                                    FilterContactType::private_,
                                                    true,
                                                    {"private:an"},
                                                    2,
                                                    false,
                                                    false},
                                           ListCase{"deletedView",
                                                    inputs(false, true, true, false, "", true),
                                                    FilterContactType::deleted,
                                                    true,
                                                    {"deleted"},
                                                    1,
                                                    false,
                                                    true},
                                           ListCase{"deletedBeforeBlocked",
                                                    inputs(false, false, true, true, "", false),
                                                    FilterContactType::deleted,
                                                    true,
                                                    {"deleted"},
                                                    1,
                                                    false,
                                                    false},
                                           ListCase{"blockedView",
                                                    inputs(true, false, true, true, "", false),
                                                    FilterContactType::blocked,
                                                    true,
                                                    {"blocked"},
                                                    1,
                                                    false,
                                                    false},
                                           ListCase{"blockedWithoutDeleted",
                                                    inputs(false, false, false, true, "", false),
                                                    FilterContactType::blocked,
                                                    true,
                                                    {"blocked"},
                                                    1,
                                                    true,
                                                    false},
                                           ListCase{"deletedViewSearchesPrivate",
                                                    inputs(false, true, true, false, "an", false),
                                                    FilterContactType::deleted,
                                                    true,
                                                    {"private:an"},
                                                    2,
                                                    false,
                                                    true},
                                           ListCase{"lastDeletedGone",
                                                    inputs(false, false, false, false, "", true),
                                                    FilterContactType::private_,
                                                    false,
                                                    {"private", "company"},
                                                    2,
                                                    true,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContactListStateTitleTest, CompanyTabTitleIsTheCompanyNameElseNotAvailable) {
  // Empty lists are enough, because the title comes from the inputs and not from the contacts
  // found.
  const auto source = [](FilterContactType, const std::optional<QString>&) {
    return ContactList{};
  };
  ContactListInputs in = inputs(true, true, false, false, "", true);
  EXPECT_EQ(ContactListState::refresh(in, source).companyTabTitle,
            l10n::S::current()->companyContacts());
  in.companyName = QStringLiteral("ACME");
  EXPECT_EQ(ContactListState::refresh(in, source).companyTabTitle, QStringLiteral("ACME"));
}

// One contact is changed step by step, so each expectation builds on the setters before it. The
// subtitle is the account ID, then a bullet and the phone number, or the e-mail address if the
// phone number is empty.
TEST(ContactRowTest, TitleMarksALocalNicknameAndSubtitlePrefersThePhone) {
  auto contact = person({.accountId = QStringLiteral("ROWXXXXX"),
                         .nickname = QStringLiteral("Rob"),
                         .phone = QStringLiteral(""),
                         .email = QStringLiteral("rob@example.org")});
  EXPECT_EQ(ContactListEntryWidget::titleText(*contact), QStringLiteral("Rob"));
  EXPECT_EQ(ContactListEntryWidget::subtitleText(*contact),
            QStringLiteral("ROWXXXXX • rob@example.org"))
      << "an empty phone number gives way to the e-mail address";
  // With neither value left the bullet has to go as well, leaving the bare account ID.
  contact->setEmail(std::nullopt);
  EXPECT_EQ(ContactListEntryWidget::subtitleText(*contact), QStringLiteral("ROWXXXXX"));
  contact->setPhone(QStringLiteral("+4930123"));
  EXPECT_EQ(ContactListEntryWidget::subtitleText(*contact), QStringLiteral("ROWXXXXX • +4930123"));
  // A nickname set locally replaces the received one in the title and adds " *", so "Rob" becomes
  // "Robbie *".
  contact->setLocalNickname(QStringLiteral("Robbie"));
  EXPECT_EQ(ContactListEntryWidget::titleText(*contact), QStringLiteral("Robbie *"));
}

// Each action takes a quarter of the row's width, so two give 0.5 and either one alone gives 0.25.
// Both fractions are exact in binary, which makes the plain comparison of doubles reliable.
TEST(ContactRowTest, TrailingPaneIsHalfTheRowOnlyWithDeleteAndMute) {
  EXPECT_EQ(trailingPaneExtent(true, true), 0.5);
  EXPECT_EQ(trailingPaneExtent(true, false), 0.25);
  EXPECT_EQ(trailingPaneExtent(false, true), 0.25);
}

// A caller of the contact page, given by its two flags, and the parts it must get for a contact
// that is neither deleted nor blocked.
struct PageCase {
  const char* name;
  ContactPageFlags flags;
  bool row;
  bool edit;
  bool close;
};

TEST(ContactPageRulesTest, PartsForTheCallersAndTheContactsState) {
  // The first flag takes away both the button row and the edit button, the second only the edit
  // button. Either of them brings the close button, so in these three rows close is the opposite
  // of edit.
  const std::vector<PageCase> callers{{"home", {false, false}, true, true, false},
                                      {"chatInfo", {true, false}, false, false, true},
                                      {"member", {false, true}, true, false, true}};
  for (const PageCase& c : callers) {
    SCOPED_TRACE(c.name);
    auto plain = person({.nickname = QStringLiteral("P")});
    EXPECT_EQ(ContactPageRules::showsButtonRow(c.flags, *plain), c.row);
    EXPECT_EQ(ContactPageRules::showsEditButton(c.flags), c.edit);
    EXPECT_EQ(ContactPageRules::closesWithCloseButton(c.flags), c.close);
    auto deleted = person({.nickname = QStringLiteral("D"), .deleted = true});
    auto blocked = person({.nickname = QStringLiteral("B"), .blocked = true});
    // The contact's state overrides the caller: even "home", which has the row for a plain
    // contact, loses it for a deleted or a blocked one.
    EXPECT_FALSE(ContactPageRules::showsButtonRow(c.flags, *deleted));
    EXPECT_FALSE(ContactPageRules::showsButtonRow(c.flags, *blocked));
  }
  auto muted = person({.nickname = QStringLiteral("M")});
  muted->mutePermanently();
  // The button names the action it will do and not the present state, so a muted contact gets
  // "unmute", in red, and an unmuted one gets "mute" without red. The block label below works the
  // same way.
  const ContactMuteButton unmute = ContactPageRules::muteButton(*muted);
  EXPECT_EQ(unmute.icon, QStringLiteral("unmute"));
  EXPECT_EQ(unmute.label, l10n::S::current()->unmute());
  EXPECT_TRUE(unmute.red);
  auto plain = person({});
  EXPECT_EQ(ContactPageRules::muteButton(*plain).icon, QStringLiteral("mute"));
  EXPECT_FALSE(ContactPageRules::muteButton(*plain).red);
  auto blocked = person({.blocked = true});
  EXPECT_EQ(ContactPageRules::blockLabel(*blocked), l10n::S::current()->unblockUser());
  EXPECT_EQ(ContactPageRules::blockLabel(*plain), l10n::S::current()->blockUser());
}

// The e-mail address is set but empty and gives no row, just like a value never set. The remaining
// rows keep a fixed order with the account ID last, and only that row carries a tenant, "default"
// as long as the contact has none.
TEST(ContactPageRulesTest, InfoRowsOnlyForValuesThatAreSet) {
  const auto s = l10n::S::current();
  auto contact = person({.accountId = QStringLiteral("ZZZZZZZZ"),
                         .email = QStringLiteral(""),
                         .firstname = QStringLiteral("Ada"),
                         .department = QStringLiteral("R&D")});
  EXPECT_EQ(ContactPageRules::infoRows(*contact),
            (std::vector<ContactInfoRow>{{s->firstname(), "Ada", std::nullopt},
                                         {s->department(), "R&D", std::nullopt},
                                         {s->mervoID(), "ZZZZZZZZ", QStringLiteral("default")}}));
  contact->setTenant(QStringLiteral("ba"));
  // Reads the last row, so it depends on the account ID row staying at the end.
  EXPECT_EQ(ContactPageRules::infoRows(*contact).back().tenantIdent, QStringLiteral("ba"));
}

// The second argument of tap tells whether an onContactsSelected callback is there. With it a tap
// in single mode hands the selection over at once; without it the tap only reports a change.
// Tapping "b" after "a" leaves just "b", and tapping "b" again leaves nothing.
TEST(ContactSelectionTest, SingleSelectionReplacesAndDeselects) {
  ContactSelection selection(false, {});
  EXPECT_EQ(selection.tap("a", true), SelectionTapOutcome::handOver);
  EXPECT_EQ(selection.selected(), QStringList{"a"});
  selection.tap("b", true);
  EXPECT_EQ(selection.selected(), QStringList{"b"});
  selection.tap("b", true);
  EXPECT_TRUE(selection.selected().isEmpty()) << "tapping the selected one reports an empty list";
  EXPECT_EQ(selection.tap("c", false), SelectionTapOutcome::changed)
      << "without onContactsSelected the page redraws";
}

// In multiple mode a tap adds or removes one GUID and reports a change even with the callback
// present. Starting from "p", the taps on "c", "a" and "b" append in turn; the next tap removes
// "a" and the last one appends it again, which gives p, c, b, a.
TEST(ContactSelectionTest, MultiSelectionKeepsTheOrderOfAdding) {
  ContactSelection selection(true, {"p"});
  EXPECT_EQ(selection.tap("c", true), SelectionTapOutcome::changed);
  selection.tap("a", true);
  selection.tap("b", true);
  selection.tap("a", true);
  selection.tap("a", true);
  EXPECT_EQ(selection.selected(), (QStringList{"p", "c", "b", "a"}));
  // Preselected GUIDs come back at each redraw, once.
  selection.tap("p", true);
  // The tap before this removed "p", so the first call puts it back at the end and not in its old
  // first place. The second call finds it there and adds nothing.
  selection.addPreselected({"p"});
  selection.addPreselected({"p"});
  EXPECT_EQ(selection.selected(), (QStringList{"c", "b", "a", "p"}));
}

TEST(ContactSelectionTest, ButtonStates) {
  const auto s = l10n::S::current();
  ContactSelection selection(true, {});
  // With nothing selected and the first argument false there is no way on, so the button is off;
  // without a label of its own it reads "Done".
  const SelectionButton disabled = selection.button(false, std::nullopt);
  EXPECT_EQ(disabled.label, s->done());
  EXPECT_FALSE(disabled.enabled);
  // The first argument allows an empty selection. The button is then on, but its label and its
  // action are those of skipping, and the label passed in is not used.
  const SelectionButton skip = selection.button(true, s->next());
  EXPECT_EQ(skip.label, QStringLiteral("Skip"));
  EXPECT_EQ(skip.action, SelectionButtonAction::skip);
  EXPECT_TRUE(skip.enabled);
  selection.tap("a", false);
  // The same arguments as for skip, but one selected contact is enough to bring back the given
  // label and the normal action.
  const SelectionButton next = selection.button(true, s->next());
  EXPECT_EQ(next.label, s->next());
  EXPECT_EQ(next.action, SelectionButtonAction::action);
  EXPECT_TRUE(next.enabled);
}

// The edit is built with true as its second argument, and each apply then leaves the working copy
// verified, although the contact came in untrusted.
TEST(ContactEditTest, AppliedValuesStayOnTheWorkingCopy) {
  const QByteArray received("received-picture");
  auto contact = person({.nickname = QStringLiteral("Nick"), .profileImage = received});
  contact->setTrustStatus(TrustStatus::untrusted);
  ContactEdit edit(contact, true);
  // The edit has to work on a copy: if both were the same object, unsaved changes would show up in
  // the caller's contact.
  ASSERT_NE(edit.working(), contact);

  // The first two values are what the user enters; the last two are the overrides that must be on
  // the working copy after apply, with nullopt for no override.
  struct Step {
    const char* name;
    QString nickname;
    std::optional<QByteArray> image;
    std::optional<QString> localNickname;
    std::optional<QByteArray> localImage;
  };
  // The steps run on one edit, so each starts from what the last one left. " Nick " is trimmed and
  // equals the received name, so no override is stored. "abc" has three bytes and is not kept as a
  // picture, while the four bytes of "mine" are. The last step enters the received picture again,
  // which has to clear the "mine" override and not store a second copy.
  const std::vector<Step> steps{
      {"blank", "   ", std::nullopt, std::nullopt, std::nullopt},
      {"sameAsReceived", " Nick ", received, std::nullopt, std::nullopt},
      {"threeBytes", "Nicky", QByteArray("abc"), QStringLiteral("Nicky"), std::nullopt},
      {"ownPicture", "Nicky", QByteArray("mine"), QStringLiteral("Nicky"), QByteArray("mine")},
      {"receivedCopy", "Nicky", QByteArray("received-picture"), QStringLiteral("Nicky"),
       std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    edit.setNicknameText(step.nickname);
    edit.setImageBytes(step.image);
    // The expectations read the working copy, so apply has to run after both setters in each
    // round.
    edit.apply();
    EXPECT_EQ(edit.working()->localNickname(), step.localNickname);
    EXPECT_EQ(edit.working()->localProfileImage(), step.localImage);
    EXPECT_EQ(edit.working()->trustStatus(), TrustStatus::verified);
  }
  EXPECT_EQ(edit.title(), QStringLiteral("Nicky"));
  // The caller's object saw none of it.
  EXPECT_EQ(contact->localNickname(), std::nullopt);
  EXPECT_EQ(contact->localProfileImage(), std::nullopt);
  EXPECT_EQ(contact->trustStatus(), TrustStatus::untrusted);
  EXPECT_EQ(contact->currentNickname(), QStringLiteral("Nick"));
}

// The editor starts with the local name and picture, because they take precedence over the
// received ones. Deleting clears both overrides, so the name falls back to "Nick", no local info
// is left and the delete button goes.
TEST(ContactEditTest, DeleteDropsEveryOverrideAndUndoTakesTheCurrentPicture) {
  auto contact = person({.nickname = QStringLiteral("Nick"), .profileImage = QByteArray("recv")});
  contact->setLocalNickname(QStringLiteral("Local"));
  contact->setLocalProfileImage(QByteArray("local-picture"));
  ContactEdit edit(contact, false);
  EXPECT_EQ(edit.nicknameText(), QStringLiteral("Local"));
  EXPECT_EQ(edit.imageBytes(), QByteArray("local-picture"));
  EXPECT_TRUE(edit.showsDeleteButton());
  edit.removeLocalOverrides();
  EXPECT_FALSE(edit.showsDeleteButton());
  EXPECT_EQ(edit.nicknameText(), QStringLiteral("Nick"));
  EXPECT_FALSE(edit.working()->localInfo());
  // Undo loads the picture that the working copy has at this moment. The local one was removed
  // above, so the result is the received "recv" and not "local-picture".
  edit.undoImage();
  EXPECT_EQ(edit.imageBytes(), QByteArray("recv"));
  // The removal too stays on the working copy, and the caller's contact keeps its local name.
  EXPECT_EQ(contact->localNickname(), QStringLiteral("Local"));
}

}  // namespace
}  // namespace mervo
