// An invitation whose fingerprint does not fit the account found shows the scan-failed alert
// through the alert service, with the one button that closes it.
#include "application/contact_wiring.h"
#include "functions/functions.h"
#include "functions/locale_texts.h"
#include "middleware/contact_manager.h"
#include "middleware/qrcode_functions.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/widgets/alert_dialog.h"

#include <gtest/gtest.h>

namespace mervo::invitation_alert_test {
namespace {

// Answers any search with the one account the link names, INVITER1, carrying a fixed key. The
// lookup thus succeeds and only the fingerprint comparison can fail.
class FoundUser : public ContactUserCalls {
 public:
  QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> searchUser(
      QList<UserInfoRequest>) override {
    OVPublicKeyMap keys;
    keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, "<RSAKeyValue>found</RSAKeyValue>"));
    auto user = std::make_shared<Contact>(
        QStringLiteral("0:{found}"), ContactFields{.accountId = "INVITER1", .publicKeyMap = keys});
    co_return QMap<QString, std::shared_ptr<Contact>>{{"k", user}};
  }
};

// Counts the edit-contact screens and answers everything else at once, so no screen can hold up
// the invitation. Whether a root exists is asked of the real Navigator.
class RootScreens : public ContactScreens {
 public:
  int editors = 0;
  bool hasRootContext() const override { return Navigator::root() != nullptr; }
  QCoro::Task<> showEditContact(std::shared_ptr<Contact>, bool) override {
    ++editors;
    co_return;
  }
  QCoro::Task<ContactMenuChoice> showContactMenu() override { co_return ContactMenuChoice::none; }
  QCoro::Task<> showAddContact() override { co_return; }
  QCoro::Task<std::optional<QString>> showAccountShare() override { co_return std::nullopt; }
};

TEST(InvitationAlertTest, WrongFingerprintShowsTheScanFailedAlert) {
  test::UiFixture ui;
  // The manager is shared by the whole process: it is reset before the fakes go in, and again at
  // the end so that later tests do not meet them.
  ContactManager::resetForTests();
  ContactManager& manager = ContactManager::instance();
  auto screens = std::make_shared<RootScreens>();
  manager.setUserCalls(std::make_shared<FoundUser>());
  manager.setScreens(screens);
  manager.setAlerts(makeAlertServiceAlerts());

  // i names the account that is found; s carries 32 bytes of 'x', which do not fit its key.
  const QString payload =
      QStringLiteral("p=1&c=0&i=INVITER1&s=") + ovByteListToBase64String(QByteArray(32, 'x'));
  // Base64 can contain '+', '/' and '=', so it is percent-encoded for the query. The check value
  // is taken from the plain payload, before either encoding.
  const QString link =
      qrcode_functions::invitationLinkPrefix() + QStringLiteral("/mervo2?p=") +
      qrcode_functions::percentEncodeComponent(ovByteListToBase64String(payload.toUtf8())) +
      QStringLiteral("&q=") + qrcode_functions::invitationCheckValue(payload);
  // Left running while the alert is examined. The text is passed by value, so the coroutine owns
  // its copy.
  test::PendingTask<bool> handling([](QString text) -> QCoro::Task<bool> {
    co_await ContactManager::instance().processInvitation(std::move(text));
    co_return true;
  }(link));
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  // A copy, still readable after the press has closed the alert.
  const auto alert = *AlertDialogService::instance().topAlert();
  EXPECT_EQ(alert.title, QStringLiteral("Scan QR code"));
  EXPECT_EQ(alert.message, TextCatalogue::current().text(u"scanFingerPrintFailedMessage"));
  ASSERT_EQ(alert.buttons.size(), 1);
  EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Dismiss"));
  // Pressed before waiting for the handling, which could otherwise be stuck behind the open alert.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(handling.wait());
  EXPECT_EQ(screens->editors, 0);
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  ContactManager::resetForTests();
}

}  // namespace
}  // namespace mervo::invitation_alert_test
