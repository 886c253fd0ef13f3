// The wizard's pages in a window: the terms page's button groups by width and network, the
// choice page offline and again online, the creation page's attempts against the backend, the
// confirmation page's go-back dialog and the scan-invitation page.
#include "../ui_account/account_fixture.h"

#include "api/account_service.h"
#include "api/service_fixture.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "setup_pages_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/confirm_account_widget.h"
#include "ui/setup/create_account_widget.h"
#include "ui/setup/registration_widget.h"
#include "ui/setup/setup_entry.h"
#include "ui/setup/setup_page.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"

#include "net/mervo/pb/account_service.pb.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace mervo::setup_pages_test {
namespace {

using backend::Answer;

// Shows single wizard pages in a window of a chosen width and reads their widgets by object name
// through all(). The account tests hand a page a NewAccountService of their own, then use the
// backend's scripted answers to steer an attempt and its journal to count the calls. Alerts are
// inspected and answered through AlertDialogService, not through the page's widgets. Since a page
// may be drawn anew after a resize or an attempt, widgets are mostly looked up again instead of
// being kept.
const std::string kCreateCall = "/net.mervo.pb.AccountService/CreateAccount";
const std::string kInfoCall = "/net.mervo.pb.AccountService/GetAccountInfo";
const QString kTac = QStringLiteral("# Terms\n\nSome *terms* with a [link](https://example.org).");

class SetupPagesTest : public test::SetupPagesFixture {
 protected:
  void openUi(Brightness brightness = Brightness::light, int width = 1000) {
    // The height is the same for each test; the width is what chooses between the layouts.
    openWindow(brightness, width, 800);
  }
};

TEST_F(SetupPagesTest, TheTermsButtonsStandSideBySideOnWideWindowsAndStackedOnNarrowOnes) {
  openUi(Brightness::light, 1000);
  auto* page = show<AcceptTacWidget>("AcceptTacWidget", [] { return new AcceptTacWidget(kTac); });
  ASSERT_TRUE(page);
  // The page carries its button group twice, so each name is found two times and the checks below
  // use the first group.
  ASSERT_EQ(all<QPushButton>("rejectButton").size(), 2);
  ASSERT_EQ(all<QPushButton>("acceptButton").size(), 2);
  QPushButton* reject = all<QPushButton>("rejectButton")[0];
  QPushButton* accept = all<QPushButton>("acceptButton")[0];
  // Mapping both corners to the page gives them one coordinate system, whatever their parents are.
  // The same y with a smaller x means side by side, reject on the left.
  EXPECT_LT(reject->mapTo(page, QPoint()).x(), accept->mapTo(page, QPoint()).x());
  EXPECT_EQ(reject->mapTo(page, QPoint()).y(), accept->mapTo(page, QPoint()).y());

  ui->setWidth(600);
  test::UiFixture::processEvents();
  // The narrow layout may have built new buttons, so pointers from before the resize must not be
  // used.
  reject = all<QPushButton>("rejectButton")[0];
  accept = all<QPushButton>("acceptButton")[0];
  // The smaller y is the higher place: stacked, accept stands above reject.
  EXPECT_LT(accept->mapTo(page, QPoint()).y(), reject->mapTo(page, QPoint()).y());
  // Reject pops the terms.
  QTest::mouseClick(reject, Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.routeNames(), QStringList{test::kHomeRoute});
}

TEST_F(SetupPagesTest, OfflineTheTermsAndTheChoiceOfferNothingUntilDrawnAgainOnline) {
  openUi(Brightness::light, 1000);
  // The flag is set before the page is shown, because a page takes it in when it is drawn. The
  // window has to exist already, so that online() can move its clock past the throttle.
  online(false);
  auto* terms = show<AcceptTacWidget>("AcceptTacWidget", [] { return new AcceptTacWidget(kTac); });
  ASSERT_TRUE(terms);
  const auto offline = all<QPushButton>("noNetworkButton");
  // In each of the two groups a single disabled button stands in for the reject and accept pair.
  ASSERT_EQ(offline.size(), 2);
  for (QPushButton* button : offline) EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(all("rejectButton").isEmpty());
  EXPECT_TRUE(all("acceptButton").isEmpty());

  auto* choice =
      show<AccountOptionsWidget>("AccountOptionsWidget", [] { return new AccountOptionsWidget; });
  ASSERT_TRUE(choice);
  EXPECT_EQ(all("registrationImage").size(), 1);
  EXPECT_EQ(all("noNetworkEntry").size(), 1);
  EXPECT_EQ(all("restoreBackupNotice").size(), 1);
  EXPECT_TRUE(all("initialQuestion").isEmpty());
  EXPECT_TRUE(all("createNewAccountEntry").isEmpty());
  EXPECT_TRUE(all("addNewDeviceEntry").isEmpty());
  QLabel* caption = nullptr;
  // Groups without a title are passed over; if several have one, the last is kept.
  for (GroupedWidget* group : all<GroupedWidget>(QString())) {
    if (group->titleLabel()) caption = group->titleLabel();
  }
  ASSERT_TRUE(caption);
  // Both sides are raised to upper case, so the check does not depend on how the caption is
  // capitalised.
  EXPECT_EQ(caption->text().toUpper(), l10n::S::current()->createNewAccount().toUpper());

  // Going online alone changes nothing; the next drawing (a resize) shows the entries.
  online(true);
  test::UiFixture::processEvents();
  EXPECT_TRUE(all("createNewAccountEntry").isEmpty());
  // The new width matters only because it makes the page draw itself again.
  ui->setWidth(900);
  test::UiFixture::processEvents();
  EXPECT_EQ(all("createNewAccountEntry").size(), 1);
  EXPECT_EQ(all("addNewDeviceEntry").size(), 1);
  EXPECT_EQ(all("restoreFromBackupEntry").size(), 1);
}

TEST_F(SetupPagesTest, OfflineTheCreationFailsWithRetryAndRetryOfflineReturnsThere) {
  openUi();
  online(false);
  // The phone number comes first and the email address second, with nullopt for the one not used.
  auto service =
      std::make_shared<NewAccountService>(std::nullopt, QStringLiteral("ann@example.org"));
  auto* page = show<CreateAccountWidget>("CreateAccountWidget",
                                         [service] { return new CreateAccountWidget(service); });
  ASSERT_TRUE(page);
  // Showing the page is enough to start the first attempt; the retry button is the sign that it
  // failed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all("retryButton").isEmpty(); }, 10000));
  const QString failedText = all<QLabel>("createAccountMessage")[0]->text();
  EXPECT_TRUE(failedText.startsWith(l10n::S::current()->unknownServerErrorMessage()));
  QTest::mouseClick(all<QPushButton>("retryButton")[0], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The button stays on the page, disabled, while an attempt runs. Waiting only for its
        // presence would succeed before the retry has ended.
        return !all("retryButton").isEmpty() && all<QPushButton>("retryButton")[0]->isEnabled();
      },
      10000));
  EXPECT_EQ(all<QLabel>("createAccountMessage")[0]->text(), failedText);
  // Neither the first attempt nor the retry got as far as sending a creation request.
  EXPECT_TRUE(server->journal(kCreateCall).empty());
}

TEST_F(SetupPagesTest, ADoublePressOfRetryMakesOneCreationAndShowsCreatingUntilItEnds) {
  openUi();
  // The failure is scripted for one call, which the page's own first attempt uses up, so the retry
  // can be given another answer.
  server->scriptOnce(kCreateCall, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  // With neither a phone number nor an address the account is anonymous.
  auto service = std::make_shared<NewAccountService>(std::nullopt, std::nullopt);
  auto* page = show<CreateAccountWidget>("CreateAccountWidget",
                                         [service] { return new CreateAccountWidget(service); });
  ASSERT_TRUE(page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all("retryButton").isEmpty(); }, 10000));
  ASSERT_EQ(server->journal(kCreateCall).size(), 1u);
  // The retry's answer comes late enough to look at the page meanwhile.
  auto created = std::make_shared<pb::CreateAccountResponse>();
  created->set_response_status(pb::RESPONSE_STATUS_OK);
  created->set_status(pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE);
  created->set_account_id("ABCDEFGH");
  server->scriptOnce(kCreateCall, Answer::reply(created, std::chrono::milliseconds(1500)));
  // Both retries are started through the presenter, with no events handled in between, as a second
  // mouse click could meet a button that is already disabled.
  runDetached(page->presenter()->retry(), QStringLiteral("retry"));
  runDetached(page->presenter()->retry(), QStringLiteral("retry"));
  test::UiFixture::processEvents();
  ASSERT_FALSE(all("retryButton").isEmpty());
  // The answer is held back for 1500 ms, so at this point the retry is still under way.
  EXPECT_FALSE(all<QPushButton>("retryButton")[0]->isEnabled());
  EXPECT_EQ(all<QLabel>("createAccountMessage")[0]->text(),
            l10n::S::current()->creatingAccountMessage());
  // An anonymous account needs no code: the success text, Customize account, no back arrow.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all("customizeAccountButton").isEmpty(); }, 10000));
  // One call from the failed first attempt and one from the two retries together; a second
  // creation would make it three.
  EXPECT_EQ(server->journal(kCreateCall).size(), 2u);
  EXPECT_TRUE(all("backButton").isEmpty());
}

TEST_F(SetupPagesTest, AnUsedAddressOffersOverwriteWhoseCancelSendsNothing) {
  openUi();
  // A confirmed account that holds the address.
  NewAccountService first(std::nullopt, QStringLiteral("foo@bar.de"));
  ASSERT_EQ(test::runTask(first.createNewAccount()),
            NewAccountStatus::createdPendingEmailConfirmation);
  ASSERT_TRUE(test::runTask(first.confirmNewAccount(QStringLiteral("1234"))));
  // The calls that prepared the first account are dropped, so the counts below start from zero.
  server->clearJournal();
  auto service = std::make_shared<NewAccountService>(std::nullopt, QStringLiteral("foo@bar.de"));
  auto* page = show<CreateAccountWidget>("CreateAccountWidget",
                                         [service] { return new CreateAccountWidget(service); });
  ASSERT_TRUE(page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !all("overwriteAccountButton").isEmpty(); }, 10000));
  EXPECT_EQ(all<QLabel>("createAccountMessage")[0]->text(),
            l10n::S::current()->emailAddressAlreadyUsedMessage());
  // The look-up alone has found the address in use, and so no creation was sent.
  EXPECT_EQ(server->journal(kInfoCall).size(), 1u);
  EXPECT_TRUE(server->journal(kCreateCall).empty());

  QTest::mouseClick(all<QPushButton>("overwriteAccountButton")[0], Qt::LeftButton);
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  // The question has to be answered by one of its buttons; a click beside the dialog does not
  // close it.
  EXPECT_FALSE(AlertDialogService::instance().topAlert()->barrierDismissible);
  // Cancel is the default button here and overwriting the alternate one, which is why the two
  // presses in this test differ.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));  // Cancel
  test::UiFixture::processEvents();
  EXPECT_TRUE(server->journal(kCreateCall).empty());
  EXPECT_EQ(server->journal(kInfoCall).size(), 1u);

  // Overwrite asks the backend at once, without the look-up; this backend keeps a confirmed
  // account's address, so the page stays with its text and buttons.
  QTest::mouseClick(all<QPushButton>("overwriteAccountButton")[0], Qt::LeftButton);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->journal(kCreateCall).size() == 1u; }, 10000));
  EXPECT_EQ(server->journal(kInfoCall).size(), 1u);
  // The request shows up in the journal before its answer has reached the page, so the enabled
  // button is what marks the end of the attempt.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto buttons = all<QPushButton>("overwriteAccountButton");
        return !buttons.isEmpty() && buttons[0]->isEnabled();
      },
      10000));
  EXPECT_EQ(all<QLabel>("createAccountMessage")[0]->text(),
            l10n::S::current()->emailAddressAlreadyUsedMessage());
}

TEST_F(SetupPagesTest, TheConfirmationsGoBackDialogReplacesItWithANewChoicePage) {
  openUi(Brightness::light, 600);
  auto service = std::make_shared<NewAccountService>(QStringLiteral("+491711234567"), std::nullopt);
  // Setting the status by hand opens the page as if a creation had just succeeded, with no call to
  // the backend. The pending phone confirmation is what gives the field its 6 places.
  service->setStatus(NewAccountStatus::createdPendingPhoneConfirmation);
  // A choice page is put below on purpose, so that the end of the test can tell replacing the
  // confirmation from returning to this page.
  show<AccountOptionsWidget>("AccountOptionsWidget", [] { return new AccountOptionsWidget; });
  auto* page = show<ConfirmAccountWidget>("ConfirmAccountWidget",
                                          [service] { return new ConfirmAccountWidget(service); });
  ASSERT_TRUE(page && page->tanWidget());
  EXPECT_EQ(page->tanWidget()->field()->lineEdit()->maxLength(), 6);
  EXPECT_TRUE(all<QLabel>("confirmationPrompt")[0]->text().contains("<b>+491711234567</b>"));
  ASSERT_EQ(all("backArrow").size(), 1);
  ui->setWidth(1000);
  test::UiFixture::processEvents();
  ASSERT_EQ(all("backArrow").size(), 1);  // on every width
  QTest::mouseClick(all<QWidget>("backArrow")[0], Qt::LeftButton);
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->buttons.size(), 2);
  EXPECT_EQ(alert->buttons[0].title, l10n::S::current()->back());
  EXPECT_EQ(alert->buttons[1].title, l10n::S::current()->cancel());
  // The default button is Cancel although it comes second in the list; it leaves the confirmation
  // where it was. Back is the alternate button, pressed further down.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.currentRouteName(), "ConfirmAccountWidget");
  QTest::mouseClick(all<QWidget>("backArrow")[0], Qt::LeftButton);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  test::UiFixture::processEvents();
  // Going back also resets the service, so the pending confirmation is dropped with its page.
  EXPECT_EQ(service->status(), NewAccountStatus::unspecified);
  // The name appears twice because the new choice page takes the confirmation's place while the
  // earlier one stays below it.
  EXPECT_EQ(ui->navigator.routeNames(),
            (QStringList{test::kHomeRoute, "AccountOptionsWidget", "AccountOptionsWidget"}));
}

TEST_F(SetupPagesTest, TheScanInvitationPageExplainsOnlyAndItsNextDoesNothing) {
  // Narrow: the back arrow pops the page; wide: no back arrow.
  for (int width : {500, 1000}) {
    openUi(Brightness::light, width);
    auto* page =
        show<ScanInvitationWidget>(kRouteScanInvitation, [] { return new ScanInvitationWidget; });
    ASSERT_TRUE(page);
    const auto s = l10n::S::current();
    ASSERT_TRUE(page->findChild<AccountAppBar*>());
    EXPECT_EQ(page->findChild<AccountAppBar*>()->titleLabel()->text(), s->scanInvitation());
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(s->scanInvitationMessage()));
    const auto entries = all<ProceedEntry>("nextEntry");
    ASSERT_EQ(entries.size(), 1);
    ProceedEntry* next = entries[0];
    EXPECT_EQ(next->label()->text(), s->next());
    EXPECT_FALSE(next->enabledEntry());
    EXPECT_FALSE(next->highlighted());
    // QColor ignores the alpha byte of a plain QRgb, so this compares with the opaque grey 9DA1A6.
    EXPECT_EQ(next->label()->palette().color(QPalette::WindowText), QColor(0xFF9DA1A6));
    // The click is sent although the entry is disabled, to show that it neither opens a page nor
    // raises an alert.
    QTest::mouseClick(next, Qt::LeftButton);
    test::UiFixture::processEvents();
    EXPECT_EQ(ui->navigator.currentWidget(), page) << "Next opens nothing";
    EXPECT_FALSE(AlertDialogService::instance().topAlert());
    const auto back = all<QWidget>("backButton");
    // Of the two widths 1000 lies above this bound and has no arrow to click, so the pass ends
    // here; 500 lies below it and goes on to the pop.
    if (width >= 750) {
      EXPECT_TRUE(back.isEmpty());
      continue;
    }
    ASSERT_EQ(back.size(), 1);
    QTest::mouseClick(back[0], Qt::LeftButton);
    // A depth of 1 means that only home is left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->navigator.depth() == 1; }, 5000));
  }
}

TEST_F(SetupPagesTest, EveryPagesTitleStartsAtOnePlace) {
  {
    openUi(Brightness::light, 1000);
    auto* welcome =
        show<IntroductionWidget>("/introduction", [] { return new IntroductionWidget; });
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(all("emptyLeading").size() == 1);
    const auto titleStart = [](QWidget* page) {
      auto* title = page->findChild<QLabel*>(QStringLiteral("appBarTitle"));
      // The x is measured within each page, so titles of different pages can be compared; -1
      // stands for a page without that label.
      return title ? title->mapTo(page, QPoint()).x() : -1;
    };
    // Kept as a number, since the next page is about to cover this one.
    const int welcomeTitleStart = titleStart(welcome);
    auto* terms =
        show<AcceptTacWidget>("AcceptTacWidget", [] { return new AcceptTacWidget(kTac); });
    EXPECT_EQ(titleStart(terms), welcomeTitleStart) << "each page's title starts at one place";
    auto service =
        std::make_shared<NewAccountService>(std::nullopt, QStringLiteral("ann@example.org"));
    // The pending email confirmation calls for a code of 4 characters, where the phone one takes
    // 6.
    service->setStatus(NewAccountStatus::createdPendingEmailConfirmation);
    auto* confirm = show<ConfirmAccountWidget>(
        "ConfirmAccountWidget", [service] { return new ConfirmAccountWidget(service); });
    ASSERT_TRUE(confirm && confirm->tanWidget());
    EXPECT_EQ(confirm->tanWidget()->field()->lineEdit()->maxLength(), 4);
  }
}

}  // namespace
}  // namespace mervo::setup_pages_test
