// The add-contact criteria (validity, the phone check started last deciding, the search
// arguments) and the privacy rows over the real settings store.
#include "middleware/settings_fixture.h"
#include "model/group.h"
#include "support/coroutine_gate.h"
#include "ui/contacts/add_contact_presenter.h"
#include "ui/contacts/privacy_presenter.h"

#include <gtest/gtest.h>

namespace mervo::test {
namespace {

// Tries the lengths on both sides of the limit: 7 and 9 characters are refused, 8 are accepted.
// The query still carries the refused nine-character text, so valid() has to be asked before a
// search; query() does not check.
TEST(ContactSearchCriteriaTest, AccountIdNeedsExactlyEightCharacters) {
  ContactSearchCriteria criteria;
  for (const auto& [text, valid] : std::vector<std::pair<QString, bool>>{
           {"ABCDEFG", false}, {"ABCDEFGH", true}, {"ABCDEFGHI", false}}) {
    ASSERT_TRUE(runVoidTask(criteria.emailOrAccountIdChanged(text)));
    EXPECT_EQ(criteria.valid(), valid) << text.toStdString();
  }
  EXPECT_EQ(criteria.query().id, QStringLiteral("ABCDEFGHI"));
  EXPECT_FALSE(criteria.query().email);
}

TEST(ContactSearchCriteriaTest, SwitchingEmptiesTheValuesAndEmailIsSearchedInLowerCase) {
  ContactSearchCriteria criteria;
  ASSERT_TRUE(runVoidTask(criteria.emailOrAccountIdChanged(QStringLiteral("ABCDEFGH"))));
  ASSERT_TRUE(runVoidTask(criteria.optionChanged(AccountIdentificationOption::email)));
  EXPECT_TRUE(criteria.searchText().isEmpty());
  EXPECT_FALSE(criteria.valid());
  ASSERT_TRUE(runVoidTask(criteria.emailOrAccountIdChanged(QStringLiteral("Ada@Example.ORG"))));
  EXPECT_TRUE(criteria.valid());
  EXPECT_EQ(criteria.query().email, QStringLiteral("ada@example.org"));
  EXPECT_FALSE(criteria.query().id);
}

// The check receives the code and the number as typed, while the query joins them: "0171 2345678"
// loses its space and its leading zero and becomes "+491712345678" with "+49". A number with its
// own "+" ignores the dial code.
TEST(ContactSearchCriteriaTest, PhoneIsSearchedInTheRegisteredForm) {
  QStringList checked;
  ContactSearchCriteria criteria([&checked](QString code, QString number) -> QCoro::Task<bool> {
    checked << code + QLatin1Char('|') + number;
    co_return true;
  });
  ASSERT_TRUE(runVoidTask(criteria.optionChanged(AccountIdentificationOption::phone)));
  ASSERT_TRUE(
      runVoidTask(criteria.phoneChanged(QStringLiteral("+49"), QStringLiteral("0171 2345678"))));
  EXPECT_TRUE(criteria.valid());
  // Only the last call is compared, so the test does not depend on whether switching the option
  // runs a check too.
  EXPECT_EQ(checked.last(), QStringLiteral("+49|0171 2345678"));
  EXPECT_EQ(criteria.query().phoneNumber, QStringLiteral("+491712345678"));
  ASSERT_TRUE(
      runVoidTask(criteria.phoneChanged(QStringLiteral("+49"), QStringLiteral("+44 20 7946"))));
  EXPECT_EQ(criteria.query().phoneNumber, QStringLiteral("+44 20 7946"))
      << "a leading + is kept as typed";
}

// Two checks overlap and finish in the reverse order of their start. The gates let the test choose
// which one ends first.
TEST(ContactSearchCriteriaTest, TheCheckStartedLastDecides) {
  CoroutineGate older;
  CoroutineGate newer;
  // Each of the two numbers waits at its own gate. Any other number, such as an empty one, is
  // answered with false at once, so the switch of option below cannot hang.
  ContactSearchCriteria criteria([&](QString, QString number) -> QCoro::Task<bool> {
    if (number == QStringLiteral("bad")) co_await older.wait();
    if (number == QStringLiteral("good")) co_await newer.wait();
    co_return number == QStringLiteral("good");
  });
  ASSERT_TRUE(runVoidTask(criteria.optionChanged(AccountIdentificationOption::phone)));
  older.close();
  newer.close();
  // Both checks are started and held at their closed gates. If the end of a check decided, the
  // false for "bad" would later replace the true for "good".
  auto first = criteria.phoneChanged(QStringLiteral("+49"), QStringLiteral("bad"));
  auto second = criteria.phoneChanged(QStringLiteral("+49"), QStringLiteral("good"));
  newer.open();
  EXPECT_TRUE(criteria.valid());
  // The older check completes last; it does not decide.
  older.open();
  EXPECT_TRUE(criteria.valid());
  // Both tasks are run to their end while the gates and the criteria they use still exist.
  ASSERT_TRUE(runVoidTask(std::move(first)));
  ASSERT_TRUE(runVoidTask(std::move(second)));
}

// Records each online status that would go to the server, so the tests can check both the values
// and the number of sends.
class PrivacyRowsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    PrivacyRows::setOnlineSenderForTests([this](bool show) { sent << show; });
  }
  void TearDown() override {
    // The sender captures this fixture, so it is removed before the fixture goes away.
    PrivacyRows::setOnlineSenderForTests(nullptr);
    SettingsTest::TearDown();
  }
  // Writes the rows as short text, so one comparison covers their order, value and lock: "3=off
  // locked" is kind 3, switched off and not changeable. The numbers are the enum's values, so
  // reordering PrivacyRowKind changes the expected texts.
  static QString describe(const std::vector<PrivacySwitchRow>& rows) {
    QStringList parts;
    for (const auto& row : rows) {
      parts << QStringLiteral("%1=%2%3")
                   .arg(int(row.kind))
                   .arg(row.value ? "on" : "off")
                   .arg(row.enabled ? "" : " locked");
    }
    return parts.join(QLatin1Char(','));
  }
  QList<bool> sent;
};

// An empty store gives the defaults, all on. Online status (1) is a global row only and is missing
// for a business tenant; typing (2) is missing for groups.
TEST_F(PrivacyRowsTest, BuildersRowsForGlobalChatGroupAndBusinessTenant) {
  load(QStringLiteral("{}"));
  // display name, online status, typing, read receipts
  EXPECT_EQ(describe(PrivacyRows::privacyRows(nullptr, false, false)), "0=on,1=on,2=on,3=on");
  EXPECT_EQ(describe(PrivacyRows::privacyRows(nullptr, false, true)), "0=on,2=on,3=on");
  EXPECT_EQ(describe(PrivacyRows::privacyRows(&chat, false, false)), "0=on,2=on,3=on");

  Group group(QStringLiteral("101:{33333333-3333-4333-8333-333333333333}"), GroupType::regular,
              QStringLiteral("G"), guid, {}, {}, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(describe(PrivacyRows::privacyRows(&group, true, false)), "0=on,3=on");
  EXPECT_EQ(describe(PrivacyRows::chatPartnerRows(&group)), "4=on,5=on");
  // From here the group's settings overrule the user's: a setting that is present fixes the row
  // and locks it.
  group.groupSettings = GroupSettings{};
  group.groupSettings->disableReadReceipts = true;
  group.groupSettings->hideAvatars = false;
  EXPECT_EQ(describe(PrivacyRows::privacyRows(&group, true, false)), "0=on,3=off locked");
  // hideAvatars false imposes "shown"; without hideNames the user's value for the group holds.
  PrivacyRows::toggle(PrivacyRowKind::showAvatar, &group);
  // Both rows were toggled once. The avatar row stays on, as the group decides it, while the name
  // row goes off. The global rows checked last are untouched by either.
  PrivacyRows::toggle(PrivacyRowKind::showName, &group);
  EXPECT_EQ(describe(PrivacyRows::chatPartnerRows(&group)), "4=on locked,5=off");
  EXPECT_EQ(describe(PrivacyRows::chatPartnerRows(nullptr)), "4=on,5=on");
}

// Switching the online status off takes typing with it, and switching typing on brings the online
// status back.
TEST_F(PrivacyRowsTest, OnlineStatusAndTypingIndicatorsPullEachOther) {
  load(QStringLiteral("{}"));
  PrivacyRows::toggle(PrivacyRowKind::showOnlineStatus, nullptr);
  EXPECT_FALSE(settings().getShouldShowOnlineStatusForChat(nullptr));
  EXPECT_FALSE(settings().getShouldShowTypingIndicatorsForChat(nullptr));
  EXPECT_EQ(sent, QList<bool>{false});
  // Typing on in one private chat (it follows the global "off" until then) turns the global
  // online status on again.
  PrivacyRows::toggle(PrivacyRowKind::showTypingIndicators, &chat);
  EXPECT_TRUE(settings().getShouldShowTypingIndicatorsForChat(&chat));
  EXPECT_TRUE(settings().getShouldShowOnlineStatusForChat(nullptr));
  // Only the online status is pulled along globally; the global typing value stays off, and the
  // chat keeps its own.
  EXPECT_FALSE(settings().getShouldShowTypingIndicatorsForChat(nullptr));
  EXPECT_EQ(sent, (QList<bool>{false, true}));
}

TEST_F(PrivacyRowsTest, PartnerCardsCheckTheStoredValue) {
  // Gives the index of the checked row, or -1 if none is checked.
  const auto checkedOf = [](const std::vector<PartnerChoiceRow>& rows) {
    int index = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].checked) index = int(i);
    }
    return index;
  };
  load(QStringLiteral(R"({"kAllowedChatPartners":"onlyContactsWithMessagesExchanged",)"
                      R"("kAllowGroupInvitationSenders":"onlyContactsWithMessagesExchanged"})"));
  EXPECT_EQ(PrivacyRows::chatRequestRows().size(), 3u);
  // The same stored value is the third choice for group invitations but matches none of the chat
  // request rows, so nothing is checked there.
  EXPECT_EQ(checkedOf(PrivacyRows::chatRequestRows()), -1);
  EXPECT_EQ(checkedOf(PrivacyRows::groupInvitationRows()), 2);
  // An unknown value for the one setting and a missing value for the other both fall back to the
  // first row.
  load(QStringLiteral(R"({"kAllowedChatPartners":"somebody"})"));
  EXPECT_EQ(checkedOf(PrivacyRows::chatRequestRows()), 0);
  EXPECT_EQ(checkedOf(PrivacyRows::groupInvitationRows()), 0);
}

// A named kind wins over a mere strength, wherever it stands in the list: fingerprint comes second
// here, face first. Without a passcode the switch is both locked and off.
TEST_F(PrivacyRowsTest, BiometricRowLabelAndLock) {
  EXPECT_EQ(PrivacyRows::biometricLabel({}), QString());
  EXPECT_EQ(PrivacyRows::biometricLabel({BiometricKind::strong, BiometricKind::fingerprint}),
            l10n::S::current()->authFingerprint());
  EXPECT_EQ(PrivacyRows::biometricLabel({BiometricKind::face, BiometricKind::weak}),
            l10n::S::current()->authFace());
  load(QStringLiteral(R"({"kHasPasscode":false})"));
  EXPECT_FALSE(PrivacyRows::biometricSwitchEnabled());
  EXPECT_FALSE(PrivacyRows::biometricSwitchOn());
}

}  // namespace
}  // namespace mervo::test
