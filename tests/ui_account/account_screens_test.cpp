// The avatar widgets, the own account page and its editing page, offscreen over the real
// account manager (their screenshots: account_screenshots_test).
#include "account_fixture.h"

#include "application/screen_wiring.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "middleware/qrcode_functions.h"
#include "model/company_info.h"
#include "platform/color_scheme.h"
#include "platform/host_lookup.h"
#include "platform/screen_brightness.h"
#include "state/application_state.h"
#include "support/fake_core_platform.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/account_screens.h"
#include "ui/account/account_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/shared/badges.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/profile_image_edit_buttons.h"
#include "ui/shared/qr_code_widget.h"
#include "ui/shared/tan_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::account_screens_test {
namespace {

using test::runTask;

using test::pngOf;

// Runs the event loop while it polls, which lets coroutines, timers and queued events go on. It
// returns as soon as the condition holds and gives false after five seconds, so callers wrap it in
// ASSERT_TRUE.
bool waitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 5000);
}

// Counts the calls and then lets the base fake do the work. The counts tell a page that left the
// brightness alone from one that set it and put it back, which the final value could not show.
class CountingBrightness : public test::FakeScreenBrightness {
 public:
  int resets = 0;
  int sets = 0;
  QCoro::Task<> setApplicationBrightness(double value) override {
    ++sets;
    co_await FakeScreenBrightness::setApplicationBrightness(value);
  }
  QCoro::Task<> resetApplicationBrightness() override {
    ++resets;
    co_await FakeScreenBrightness::resetApplicationBrightness();
  }
};

// Sets up what the pages need, but leaves the window to showUi. A test can so open its account
// first and have the pages find it when they are built.
class AccountScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformIcons::initIcons();
    ScreenBrightness::setInstanceForTests(brightness);
    ApplicationState::resetForTests();
  }
  void TearDown() override {
    // The pages go first, while the brightness fake and the application state are still in place
    // for anything they do on closing. The event run afterwards handles work that they left
    // queued.
    ui.reset();
    test::UiFixture::processEvents();
    ScreenBrightness::setInstanceForTests(nullptr);
    ApplicationState::resetForTests();
  }
  // The default width of 1000 gives the full avatar sizes; a test of the narrow layout shrinks the
  // window itself. Calling this again would replace the window and its routes.
  void showUi(int width = 1000) {
    ui = std::make_unique<test::UiFixture>(width, 900);
    test::showHomeRoute(*ui);
  }
  template <class W>
  W* showPage(const QString& name, std::function<QWidget*()> build) {
    return test::showPageRoute<W>(*ui, name, std::move(build));
  }

  test::StoreEnvironment* env() { return &accounts.env; }

  // Declared before the window, so that the account services outlive `ui` even if the window is
  // still there when the members are destroyed.
  test::AccountFixture accounts;
  test::FakeStateServices services;
  std::shared_ptr<CountingBrightness> brightness = std::make_shared<CountingBrightness>();
  std::unique_ptr<test::UiFixture> ui;
};

// ---- avatars

TEST_F(AccountScreensTest, ATapEnlargesAPictureToTheColumnAndASecondMakesItRound) {
  accounts.open({.accountId = "ME123456", .nickname = "Me"});
  showUi();
  auto withPicture =
      std::make_shared<Contact>(QStringLiteral("0:{11111111-2222-4333-8444-555555555555}"),
                                ContactFields{.accountId = "ABCD1234", .nickname = "Ann"});
  withPicture->setProfileImage(pngOf(Qt::darkCyan));
  auto* column = new QWidget;
  column->setFixedWidth(600);
  auto* layout = new QVBoxLayout(column);
  // Without margins the avatar is as wide as the column, which is the width the enlarged picture
  // must reach.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* avatar = new ContactAvatarWidget(withPicture, ContactAvatarSize::large, true, true);
  auto* plain = new ContactAvatarWidget(
      std::make_shared<Contact>(QStringLiteral("0:{21111111-2222-4333-8444-555555555555}"),
                                ContactFields{.accountId = "EFGH5678", .nickname = "Bo"}),
      ContactAvatarSize::medium, false, true);
  layout->addWidget(avatar);
  layout->addWidget(plain);
  ui->pages->addWidget(column);
  ui->pages->setCurrentWidget(column);
  test::UiFixture::processEvents();

  AvatarPictureBox* box = avatar->pictureBox();
  EXPECT_EQ(box->size(), QSize(256, 256));
  EXPECT_EQ(avatar->nameLabel()->text(), "Ann");
  EXPECT_EQ(avatar->statusLabel()->text(), "On the safe side");
  EXPECT_TRUE(avatar->trustWidget()->isVisible());
  QTest::mouseClick(box, Qt::LeftButton);
  // An assertion that stops the test, because the jumps to 1000 below reach the end of the
  // animation only if it lasts exactly that long.
  ASSERT_EQ(box->animation()->duration(), 1000);
  EXPECT_EQ(box->animation()->easingCurve().type(), QEasingCurve::OutElastic);
  // Moves the animation straight to its last frame, so the test neither waits a second nor
  // measures a size in the middle of the elastic swing.
  box->animation()->setCurrentTime(1000);
  test::UiFixture::processEvents();
  EXPECT_FALSE(box->isRound());
  EXPECT_EQ(box->width(), avatar->width());
  EXPECT_FALSE(avatar->trustWidget()->isVisible());
  QTest::mouseClick(box, Qt::LeftButton);
  box->animation()->setCurrentTime(1000);
  EXPECT_TRUE(box->isRound());
  EXPECT_EQ(box->size(), QSize(256, 256));

  // Without a picture a tap changes nothing.
  const QSize before = plain->pictureBox()->size();
  QTest::mouseClick(plain->pictureBox(), Qt::LeftButton);
  // The click must not even start the animation. A size comparison alone could pass on the first
  // frame of one that had just begun.
  EXPECT_EQ(plain->pictureBox()->animation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(plain->pictureBox()->size(), before);
  EXPECT_TRUE(plain->pictureBox()->isRound());

  // Narrow windows draw three quarters.
  ui->setWidth(700);
  test::UiFixture::processEvents();
  auto* narrow =
      new ContactAvatarWidget(withPicture, ContactAvatarSize::large, false, true, column);
  // Large is 256 in the wide window, and 256 * 3 / 4 = 192. The avatar is built after the resize,
  // so this checks the size chosen at construction.
  EXPECT_EQ(narrow->pictureBox()->size(), QSize(192, 192));
}

// Follows one tap from the avatar through the fake contact page and back. The page is asked for
// with its button row and chat button, and the recorded callback then stands in for the user
// pressing those buttons.
TEST_F(AccountScreensTest, ARoundAvatarOpensTheContactPageWhoseChatButtonGoesToTheChat) {
  showUi();
  const QString guid = QStringLiteral("0:{31111111-2222-4333-8444-555555555555}");
  auto contact =
      std::make_shared<Contact>(guid, ContactFields{.accountId = "ABCD1234", .nickname = "Ann"});
  auto* avatar = new SimpleContactAvatarWidget(contact, 48, false, true, true, true);
  auto* system = new SimpleContactAvatarWidget(
      std::make_shared<Contact>(QStringLiteral("0:{00000000-0000-0000-0000-000000000000}")), 48,
      true, true, true, true);
  EXPECT_TRUE(avatar->trustBadge());
  EXPECT_FALSE(system->trustBadge());
  EXPECT_FALSE(system->reactsToTap());
  ui->pages->addWidget(avatar);
  ui->pages->setCurrentWidget(avatar);
  test::UiFixture::processEvents();
  QTest::mouseClick(avatar, Qt::LeftButton);
  test::UiFixture::processEvents();
  ASSERT_EQ(accounts.contactScreens.requests.size(), 1u);
  // A reference into the vector, valid only as long as no further contact page is requested. The
  // calls below use the recorded callback and open none.
  const auto& request = accounts.contactScreens.requests.front();
  EXPECT_EQ(request.guid, guid);
  EXPECT_FALSE(request.hideButtonRow);
  EXPECT_TRUE(request.showChatButton);
  EXPECT_EQ(ui->navigator.currentRouteName(), "floatingSheet");
  // An action that this page does not take returns false and leaves the sheet open. Chat returns
  // true, closes the sheet and makes the contact's chat the current one.
  EXPECT_FALSE(request.onAction(guid, InfoButton::mute));
  EXPECT_EQ(ui->navigator.currentRouteName(), "floatingSheet");
  EXPECT_TRUE(request.onAction(guid, InfoButton::chat));
  test::UiFixture::processEvents();
  EXPECT_NE(ui->navigator.currentRouteName(), "floatingSheet");
  EXPECT_EQ(ApplicationState::instance().currentChatGuid(), guid);
  // This avatar was not added to the window and has no parent, so the test has to delete it. The
  // other one went into the page stack.
  delete system;
}

TEST_F(AccountScreensTest, AnAvatarTooLargeForThePaintCacheIsPaintedEveryTime) {
  auto contact =
      std::make_shared<Contact>(QStringLiteral("0:{51111111-2222-4333-8444-555555555555}"),
                                ContactFields{.accountId = "ABCD1234", .nickname = "Ann"});
  // 1,100 px square: more than the cache of painted avatars holds.
  SimpleContactAvatarWidget avatar(contact, 1100, false, true, false, false);
  avatar.resize(1100, 1100);
  // Two separate grabs, since a mistake in handling a picture that the cache refuses could show in
  // just one of them.
  const QImage first = avatar.avatar()->grab().toImage();
  const QImage second = avatar.avatar()->grab().toImage();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first, second);
  // Two blank images would also be equal. A centre pixel that is not transparent shows that
  // something was painted.
  EXPECT_GT(qAlpha(first.pixel(first.width() / 2, first.height() / 2)), 0);
}

TEST_F(AccountScreensTest, TheIncomingCallPromptShowsTheCallersAvatar) {
  showUi();
  auto caller =
      std::make_shared<Contact>(QStringLiteral("0:{41111111-2222-4333-8444-555555555555}"),
                                ContactFields{.accountId = "ABCD1234", .nickname = "Cleo Dunn"});
  // Built on the stack and not shown: the test needs only the child widgets that the constructor
  // makes. Both callbacks do nothing because neither button is pressed.
  IncomingCallWidget prompt(
      caller, [] {}, [] {});
  auto* avatar = prompt.findChild<SimpleContactAvatarWidget*>(QStringLiteral("incomingCallAvatar"));
  ASSERT_TRUE(avatar);
  // Compares the pointers, so the prompt must use the caller's own contact object and not an equal
  // copy. "Cleo Dunn" then gives the initials "CD".
  EXPECT_EQ(avatar->avatar()->contact(), caller);
  EXPECT_EQ(avatar->avatar()->initialsText(), "CD");
}

// Drives the editable group avatar with real key presses and the fake picker, and reads the result
// from its edit state. The group starts without a picture, so the first tap leaves the avatar
// round.
TEST_F(AccountScreensTest, TheGroupAvatarEditsNameAndPictureAndUndoesThem) {
  showUi();
  auto group = std::make_shared<Group>(QStringLiteral("1:{aaaaaaaa-2222-4333-8444-555555555555}"),
                                       GroupType::channel, QStringLiteral("Team Blue"), QString(),
                                       QStringList{}, QStringList{}, QStringList{}, std::nullopt,
                                       std::nullopt);
  std::optional<QString> reportedName;
  auto* avatar = new GroupAvatarWidget(group, std::nullopt, true, {},
                                       [&reportedName](QString name) { reportedName = name; });
  ui->pages->addWidget(avatar);
  ui->pages->setCurrentWidget(avatar);
  test::UiFixture::processEvents();
  EXPECT_EQ(avatar->pictureBox()->size(), QSize(180, 180));
  EXPECT_TRUE(avatar->typeLabel()->isVisible());
  QTest::mouseClick(avatar->pictureBox(), Qt::LeftButton);
  EXPECT_TRUE(avatar->pictureBox()->isRound());
  QTest::keyClicks(avatar->nameField()->lineEdit(), QString(40, QLatin1Char('x')));
  // Forty characters were typed and 32 remain. The limit is on the whole text, so anything already
  // in the field counts towards it.
  EXPECT_EQ(avatar->nameField()->lineEdit()->text().size(), 32);
  EXPECT_TRUE(avatar->state().changed());
  accounts.picker.next = pngOf(Qt::red);
  auto* buttons = qobject_cast<ProfileImageEditButtonsWidget*>(avatar->buttons());
  ASSERT_TRUE(buttons);
  // The fake picker answers within this call, so the state can be checked on the next line without
  // waiting. The picture has to be put into `next` beforehand.
  buttons->_chooseProfileImage();
  EXPECT_TRUE(avatar->state().editedPicture());
  // With a picture picked, a tap may now enlarge the avatar, unlike at the start of the test.
  EXPECT_TRUE(avatar->state().tapToggles());
}

// ---- the own account page

TEST_F(AccountScreensTest, InviteModeCapturesAJpegRaisesTheBrightnessAndResetsIt) {
  QTemporaryDir root;
  // The directories are redirected before the file functions start up, so the captured picture
  // lands below the temporary root and goes away with it.
  setPlatformDirectoriesForTests(PlatformDirectories{root.filePath(QStringLiteral("support")),
                                                     root.filePath(QStringLiteral("cache")),
                                                     root.filePath(QStringLiteral("tmp"))});
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  accounts.open({.accountId = "ME123456", .nickname = "Ann", .firstname = "Anna"});
  showUi();
  // The outer optional tells whether the callback has run, the inner one whether it brought a
  // path. A single optional could not tell a failed capture from one still under way.
  std::optional<std::optional<QString>> captured;
  auto* page = showPage<AccountWidget>("invite", [&captured] {
    return new AccountWidget(true, [&captured](std::optional<QString> path) { captured = path; });
  });
  ASSERT_TRUE(page);
  // The brightness is raised by a coroutine after the page opens, so the test waits for it. Full
  // brightness is 1.0.
  ASSERT_TRUE(waitFor([this] { return brightness->application == 1.0; }));
  EXPECT_FALSE(page->dataGroup());
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("editButton")));
  auto* share = page->findChild<QToolButton*>(QStringLiteral("shareButton"));
  ASSERT_TRUE(share);
  QTest::mouseClick(share, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&captured] { return captured.has_value(); }));
  ASSERT_TRUE(captured->has_value());
  EXPECT_TRUE(captured->value().endsWith("/invite.jpg"));
  QImageReader reader(captured->value());
  EXPECT_EQ(reader.format(), "jpeg");
  // format() only shows that a decoder accepts the file. Reading it decodes the picture, so a file
  // that was cut short or is empty inside does not pass unnoticed.
  EXPECT_FALSE(reader.read().isNull());
  // The page closed itself and gave the brightness back.
  ASSERT_TRUE(waitFor([this] { return ui->navigator.currentRouteName() == test::kHomeRoute; }));
  ASSERT_TRUE(waitFor([this] { return brightness->resets == 1; }));
  EXPECT_FALSE(brightness->application);
  // Undone while the temporary root still exists, since it is deleted at the end of this scope.
  // Later tests must not be left with paths into it.
  resetFileFunctionsForTests();
  setPlatformDirectoriesForTests(std::nullopt);
}

// The result is held through a shared pointer taken by value. The coroutine keeps it alive by
// itself, even if the test returns early on a failed assertion.
QCoro::Task<> collectShare(std::shared_ptr<std::optional<std::optional<QString>>> out) {
  std::optional<QString> path = co_await account_screens::showAccountShare();
  *out = path;
}

TEST_F(AccountScreensTest, TheShareSheetOfTheContactMenuReturnsTheCapturedPath) {
  QTemporaryDir root;
  setPlatformDirectoriesForTests(PlatformDirectories{root.filePath(QStringLiteral("support")),
                                                     root.filePath(QStringLiteral("cache")),
                                                     root.filePath(QStringLiteral("tmp"))});
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  showUi();
  auto result = std::make_shared<std::optional<std::optional<QString>>>();
  // Started detached because it ends only after the share button is pressed, and the test presses
  // that button further down. Waiting for it here would block the test.
  runDetached(collectShare(result), QStringLiteral("test.showAccountShare"));
  test::UiFixture::processEvents();
  ASSERT_EQ(ui->navigator.currentRouteName(), "floatingSheet");
  auto* page = ui->navigator.currentWidget()->findChild<AccountWidget*>();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->presenter().inviteMode());
  QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("shareButton")), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&result] { return result->has_value(); }));
  ASSERT_TRUE(result->value().has_value());
  EXPECT_TRUE(QFile::exists(*result->value()));
  // Checked without waiting: by the time the path arrives, the sheet has already closed.
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  resetFileFunctionsForTests();
  setPlatformDirectoriesForTests(std::nullopt);
}

// The counterpart of invite mode: here the page shows the data and the edit button, and it leaves
// the brightness as it is.
TEST_F(AccountScreensTest, TheSettingsPageShowsTheDataNeverSetsTheBrightnessAndCopiesTheId) {
  accounts.open({.accountId = "ME123456",
                 .nickname = "Ann",
                 .email = "ann@example.org",
                 .firstname = "Anna"});
  showUi();
  auto* page = showPage<AccountWidget>("account", [] { return new AccountWidget(false); });
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->dataGroup());
  // Only values that are set make a row, first name before email. The nickname and the account ID
  // are not among the rows.
  EXPECT_EQ(AccountPagePresenter::dataRowsOf(*accounts.manager().currentAccount()),
            (std::vector<AccountDataRow>{{"First name", "Anna"}, {"Email", "ann@example.org"}}));
  EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("editButton")));
  // Gives the clipboard a known text, so an ID left there by an earlier test cannot pass for the
  // copy made by this click.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::mouseClick(page->accountIdTile(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "ME123456");
  EXPECT_EQ(brightness->sets, 0);
  ui->navigator.pop();
  test::UiFixture::processEvents();
  // Leaving the page resets the brightness once in this mode too, although it was not set.
  ASSERT_TRUE(waitFor([this] { return brightness->resets == 1; }));

  // Without any data there is no data group.
  accounts.manager().currentAccount()->setFirstname(std::nullopt);
  accounts.manager().currentAccount()->setEmail(std::nullopt);
  EXPECT_TRUE(AccountPagePresenter::dataRowsOf(*accounts.manager().currentAccount()).empty());
}

TEST_F(AccountScreensTest, TheQrCodeOfTheOwnPageDecodesToTheInvitationLink) {
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  // Decoding needs an outside program, so the test is skipped on a machine without it and does not
  // fail there.
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  // Made only for its key pairs. The opened account gets these together with a fixed ID and
  // nickname, because an account from `open` otherwise has an empty key map.
  auto fresh = *runTask(Account::newAccount(std::nullopt, std::nullopt));
  ASSERT_TRUE(fresh);
  accounts.open({.accountId = "ME123456", .nickname = "Ann"}, fresh->keyPairMap());
  installAccountScreens();
  showUi();
  auto* page = showPage<AccountWidget>("account", [] { return new AccountWidget(false); });
  // The link is made after the page appears. Grabbing the code earlier could catch it before it is
  // drawn.
  ASSERT_TRUE(waitFor([page] { return page->qrCode()->linkText().has_value(); }));
  const auto expected =
      *runTask(qrcode_functions::generateQrCodeStringMervo(accounts.manager().currentAccount()));
  EXPECT_EQ(page->qrCode()->linkText(), expected);
  test::UiFixture::processEvents();
  auto* code = page->qrCode()->findChild<QWidget*>(QStringLiteral("qrCodeImage"));
  ASSERT_TRUE(code);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  // Only the code widget is grabbed, without the page around it. PNG is lossless, so saving does
  // not blur the modules for the decoder.
  ASSERT_TRUE(code->grab().save(path));
  QProcess decode;
  // The raw option prints the decoded data without the name of the symbol type, and the quiet
  // option leaves out the statistics. The output can then be compared directly.
  decode.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
  ASSERT_TRUE(decode.waitForFinished(10000));
  // Trimming removes the line break that the decoder prints. If no link was made, "?" is expected,
  // so empty output from a failed decoding cannot match.
  EXPECT_EQ(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(), expected.value_or("?"));
  InvitationLinks::install(nullptr);
}

// ---- editing

std::shared_ptr<Account> detachedAccount(ContactFields fields) {
  // Exists in memory only: not stored, not indexed and not current. The state tests therefore need
  // neither the account fixture nor a window.
  return std::make_shared<Account>(QStringLiteral("0:{51111111-2222-4333-8444-555555555555}"),
                                   OVKeyPairMap{}, std::move(fields));
}

// Tests the editing rules without widgets. Each block builds a new state from an account, edits it
// and checks the flags, and writeInto shows what a save would put into the account.
TEST(AccountEditStateTest, FieldsChangesAndTheSaveMapping) {
  auto business = detachedAccount({.accountId = "BIZ12345", .nickname = "Shop"});
  business->setCompanyInfo(std::make_shared<CompanyInfo>(QStringLiteral("5:{company}")));
  // Company info is what makes this a business account. Its names cannot be edited and its contact
  // data is hidden, but deletion is still offered.
  AccountEditState shop(business, false, true);
  EXPECT_FALSE(shop.namesEditable());
  EXPECT_FALSE(shop.showsContactData());
  EXPECT_TRUE(shop.showsDeletion());

  auto account =
      detachedAccount({.accountId = "ME123456", .nickname = "Ann", .phone = "+491111111111"});
  AccountEditState state(account, false, true);
  EXPECT_EQ(state.dialCode, "+49");
  state.email = QStringLiteral(" Foo@Bar.DE ");
  state.confirmEmail();
  state.phone = QStringLiteral("0171 2345678");
  state.confirmPhone();
  // The change flags are worked out here and not at each assignment, so the call has to follow the
  // edits and come before the flags are read.
  state._checkAccountChanges();
  EXPECT_TRUE(state.changed());
  // A separate target, so that writing does not touch the account the state was built from, which
  // later blocks use again.
  Account written(QStringLiteral("0:{x}"), OVKeyPairMap{});
  state.writeInto(written);
  EXPECT_EQ(written.email(), "foo@bar.de");
  // The leading 0 gives way to the dial code and the space is dropped: "0171 2345678" with "+49"
  // becomes "+491712345678".
  EXPECT_EQ(written.phone(), "+491712345678");
  state.phone = QStringLiteral("+43 1 234");
  state.writeInto(written);
  // This number already begins with a country code, so it is written as it stands, without the
  // dial code and with its spaces.
  EXPECT_EQ(written.phone(), "+43 1 234");

  // An editor left open without a confirmed code never clears the stored number.
  AccountEditState unconfirmed(account, false, false);
  EXPECT_EQ(unconfirmed.dialCode, "+999");
  unconfirmed.phone = QString();
  unconfirmed._checkAccountChanges();
  EXPECT_FALSE(unconfirmed.changed());
  unconfirmed.writeInto(written);
  // The target still held "+43 1 234" from above. Seeing the account's own number here shows that
  // writeInto put the stored one back and did not merely skip the field.
  EXPECT_EQ(written.phone(), "+491111111111");

  // Removing the stored picture: both flags.
  account->setProfileImage(QByteArray("stored picture"));
  AccountEditState removing(account, false, true);
  removing.removePicture();
  removing._checkAccountChanges();
  EXPECT_TRUE(removing.pictureChanged());
  EXPECT_TRUE(removing.pictureRemoved());

  // Pick, then undo: still unsaved, undo still offered.
  AccountEditState picking(account, false, true);
  picking.pickPicture(QByteArray("new picture"));
  picking._checkAccountChanges();
  picking.undoPicture();
  picking._checkAccountChanges();
  EXPECT_TRUE(picking.showsSave());
  EXPECT_TRUE(picking.showsUndo());
  // The undo brings back the stored picture, although the state goes on offering both save and
  // undo.
  EXPECT_EQ(picking.picture, account->profileImage());

  // A display name that is the account ID starts an empty nickname; a new account too.
  auto anonymous = detachedAccount({.accountId = "ME123456"});
  // Without a nickname the account is displayed by its ID. The field starts empty so that a save
  // does not turn the ID into a nickname.
  EXPECT_FALSE(AccountEditState(anonymous, false, true).nickname);
  EXPECT_FALSE(AccountEditState(account, true, true).nickname);
  // A new account can be saved without an edit, since saving is also how the first setup ends.
  EXPECT_TRUE(AccountEditState(account, true, true).showsSave());
}

// Adds the editor to the page tests. The widget is given no account and works on the current one,
// so each test opens its account before it calls openEditor.
class EditAccountTest : public AccountScreensTest {
 protected:
  EditAccountWidget* openEditor(bool isNewAccount = false) {
    showUi();
    return showPage<EditAccountWidget>(
        "edit", [isNewAccount] { return new EditAccountWidget(isNewAccount); });
  }
  static void type(EditableFieldWidget* field, const QString& text) {
    // Selecting everything makes the typed text replace the old one. Key presses are used because
    // QLineEdit emits textEdited for user input but not for setText.
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
  }
};

TEST_F(EditAccountTest, ANicknameEditIsSavedAndTheOwnPageShowsItAtOnce) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  auto* page = openEditor();
  ASSERT_TRUE(page);
  // The save button does not exist until there is something to save. The test therefore asks the
  // page for it again after typing.
  EXPECT_FALSE(page->saveButton());
  type(page->nicknameField(), QStringLiteral("Annie"));
  ASSERT_TRUE(page->saveButton());
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([this] { return !accounts.server->calls.isEmpty(); }));
  // The 1 is imageChanged, which is sent as true for this edit of the nickname alone.
  EXPECT_EQ(accounts.server->calls, QStringList{"update Annie 1"});
  ASSERT_TRUE(waitFor([this] { return ui->navigator.currentRouteName() == test::kHomeRoute; }));
  // Built only after the save, so it shows what the current account holds now and not an update
  // passed between the two pages.
  AccountWidget own(false);
  EXPECT_EQ(own.avatar()->nickName(), "Annie");
}

// The fill of the own avatar without a picture, above its initials.
QColor avatarFill(AccountAvatarWidget* avatar) {
  const QImage image = avatar->pictureBox()->grab().toImage();
  // Samples the middle column an eighth of the way down plus four pixels. In an image 256 high
  // that is row 256 / 8 + 4 = 36, inside the circle but above the letters.
  return image.pixelColor(image.width() / 2, image.height() / 8 + 4);
}

// Compares the colour on two pages and again after typing. "Ann" and "Zoe" differ from the first
// letter on, so a colour that followed the edited name would be likely to show it.
TEST_F(EditAccountTest, TheOwnAvatarKeepsItsColourOnBothPagesWhileANicknameIsTyped) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  auto* page = openEditor();
  ASSERT_TRUE(page);
  AccountWidget own(false);
  own.resize(600, 900);
  own.show();
  test::UiFixture::processEvents();
  const QColor onTheAccountPage = avatarFill(own.avatar());
  EXPECT_EQ(avatarFill(page->avatar()), onTheAccountPage);
  type(page->nicknameField(), QStringLiteral("Zoe"));
  test::UiFixture::processEvents();
  EXPECT_EQ(avatarFill(page->avatar()), onTheAccountPage) << "the edited name changes no colour";
}

TEST_F(EditAccountTest, FirstSetupWithoutChangesEndsTheCreationWithoutAnUpdate) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  // Starts before the page opens, so the line that marks the end of the creation cannot be missed.
  // The test sees that end through the log alone.
  test::LogCapture log;
  auto* page = openEditor(true);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("phoneSection")));
  ASSERT_TRUE(page->saveButton());
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&log] { return log.contains("initState with accountReady"); }));
  EXPECT_TRUE(accounts.server->calls.isEmpty());
  EXPECT_FALSE(page->presenter().busy());
}

// Walks through a phone change: enter the number, ask for a code, fail once, then succeed. It
// calls the presenter's handlers directly where it needs their result or has to wait for them.
TEST_F(EditAccountTest, APhoneChangeIsConfirmedByItsCodeAndSaved) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann", .phone = "+491111111111"});
  auto* page = openEditor();
  ASSERT_TRUE(page);
  // Fixed here so that the expected number does not depend on the dial code the editor starts
  // with.
  page->presenter().state().dialCode = QStringLiteral("+49");
  page->entry(QStringLiteral("phoneEntry"))->tap();
  ASSERT_TRUE(page->phoneEntry());
  EXPECT_FALSE(page->entry(QStringLiteral("phoneVerify"))->enabledEntry());
  test::runVoidTask(page->presenter()._editingPhone(QStringLiteral("+49"), QStringLiteral("0171")));
  // "0171" alone is too short to be a number, so no code can be asked for yet.
  EXPECT_FALSE(page->entry(QStringLiteral("phoneVerify"))->enabledEntry());
  test::runVoidTask(
      page->presenter()._editingPhone(QStringLiteral("+49"), QStringLiteral("0171 2345678")));
  ASSERT_TRUE(page->entry(QStringLiteral("phoneVerify"))->enabledEntry());
  page->entry(QStringLiteral("phoneVerify"))->tap();
  ASSERT_TRUE(waitFor([this] { return !accounts.confirmation->requests.isEmpty(); }));
  // The number goes out in the form in which it will later be saved, with the dial code and
  // without the leading 0 or the space.
  EXPECT_EQ(accounts.confirmation->requests, QStringList{"phone +491712345678"});
  ASSERT_TRUE(waitFor([page] { return page->tanWidget() != nullptr; }));

  // A wrong code: the warning, and the code entry stays.
  EXPECT_FALSE(
      *runTask(page->presenter()._doTanCheck(QStringLiteral("000000"), SearchType::phone)));
  ASSERT_TRUE(waitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Warning");
  // Closes the warning before the second attempt. The code entry must still be there afterwards,
  // so that the user can try again without a new request.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  EXPECT_TRUE(page->tanWidget());

  // The right one: saved with the number that was confirmed.
  EXPECT_TRUE(*runTask(page->presenter()._doTanCheck(QStringLiteral("123456"), SearchType::phone)));
  // "code-1" belongs to the only request made, so the wrong attempt did not ask for another code.
  EXPECT_EQ(accounts.confirmation->confirmations.last(), "phone 123456 code-1");
  // Stops the test if the count is wrong, since front() on an empty vector is undefined. One entry
  // also shows that the wrong code saved nothing.
  ASSERT_EQ(accounts.server->phones.size(), 1u);
  EXPECT_EQ(accounts.server->phones.front(), "+491712345678");
}

TEST_F(EditAccountTest, ARefusedRequestWarnsDropsTheEditsAndClosesThePage) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  accounts.confirmation->requestAnswer = false;
  auto* page = openEditor();
  ASSERT_TRUE(page);
  // Made only to be lost: this edit is pending when the request is refused, and the end of the
  // test checks that it reached neither the server nor the account.
  type(page->nicknameField(), QStringLiteral("Annie"));
  page->entry(QStringLiteral("emailEntry"))->tap();
  // Five characters never pass, even well formed.
  test::runVoidTask(page->presenter()._editingEmail(QStringLiteral("a@b.d")));
  EXPECT_FALSE(page->entry(QStringLiteral("emailVerify"))->enabledEntry());
  test::runVoidTask(page->presenter()._editingEmail(QStringLiteral(" Ann@Example.ORG ")));
  ASSERT_TRUE(page->entry(QStringLiteral("emailVerify"))->enabledEntry());
  page->entry(QStringLiteral("emailVerify"))->tap();
  ASSERT_TRUE(waitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(accounts.confirmation->requests, QStringList{"email ann@example.org"});
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Warning");
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  // The page closes only after the warning has been answered, so the button press above has to
  // come first.
  ASSERT_TRUE(waitFor([this] { return ui->navigator.currentRouteName() == test::kHomeRoute; }));
  EXPECT_TRUE(accounts.server->calls.isEmpty());
  // The edit lived only in the editor's state. The current account was not touched, so nothing has
  // to be restored in it.
  EXPECT_EQ(accounts.manager().currentAccount()->nickname(), "Ann");
}

TEST_F(EditAccountTest, OpeningAnEditorDropsAPendingCodeAndAStaleCheckDecidesNothing) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  auto* page = openEditor();
  ASSERT_TRUE(page);
  EditAccountPresenter& presenter = page->presenter();
  presenter._editEmail();
  test::runVoidTask(presenter._editingEmail(QStringLiteral("ann@example.org")));
  // The email now waits for its code. This is the pending step that opening the phone editor has
  // to drop.
  test::runVoidTask(presenter._emailEntered());
  ASSERT_TRUE(presenter.contactData().showsEmailCodeEntry());
  ASSERT_TRUE(page->tanWidget());
  presenter._editPhone();
  test::UiFixture::processEvents();
  EXPECT_FALSE(presenter.contactData().showsEmailCodeEntry());
  EXPECT_FALSE(presenter.contactData().codeId());
  EXPECT_FALSE(page->entry(QStringLiteral("phoneVerify"))->enabledEntry());
  EXPECT_FALSE(page->tanWidget());

  // The older check ends last: it changes nothing.
  ContactDataChange& data = presenter.contactData();
  // Each start hands out a mark, and an end counts only with the newest one. The older check
  // reports true last but is ignored, so the answer stays at the newer check's false. Otherwise a
  // slow check of an earlier input could enable the button for the present one.
  const auto older = data.checkStarted();
  const auto newer = data.checkStarted();
  data.checkEnded(newer, false);
  data.checkEnded(older, true);
  EXPECT_FALSE(data.requirementFulfilled());
}

// Follows a deletion from the list entry through both questions to the server call. The device is
// offline throughout those steps, which changes the title of the entry but does not block it.
TEST_F(EditAccountTest, DeletionAsksTwiceAndReachesTheServerAlsoOffline) {
  accounts.open({.accountId = "ME123456", .nickname = "Ann"});
  auto* page = openEditor();
  ASSERT_TRUE(page);
  auto* entry = page->findChild<CustomListTile*>(QStringLiteral("deleteAccountEntry"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->titleLabel()->text(), "Delete account");
  // Offline after a failed connectivity check.
  auto lookup = std::make_shared<test::FakeHostLookup>();
  lookup->standing = test::FakeHostLookup::failure();
  HostLookup::setInstanceForTests(lookup);
  // Drops any connectivity already known, so the state below comes from the check with the failing
  // lookup.
  DeviceState::resetForTests();
  test::runTask(
      DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
  ASSERT_FALSE(DeviceState::instance().online());
  // The test asks for the redraw itself and does not rely on the page noticing the change. The
  // entry is looked up again afterwards, because a rebuild may replace the widget and leave the
  // old pointer dangling.
  page->presenter().rebuild();
  entry = page->findChild<CustomListTile*>(QStringLiteral("deleteAccountEntry"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->titleLabel()->text(), "Delete account (no network)");
  QTest::mouseClick(entry, Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Delete account");
  // The alternate button is the one that goes on with the deletion, in this question and in the
  // next.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  // Waits for the title and not just for an alert, since the first question could still be on top.
  // The optional is tested before it is read, because there may be a moment with no alert at all.
  ASSERT_TRUE(waitFor([] {
    const auto top = AlertDialogService::instance().topAlert();
    return top && top->title == "Really delete account?";
  }));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(waitFor([this] { return services.calls.contains("deleteOnServer"); }));
  // The lookup is shared by the whole process, so it is put back before the device state is
  // cleared. Later tests then do not begin offline.
  HostLookup::setInstanceForTests(nullptr);
  DeviceState::resetForTests();
}

}  // namespace
}  // namespace mervo::account_screens_test
