// The avatars, the own account page and its editing page over the realistic account in both
// themes, each state with what it is to show: the enlarged picture, the blocked, deleted,
// system and compact avatars, the page on the settings and in invite mode with its QR code,
// editing an account and a new one, the busy layer, the phone and e-mail editors with their code
// entries, and the two deletion questions.
#include "account_fixture.h"

#include "application/screen_wiring.h"
#include "model/group.h"
#include "platform/screen_brightness.h"
#include "state/application_state.h"
#include "support/coroutine_gate.h"
#include "support/fake_core_platform.h"
#include "support/fake_state_services.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/account_screens.h"
#include "ui/account/account_widget.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/qr_code_widget.h"
#include "ui/shared/tan_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::account_screenshots_test {
namespace {

using test::runTask;

// Runs the event loop until the condition holds, for at most 5000 ms, and returns whether it did.
// Callers assert the result, because the lines after it use what was waited for, and on a timeout
// a widget or alert they dereference may not exist.
bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 5000);
}

// Holds every profile update until the test opens the gate.
class HeldServerCalls : public AccountServerCalls {
 public:
  // A test closes this before it triggers a save and opens it after the grab. While it stays
  // closed, updateAccount cannot finish and the page stays in its saving state.
  test::CoroutineGate gate;
  // Both arguments are ignored. Once the gate lets it through, the update reports success, which
  // the page takes as a finished save.
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account>, bool) override {
    co_await gate.wait();
    co_return true;
  }
  QCoro::Task<bool> deleteAccount() override { co_return false; }
};

// Keys made once: the QR code needs the account's public key, and making one is slow.
const OVKeyPairMap& realisticKeys() {
  // A function-local static is initialised on the first call, so all tests in the process share
  // one set of keys. If account creation yields null, the map is empty instead of null being
  // dereferenced.
  static const OVKeyPairMap keys = [] {
    auto fresh = *runTask(Account::newAccount(std::nullopt, std::nullopt));
    return fresh ? fresh->keyPairMap() : OVKeyPairMap{};
  }();
  return keys;
}

// Each test runs its states once per theme: showUi builds a fresh window, pages are opened as
// routes above home, and the grabs are named after the state and the theme. Application state,
// screen brightness and alerts are shared by the whole process, so SetUp and TearDown bring them
// back to a known state around every test.
class AccountScreenshotsTest : public ::testing::Test {
 protected:
  // The members accounts and services already exist when this runs. The realistic account is made
  // only after the state reset, so the reset cannot wipe what it sets up.
  void SetUp() override {
    PlatformIcons::initIcons();
    ScreenBrightness::setInstanceForTests(std::make_shared<test::FakeScreenBrightness>());
    ApplicationState::resetForTests();
    realistic = std::make_unique<test::ScopedRealisticAccount>();
    // The realistic account as the stored, current one.
    const Account& own = *realistic->account.account;
    // The account pages read the current account from accounts.manager(), so the realistic
    // identity is copied into it under the same guid. The keys are the exception: they come from
    // realisticKeys().
    accounts.open({.accountId = own.accountId(),
                   .nickname = own.nickname(),
                   .phone = own.phone(),
                   .email = own.email(),
                   .firstname = own.firstname(),
                   .lastname = own.lastname(),
                   .profileImage = own.profileImage()},
                  realisticKeys(), own.guid());
    installAccountScreens();
  }
  // Goes from the outside in: alerts are answered while the window still exists, then the window
  // goes, and events still pending run while the realistic account is alive. Only then are the
  // account and the shared state dropped.
  void TearDown() override {
    // A failed assertion can leave an alert open, and answering one may uncover another, so the
    // top one is pressed until none is left.
    while (AlertDialogService::instance().topAlert()) {
      AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    }
    ui.reset();
    test::UiFixture::processEvents();
    InvitationLinks::install(nullptr);
    realistic.reset();
    ScreenBrightness::setInstanceForTests(nullptr);
    ApplicationState::resetForTests();
  }
  void showUi(Brightness brightness, int width = 600, int height = 1000) {
    // Without this, make_unique would build the new fixture while the old one still existed, since
    // the assignment destroys the old one last.
    ui.reset();
    ui = std::make_unique<test::UiFixture>(brightness, width, height);
    test::showHomeRoute(*ui);
  }
  // Opens the built widget as a route over home and returns it as W. Tests assert the pointer
  // before use and pop the route themselves, unless the page leaves on its own.
  template <class W>
  W* showPage(const QString& name, std::function<QWidget*()> build) {
    return test::showPageRoute<W>(*ui, name, std::move(build));
  }
  // The trip through JSON gives a separate contact, so a test can change it without altering the
  // shared realistic one. The nickname must exist there, as the result is dereferenced unchecked.
  std::shared_ptr<Contact> copyOf(const QString& nickname) const {
    return Contact::fromJson(realistic->account.contact(nickname)->toJson());
  }

  test::AccountFixture accounts;
  test::FakeStateServices services;
  std::unique_ptr<test::ScopedRealisticAccount> realistic;
  // Declared last and therefore destroyed first, the same order TearDown follows: the widgets go
  // before the account they show.
  std::unique_ptr<test::UiFixture> ui;
};

TEST_F(AccountScreenshotsTest, TheEnlargedPictureAndTheAvatarsOfEveryKind) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    showUi(brightness);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    // With no margins the enlarged picture can be exactly as wide as the column, which the width
    // check below relies on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* anna = new ContactAvatarWidget(copyOf(QStringLiteral("Anna Berg")),
                                         ContactAvatarSize::large, true, true);
    layout->addWidget(anna);
    layout->addStretch(1);
    ui->pages->addWidget(column);
    ui->pages->setCurrentWidget(column);
    test::UiFixture::processEvents();
    EXPECT_EQ(anna->nameLabel()->text(), "Anna Berg");
    EXPECT_EQ(anna->statusLabel()->text(), "Out hiking 🥾");
    QTest::mouseClick(anna->pictureBox(), Qt::LeftButton);
    // Jumps ahead instead of waiting in real time. Qt limits the time to the animation's total
    // duration, so an animation of up to one second stands at its end here and the grab shows the
    // final geometry.
    anna->pictureBox()->animation()->setCurrentTime(1000);
    test::UiFixture::processEvents();
    EXPECT_FALSE(anna->pictureBox()->isRound());
    EXPECT_EQ(anna->pictureBox()->width(), column->width());
    test::writeGrab(column, test::themedGrabName("contact_avatar_enlarged", brightness));

    // The other kinds, large as every page shows them: blocked, deleted, an account the server
    // lost; then the system contact and the compact own avatar.
    ui->window.resize(1000, 420);
    auto* row = new QWidget;
    auto* kinds = new QHBoxLayout(row);
    auto* blocked = new ContactAvatarWidget(copyOf(QStringLiteral("Ines Jansen")),
                                            ContactAvatarSize::large, true, true);
    auto* deleted = new ContactAvatarWidget(copyOf(QStringLiteral("Jonas Keller")),
                                            ContactAvatarSize::large, true, true);
    auto lost = copyOf(QStringLiteral("Felix Graf"));
    // The eight dashes as account id are what turns the status line into DELETED. That differs
    // from the deleted contact above, which shows no status line at all.
    lost->setAccountId(QStringLiteral("--------"));
    auto* gone = new ContactAvatarWidget(lost, ContactAvatarSize::large, true, true);
    auto* small = new QWidget;
    auto* smallColumn = new QVBoxLayout(small);
    auto* system = new SystemContactAvatarWidget(48);
    auto* compact =
        new AccountAvatarWidget(true, std::nullopt, std::nullopt, AccountAvatarSize::small, false);
    smallColumn->addWidget(system, 0, Qt::AlignHCenter);
    smallColumn->addWidget(compact, 0, Qt::AlignHCenter);
    smallColumn->addStretch(1);
    for (QWidget* avatar : std::initializer_list<QWidget*>{blocked, deleted, gone, small})
      kinds->addWidget(avatar, 0, Qt::AlignTop);
    ui->pages->addWidget(row);
    ui->pages->setCurrentWidget(row);
    test::UiFixture::processEvents();
    // The label may be missing or just hidden; both count as showing no status.
    EXPECT_FALSE(blocked->statusLabel() && blocked->statusLabel()->isVisible());
    EXPECT_FALSE(deleted->statusLabel() && deleted->statusLabel()->isVisible());
    EXPECT_EQ(gone->statusLabel()->text(), "DELETED");
    EXPECT_EQ(system->size(), QSize(48, 48));
    // Pixel 24, 24 is the middle of the 48 by 48 avatar; a fully transparent one would mean that
    // nothing was painted there.
    EXPECT_FALSE(system->grab().toImage().pixelColor(24, 24).alpha() == 0) << "the logo shows";
    test::writeGrab(row, test::themedGrabName("avatar_kinds", brightness));
  }
}

TEST_F(AccountScreenshotsTest, TheOwnPageOnTheSettingsAndInInviteMode) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    showUi(brightness, 600, 1400);
    auto* page = showPage<AccountWidget>("account", [] { return new AccountWidget(false); });
    ASSERT_TRUE(page);
    // The link arrives after the page is shown. A grab taken earlier could lack the QR code, and
    // the image check below could fail.
    ASSERT_TRUE(waitFor([page] { return page->qrCode()->linkText().has_value(); }));
    test::UiFixture::processEvents();
    EXPECT_EQ(page->appBar()->titleLabel()->text(), "Eva Lindqvist");
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("editButton")));
    ASSERT_TRUE(page->dataGroup());
    // The count follows from the fields given to accounts.open() in SetUp, so a change to that
    // identity can change it.
    EXPECT_EQ(AccountPagePresenter::dataRowsOf(*accounts.manager().currentAccount()).size(), 4u);
    EXPECT_TRUE(page->qrCode()->findChild<QWidget*>(QStringLiteral("qrCodeImage")));
    test::writeGrab(page, test::themedGrabName("account_page", brightness));
    ui->navigator.pop();
    test::UiFixture::processEvents();

    auto* invite = showPage<AccountWidget>("invite", [] { return new AccountWidget(true); });
    ASSERT_TRUE(invite);
    ASSERT_TRUE(waitFor([invite] { return invite->qrCode()->linkText().has_value(); }));
    test::UiFixture::processEvents();
    // Invite mode drops the data group and the edit button, and offers the share button instead.
    EXPECT_FALSE(invite->dataGroup());
    EXPECT_FALSE(invite->findChild<QPushButton*>(QStringLiteral("editButton")));
    EXPECT_TRUE(invite->findChild<QToolButton*>(QStringLiteral("shareButton")));
    test::writeGrab(invite, test::themedGrabName("account_invite", brightness));
    ui->navigator.pop();
    test::UiFixture::processEvents();
  }
}

TEST_F(AccountScreenshotsTest, EditingTheAccountANewOneAndWhileSaving) {
  // One object serves both themes, so each pass has to close the gate and open it again.
  auto held = std::make_shared<HeldServerCalls>();
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    showUi(brightness, 600, 1400);
    auto* page = showPage<EditAccountWidget>("edit", [] { return new EditAccountWidget(false); });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->nicknameField()->lineEdit()->text(), "Eva Lindqvist");
    EXPECT_TRUE(page->firstnameField());
    EXPECT_TRUE(page->entry(QStringLiteral("phoneEntry")));
    EXPECT_TRUE(page->entry(QStringLiteral("emailEntry")));
    // An unchanged account offers no save button; it appears once the nickname differs, as checked
    // after the typing below.
    EXPECT_FALSE(page->saveButton());
    test::writeGrab(page, test::themedGrabName("edit_account", brightness));

    // A nickname typed, then Save held by the server: the busy layer.
    accounts.manager().setServerCalls(held);
    // Must come before the click on Save. With an open gate the update could finish at once and
    // the busy layer be gone before the wait sees it.
    held->gate.close();
    // Selecting everything makes the typed text replace the stored nickname instead of being added
    // to it.
    page->nicknameField()->lineEdit()->selectAll();
    QTest::keyClicks(page->nicknameField()->lineEdit(), QStringLiteral("Eva L."));
    test::UiFixture::processEvents();
    ASSERT_TRUE(page->saveButton());
    EXPECT_EQ(page->appBar()->titleLabel()->text(), "Eva L.");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The layer may not exist until saving starts, so the pointer is tested before its visibility.
    ASSERT_TRUE(waitFor([page] { return page->busyLayer() && page->busyLayer()->isVisible(); }));
    test::UiFixture::processEvents();
    // Over the body only, inset 16 and 12: the app bar stays in view.
    EXPECT_GE(page->busyLayer()->y(), page->appBar()->geometry().bottom());
    EXPECT_EQ(page->busyLayer()->x(), 16);
    // The waiver covers every widget, but only in this one grab; the other grabs of the page keep
    // the contrast rule.
    test::GrabOptions blurred;
    blurred.waivers << test::LookWaiver{test::LookRule::contrast, QStringLiteral("*"),
                                        QStringLiteral("the body under the busy layer is blurred")};
    test::writeGrab(page, test::themedGrabName("edit_account_busy", brightness), blurred);
    held->gate.open();
    // A successful save leaves the page by itself, so there is no pop here. The page pointer must
    // not be used after this.
    ASSERT_TRUE(waitFor([this] { return ui->navigator.currentRouteName() == test::kHomeRoute; }));
    // Puts the fixture's own server calls and the old nickname back. The second theme's pass
    // starts by expecting "Eva Lindqvist" in the field and would otherwise find "Eva L.".
    accounts.manager().setServerCalls(accounts.server);
    accounts.manager().currentAccount()->setNickname(QStringLiteral("Eva Lindqvist"));

    auto* fresh = showPage<EditAccountWidget>("new", [] { return new EditAccountWidget(true); });
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->nicknameField()->lineEdit()->text().isEmpty());
    EXPECT_FALSE(fresh->entry(QStringLiteral("phoneEntry")));
    EXPECT_FALSE(fresh->findChild<QWidget*>(QStringLiteral("deleteAccountEntry")));
    // Unlike an existing account, a new one offers Save from the start, even with an empty
    // nickname.
    EXPECT_TRUE(fresh->saveButton());
    test::writeGrab(fresh, test::themedGrabName("edit_account_new", brightness));
    ui->navigator.pop();
    test::UiFixture::processEvents();
  }
}

TEST_F(AccountScreenshotsTest, ThePhoneAndEmailEditorsTheirCodesAndTheDeletionQuestions) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    showUi(brightness, 600, 1400);
    auto* page = showPage<EditAccountWidget>("edit", [] { return new EditAccountWidget(false); });
    ASSERT_TRUE(page);
    // The presenter belongs to the page, so this reference is good only until the route is popped
    // at the end of the pass.
    EditAccountPresenter& presenter = page->presenter();

    page->entry(QStringLiteral("phoneEntry"))->tap();
    // The number goes straight to the presenter instead of through key clicks. Running the task to
    // its end means the check of the input is over before the verify entry is expected to be
    // enabled.
    test::runVoidTask(presenter._editingPhone(QStringLiteral("+999"), QStringLiteral("70123499")));
    ASSERT_TRUE(page->phoneEntry());
    EXPECT_TRUE(page->entry(QStringLiteral("phoneVerify"))->enabledEntry());
    test::writeGrab(page, test::themedGrabName("edit_account_phone", brightness));
    page->entry(QStringLiteral("phoneVerify"))->tap();
    // The code entry appears only after the verification request has been answered, hence the wait
    // before the grab.
    ASSERT_TRUE(waitFor([page] { return page->tanWidget() != nullptr; }));
    test::UiFixture::processEvents();
    test::writeGrab(page, test::themedGrabName("edit_account_phone_code", brightness));

    page->entry(QStringLiteral("emailEntry"))->tap();
    // Same path as the phone number: feed the presenter, let its task end, then expect the verify
    // entry to be enabled.
    test::runVoidTask(presenter._editingEmail(QStringLiteral("eva@lindqvist.example")));
    ASSERT_TRUE(page->emailEntry());
    EXPECT_TRUE(page->entry(QStringLiteral("emailVerify"))->enabledEntry());
    test::writeGrab(page, test::themedGrabName("edit_account_email", brightness));
    page->entry(QStringLiteral("emailVerify"))->tap();
    ASSERT_TRUE(waitFor([page] { return page->tanWidget() != nullptr; }));
    test::UiFixture::processEvents();
    test::writeGrab(page, test::themedGrabName("edit_account_email_code", brightness));

    // The account picture darkened by the alert's barrier reads as a band of the other theme.
    test::GrabOptions barrier;
    // Waives only the theme band rule, and only for the alert dialog; both question grabs use it.
    barrier.waivers << test::LookWaiver{test::LookRule::themeBand, QStringLiteral("alertDialog"),
                                        QStringLiteral("the picture under the alert's barrier")};
    auto* remove = page->findChild<CustomListTile*>(QStringLiteral("deleteAccountEntry"));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
    test::UiFixture::processEvents();
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Delete account");
    EXPECT_EQ(AlertDialogService::instance().topAlert()->message,
              "Do you really want to delete this account?\n\nYou can not revert this action!");
    // Grabs the whole window instead of the page, so that the alert and its barrier are in the
    // picture.
    test::writeGrab(&ui->window, test::themedGrabName("delete_account_first", brightness), barrier);
    // The alternate button is the one that goes on with the deletion and leads to the second
    // question.
    AlertDialogService::instance().press(AlertDialogButton::alternateButton);
    ASSERT_TRUE(waitFor([] {
      // The title is compared because waiting for just any alert could be satisfied by the first
      // question still being on top.
      const auto top = AlertDialogService::instance().topAlert();
      return top && top->title == "Really delete account?";
    }));
    test::UiFixture::processEvents();
    test::writeGrab(&ui->window, test::themedGrabName("delete_account_second", brightness),
                    barrier);
    // The default button ends the second question without deleting, so the account is still there
    // for the next theme and the page is popped by hand.
    AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    test::UiFixture::processEvents();
    ui->navigator.pop();
    test::UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::account_screenshots_test
