// The own account's editing page against the local backend, with the real account and contact
// managers and the real confirmation service: what reaches the backend when a nickname, a phone
// number or the deletion is confirmed on the page.
#include "account_fixture.h"

#include "api/account_service.h"
#include "api/service_fixture.h"
#include "application/app_state_services.h"
#include "application/contact_wiring.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/shared/tan_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include "net/mervo/pb/account_service.pb.h"
#include "net/mervo/pb/confirmation_service.pb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace mervo::edit_account_backend_test {
namespace {

using backend::Answer;
using test::runTask;

// Full gRPC method paths. They pick the call a scripted answer is for and also the journal entries
// that are read back, so both uses have to share these constants: a misspelt path would simply
// find an empty journal.
const std::string kUpdateCall = "/net.mervo.pb.AccountService/UpdateAccount";
const std::string kDeleteCall = "/net.mervo.pb.AccountService/DeleteAccount";
const std::string kSendCodeCall =
    "/net.mervo.pb.ContactConfirmationService/SendContactConfirmationCode";
const std::string kConfirmContactCall = "/net.mervo.pb.ContactConfirmationService/ConfirmContact";

// Runs the Qt event loop until the condition holds, for at most 5000 ms, and returns false on a
// timeout. The page works in coroutines, so a plain check straight after a click would come too
// early.
bool eventually(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 5000);
}

// The state services' deletion as the program's: through the account manager to the backend.
class DeletingStateServices : public test::RecordingStateServices {
 public:
  QCoro::Task<bool> deleteAccountOnServer() override {
    const bool deleted = co_await AccountManager::instance().deleteCurrentAccount();
    co_return deleted;
  }
};

// Every test starts with one account that the backend and the local manager both know, an empty
// journal, and the editing page open above the home route.
class EditAccountBackendTest : public test::ServiceTest {
 protected:
  // The order matters: registration supplies the ID, the guid and the profile key with which the
  // local account is opened, and the page is built last because it shows that account.
  void SetUp() override {
    test::ServiceTest::SetUp();
    PlatformIcons::initIcons();
    // A registered, confirmed account: the interceptor holds its token.
    NewAccountService registration(std::nullopt, QStringLiteral("ann@example.org"));
    // Registration takes two steps. Creating the account leaves it pending, and it takes the
    // confirmation with the code to finish it, so both results are asserted before anything builds
    // on them.
    ASSERT_EQ(runTask(registration.createNewAccount()),
              NewAccountStatus::createdPendingEmailConfirmation);
    ASSERT_EQ(runTask(registration.confirmNewAccount(QStringLiteral("1234"))), true);
    const std::shared_ptr<Account> registered = registration.account();

    accounts = std::make_unique<test::AccountFixture>();
    ContactManager::resetForTests();
    installContactManagerServices();
    // The manager gets calls that go to the test's backend, so an update made on the page turns up
    // in the journal.
    test::AccountFixture::manager().setServerCalls(makeAccountServiceCalls());
    ContactConfirmation::setFactoryForTests(nullptr);
    // ID, guid and profile key have to be those of the registration. With another key
    // sentNickname() could not read what was sent, and with another guid the deletion test would
    // look up the wrong account.
    account = accounts->open({.accountId = registered->accountId(),
                              .profileKey = registered->profileKey(),
                              .nickname = QStringLiteral("Ann"),
                              .phone = QStringLiteral("+491111111111"),
                              .email = QStringLiteral("ann@example.org")},
                             {}, registered->guid());
    ASSERT_TRUE(account);
    // Registration has talked to the backend as well. Clearing here lets the tests count the calls
    // made from the page alone.
    server->clearJournal();

    ui = std::make_unique<test::UiFixture>(1000, 900);
    // The home route is shown first so that the editing page has something to return to.
    // pageClosed() recognises a closed page by this route being current again.
    ui->navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.showRoute(test::kHomeRoute);
    ui->navigator.addRoute(QStringLiteral("edit"),
                           [](const QVariant&) { return new EditAccountWidget(false); });
    ui->navigator.showRoute(QStringLiteral("edit"));
    test::UiFixture::processEvents();
    page = qobject_cast<EditAccountWidget*>(ui->navigator.currentWidget());
    // The navigator's current widget may be the page itself or a widget around it, so the search
    // goes on among its children when the cast fails.
    if (!page) page = ui->navigator.currentWidget()->findChild<EditAccountWidget*>();
    ASSERT_TRUE(page);
  }
  void TearDown() override {
    // The window goes first and its remaining events are processed while the account and contact
    // managers are still set up. The services, the accounts and at last the base class's part
    // follow, in the reverse order of SetUp().
    ui.reset();
    test::UiFixture::processEvents();
    uninstallContactManagerServices();
    ContactManager::resetForTests();
    accounts.reset();
    test::ServiceTest::TearDown();
  }

  bool pageClosed() const { return ui->navigator.currentRouteName() == test::kHomeRoute; }
  static std::optional<AlertRequest> topAlert() {
    return AlertDialogService::instance().topAlert();
  }
  // Returns false while no alert is open, which lets eventually() poll it before the alert has
  // appeared.
  static bool alertTitled(const QString& title) {
    const auto top = topAlert();
    return top && top->title == title;
  }

  // The nickname the backend received, decrypted with the account's profile key.
  std::optional<QString> sentNickname(const backend::JournalEntry& call) const {
    // A call with another request type and an update without a nickname both give nullopt, so
    // comparing the result with a name fails in either case.
    const auto* request = call.request<pb::UpdateAccountRequest>();
    if (!request || !request->has_nickname()) return std::nullopt;
    // A throwaway contact with the account's guid and key does the decrypting: it is handed the
    // bytes as they were sent and then asked for the plain nickname.
    Contact reader(account->guid(), ContactFields{.profileKey = account->profileKey()});
    test::runVoidTask(reader.setEncryptedNickname(QByteArray::fromStdString(request->nickname())));
    return reader.nickname();
  }

  // Types a phone number under "+49" into the opened phone editor and taps "Verify".
  void requestPhoneCode(const QString& number) {
    page->presenter().state().dialCode = QStringLiteral("+49");
    page->entry(QStringLiteral("phoneEntry"))->tap();
    ASSERT_TRUE(page->phoneEntry());
    // The number goes straight to the presenter's editing handler instead of being typed key by
    // key. "Verify" has to be enabled by that before it is tapped.
    test::runVoidTask(page->presenter()._editingPhone(QStringLiteral("+49"), number));
    ASSERT_TRUE(page->entry(QStringLiteral("phoneVerify"))->enabledEntry());
    page->entry(QStringLiteral("phoneVerify"))->tap();
    // Waits for the request to arrive, which says nothing about its answer. The callers wait for
    // the code entry or for the warning themselves.
    ASSERT_TRUE(eventually([this] { return !server->journal(kSendCodeCall).empty(); }));
  }

  DeletingStateServices deleting;
  std::unique_ptr<test::AccountFixture> accounts;
  std::shared_ptr<Account> account;
  std::unique_ptr<test::UiFixture> ui;
  // Borrowed from the navigator, not owned. It must not be used after the page has closed or ui
  // has been reset.
  EditAccountWidget* page = nullptr;
};

TEST_F(EditAccountBackendTest, ANicknameSaveReachesTheBackendBehindTheBusyLayer) {
  // An unchanged page offers no save button; it appears with the first edit below.
  EXPECT_FALSE(page->saveButton());
  // Selecting the old text makes the typed name replace "Ann" instead of being added to it.
  page->nicknameField()->lineEdit()->selectAll();
  QTest::keyClicks(page->nicknameField()->lineEdit(), QStringLiteral("Annie"));
  ASSERT_TRUE(page->saveButton());
  // Held by the backend until the busy layer has been looked at.
  const auto held = std::make_shared<backend::HeldAnswer>();
  // The hold of two minutes is far longer than the waits of 5 seconds, so the layer is examined
  // while the save is still unanswered. The script has to be in place before the click that sends
  // the update.
  server->scriptOnce(kUpdateCall,
                     Answer::holdFor(held, std::chrono::minutes(2),
                                     Answer::responseStatus(kUpdateCall, pb::RESPONSE_STATUS_OK)));
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(eventually([this] { return page->busyLayer()->isVisible(); }));
  // While the save runs the button takes no second click, which fits the single update counted at
  // the end.
  EXPECT_FALSE(page->saveButton()->isEnabled());
  test::UiFixture::processEvents();
  const auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  // The viewport is mapped into the page's coordinates to be comparable with the layer's geometry.
  // The layer lies inside it by 16 at the sides and 12 at top and bottom: a viewport of 1000 x 800
  // at (0, 50) would give a layer of 968 x 776 at (16, 62).
  const QRect viewport(scroll->viewport()->mapTo(page, QPoint(0, 0)), scroll->viewport()->size());
  EXPECT_EQ(page->busyLayer()->geometry(), viewport.adjusted(16, 12, -16, -12));
  const auto* spinner = page->busyLayer()->findChild<QWidget*>(QStringLiteral("busyProgress"));
  ASSERT_TRUE(spinner);
  // Both centres are in the layer's coordinates. Two pixels of distance are allowed because
  // centring rounds when one size is odd and the other even.
  EXPECT_LE((spinner->geometry().center() - page->busyLayer()->rect().center()).manhattanLength(),
            2);
  // The blur shows the page as drawn for the save: the highlighted phone entry stays green.
  const QWidget* phone = page->entry(QStringLiteral("phoneEntry"));
  ASSERT_TRUE(phone);
  // The grabbed image counts device pixels and the widgets logical ones, hence the factor: at a
  // ratio of 2 the point (100, 50) is read at (200, 100).
  const QColor under = page->grab().toImage().pixelColor(
      phone->mapTo(page, phone->rect().center()) * page->devicePixelRatioF());
  // Red should be near 18 and green near 145, with the two deviations together below 60. Red 30
  // and green 130 give 12 + 15 = 27 and pass; white gives 237 + 110 = 347 and fails. Blue is not
  // looked at.
  EXPECT_LT(std::abs(under.green() - 0x91) + std::abs(under.red() - 0x12), 60)
      << under.name().toStdString();

  // The page must stay open as long as the backend has not answered; releasing the held answer is
  // what lets it close.
  EXPECT_FALSE(pageClosed());
  ASSERT_TRUE(held->give(Answer::responseStatus(kUpdateCall, pb::RESPONSE_STATUS_OK)));
  ASSERT_TRUE(eventually([this] { return pageClosed(); }));
  const auto updates = server->journal(kUpdateCall);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(sentNickname(updates[0]), "Annie");
  // The new name must also have reached the local account, and with it an account widget built
  // afterwards.
  EXPECT_EQ(test::AccountFixture::manager().currentAccount()->nickname(), "Annie");
  AccountWidget own(false);
  EXPECT_EQ(own.avatar()->nickName(), "Annie");
}

// A new account's nickname starts empty; saving it so would leave the account named by its ID.
TEST_F(EditAccountBackendTest, AFirstSetupWithoutANicknameAsksForOneAndThenEndsTheCreation) {
  // Has to exist before the page is used, because the end of the account's creation is observed
  // through the log alone.
  test::LogCapture log;
  // As registered: no nickname yet.
  test::AccountFixture::manager().currentAccount()->setNickname(std::nullopt);
  ui->navigator.addRoute(QStringLiteral("firstSetup"),
                         [](const QVariant&) { return new EditAccountWidget(true); });
  ui->navigator.showRoute(QStringLiteral("firstSetup"));
  test::UiFixture::processEvents();
  auto* first = qobject_cast<EditAccountWidget*>(ui->navigator.currentWidget());
  if (!first) first = ui->navigator.currentWidget()->findChild<EditAccountWidget*>();
  ASSERT_TRUE(first);
  // The first setup offers the save button without any edit, unlike the ordinary page.
  ASSERT_TRUE(first->saveButton());
  EXPECT_TRUE(first->nicknameField()->lineEdit()->text().isEmpty());
  // Blanks count as no nickname.
  QTest::keyClicks(first->nicknameField()->lineEdit(), "  ");
  QTest::mouseClick(first->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(eventually([] { return alertTitled(l10n::S::current()->nickname()); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->message,
            l10n::S::current()->enterNicknameMessage());
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  // After the refusal the page must be idle again, or the second attempt below could not be made.
  EXPECT_FALSE(first->presenter().busy());
  EXPECT_FALSE(log.contains("initState with accountReady"));
  EXPECT_TRUE(server->journal(kUpdateCall).empty());

  // The selection covers the two blanks typed before, so that "Eva" replaces them.
  first->nicknameField()->lineEdit()->selectAll();
  QTest::keyClicks(first->nicknameField()->lineEdit(), "Eva");
  QTest::mouseClick(first->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(eventually([&log] { return log.contains("initState with accountReady"); }));
  // Read without a further wait: by the time the state change is logged, the update must already
  // have reached the backend.
  ASSERT_EQ(server->journal(kUpdateCall).size(), 1u);
  EXPECT_EQ(sentNickname(server->journal(kUpdateCall)[0]), "Eva");
}

TEST_F(EditAccountBackendTest, APhoneNumberIsConfirmedByTheBackendsCodeAndThenSaved) {
  requestPhoneCode(QStringLiteral("0171 2345678"));
  const auto* sent =
      server->journal(kSendCodeCall).back().request<pb::SendContactConfirmationCodeRequest>();
  ASSERT_TRUE(sent);
  // The blank is dropped and the leading 0 gives way to the dial code: "0171 2345678" under "+49"
  // becomes "+49" and "1712345678".
  EXPECT_EQ(sent->contact_info(), "+491712345678");
  EXPECT_EQ(sent->language(), "en");
  EXPECT_EQ(sent->contact_type(), pb::SEARCH_TYPE_PHONE);
  ASSERT_TRUE(eventually([this] { return page->tanWidget() != nullptr; }));

  // A wrong code: the warning, the code entry stays, nothing saved.
  EXPECT_FALSE(
      *runTask(page->presenter()._doTanCheck(QStringLiteral("000000"), SearchType::phone)));
  ASSERT_TRUE(eventually([] { return alertTitled(QStringLiteral("Warning")); }));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->tanWidget());
  EXPECT_TRUE(server->journal(kUpdateCall).empty());
  EXPECT_EQ(account->phone(), "+491111111111");

  // The backend's code: confirmed, then the account is updated with that very number.
  EXPECT_TRUE(*runTask(page->presenter()._doTanCheck(QStringLiteral("123456"), SearchType::phone)));
  const auto confirms = server->journal(kConfirmContactCall);
  // The wrong and the right code were both put to the backend, so the page does not judge a code
  // itself.
  ASSERT_EQ(confirms.size(), 2u);
  const std::string codeId =
      confirms[0].request<pb::ConfirmContactRequest>()->conformation_code_id();
  // Two empty IDs would be equal too, so this check gives the comparison below its meaning: both
  // attempts belong to the same code request.
  EXPECT_FALSE(codeId.empty());
  EXPECT_EQ(confirms[1].request<pb::ConfirmContactRequest>()->conformation_code_id(), codeId);
  ASSERT_TRUE(eventually([this] { return !server->journal(kUpdateCall).empty(); }));
  EXPECT_EQ(server->journal(kUpdateCall).size(), 1u);
  const auto current = test::AccountFixture::manager().currentAccount();
  EXPECT_EQ(current->phone(), "+491712345678");
  EXPECT_EQ(current->email(), "ann@example.org");
}

TEST_F(EditAccountBackendTest, ARefusedCodeRequestWarnsClosesThePageAndDropsTheEdits) {
  // An unsaved nickname is left on the page so that the test can show that it is dropped along
  // with the phone number.
  page->nicknameField()->lineEdit()->selectAll();
  QTest::keyClicks(page->nicknameField()->lineEdit(), QStringLiteral("Annie"));
  // Scripted before the helper runs, since the helper itself sends the request that is to be
  // refused.
  server->scriptOnce(kSendCodeCall,
                     Answer::responseStatus(kSendCodeCall, pb::RESPONSE_STATUS_BAD_REQUEST));
  requestPhoneCode(QStringLiteral("0171 2345678"));
  ASSERT_TRUE(eventually([] { return alertTitled(QStringLiteral("Warning")); }));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(eventually([this] { return pageClosed(); }));
  test::UiFixture::processEvents();
  // Looked at after the page has closed and pending events have run, so that a save set off by the
  // closing would show up here.
  EXPECT_TRUE(server->journal(kUpdateCall).empty());
  EXPECT_TRUE(server->journal(kConfirmContactCall).empty());
  const auto current = test::AccountFixture::manager().currentAccount();
  EXPECT_EQ(current->nickname(), "Ann");
  EXPECT_EQ(current->phone(), "+491111111111");
}

TEST_F(EditAccountBackendTest, DeletionAsksTwiceOfflineTooAndThenReachesTheBackend) {
  const auto expectEntry = [this](const char* title, bool grey) {
    // Rebuilding makes the entry reflect the current network state, and the entry is looked up
    // afresh afterwards instead of being kept from before.
    page->presenter().rebuild();
    const auto* entry = page->findChild<CustomListTile*>(QStringLiteral("deleteAccountEntry"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->titleLabel()->text(), title);
    // The colour is compared exactly with the grey. With grey false, any other colour passes.
    EXPECT_EQ(entry->titleLabel()->palette().color(QPalette::WindowText).rgba() == 0xFF9DA1A6u,
              grey);
  };
  // Confirms the first question with the alternate button and leaves the second alert open, so
  // that the caller decides whether to cancel or to go through with it.
  const auto askTwice = [this] {
    QTest::mouseClick(page->findChild<CustomListTile*>(QStringLiteral("deleteAccountEntry")),
                      Qt::LeftButton);
    EXPECT_TRUE(eventually([] { return alertTitled(QStringLiteral("Delete account")); }));
    EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
    EXPECT_TRUE(eventually([] { return alertTitled(QStringLiteral("Really delete account?")); }));
  };

  // Offline: grey, "no network", and both alerts still open; cancelled at the second.
  // The window's clock is the process clock now: it moves past the check's throttle.
  ui->clock.advance(DeviceState::kThrottle);
  setDeviceOnline(false);
  expectEntry("Delete account (no network)", true);
  askTwice();
  // The default button is the cancelling one, so this ends the deletion at its last question.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_TRUE(server->journal(kDeleteCall).empty());

  // Online: red, and the second "yes" deletes the account on the backend.
  ui->clock.advance(DeviceState::kThrottle);
  setDeviceOnline(true);
  expectEntry("Delete account", false);
  askTwice();
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(eventually([this] { return !server->journal(kDeleteCall).empty(); }));
  EXPECT_EQ(server->journal(kDeleteCall).size(), 1u);
  // The journal shows that the call arrived; this shows that the backend no longer has an account
  // under that guid.
  EXPECT_FALSE(server->accountId(account->guid().toStdString()));
}

}  // namespace
}  // namespace mervo::edit_account_backend_test
