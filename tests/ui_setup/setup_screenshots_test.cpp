// The wizard's common part and its registration branch drawn over the realistic account's
// installation in both themes, every page in each of its states, each checked for what it
// shows. No account is current before the registration ends: the pages are drawn without one.
#include "setup_pages_fixture.h"

#include "api/account_service.h"
#include "api/service_fixture.h"
#include "generated/l10n/l10n.h"
#include "setup_window.h"
#include "state/device_state.h"
#include "support/answer_gate.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/confirm_account_widget.h"
#include "ui/setup/create_account_widget.h"
#include "ui/setup/registration_widget.h"
#include "ui/setup/set_application_password_presenter.h"
#include "ui/setup/set_application_password_widget.h"
#include "ui/setup/setup_entry.h"
#include "ui/setup/setup_page.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/tan_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include "net/mervo/pb/account_service.pb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace mervo::setup_screenshots_test {
namespace {

using backend::Answer;

// The gRPC path, "/package.Service/Method", under which the scripted server looks up the answer
// for a call.
const std::string kCreateCall = "/net.mervo.pb.AccountService/CreateAccount";
const QString kTac = QStringLiteral(
    "# Terms of use\n\nBy using mervo2 you agree to these terms.\n\n## 1. Your account\n\n"
    "You keep your device password to yourself. Messages are encrypted end to end; we cannot "
    "read them.\n\n## 2. Fair use\n\nDo not send unsolicited messages in bulk.");
// Every test runs its whole body once per theme, with a new window each time.
const Brightness kThemes[] = {Brightness::light, Brightness::dark};

// The tests share one pattern: open a window in a theme, show a page, check what it displays, then
// save an image of it. Errors in a check mostly use EXPECT so the remaining images are still
// drawn; ASSERT guards pointers and list sizes that the next lines rely on.
class SetupScreenshotsTest : public test::SetupPagesFixture {
 protected:
  // A window in `theme`, with a device state on its clock (the state's timers run on the clock
  // in force when it was made).
  void openTheme(Brightness theme, int width, int height) {
    openWindow(theme, width, height);
    // The window must be opened before the reset, since the device state made afterwards takes its
    // timers from that window's clock.
    DeviceState::resetForTests();
    // The width is read at each call, so a later setWidth() is seen without setting the provider
    // again.
    DeviceState::setRootLayoutContextProvider([this]() -> std::optional<LayoutContext> {
      return LayoutContext{double(ui->window.width())};
    });
  }
  void grab(QWidget* page, const QString& name) {
    // Pending layout and repaint events run first, or the image could show the page before its
    // last change.
    test::UiFixture::processEvents();
    // The suffix keeps the two themes apart: "welcome" is written as "setup/welcome_dark" and
    // "setup/welcome_light".
    const QString theme = ui->theme.brightness() == Brightness::dark ? "_dark" : "_light";
    EXPECT_FALSE(test::writeGrab(page, "setup/" + name + theme).isEmpty()) << name.toStdString();
  }
  // The texts the current page shows.
  QStringList texts() const {
    // Labels come first and buttons after them, so the list does not follow the page's layout. The
    // tests use it only with contains(), which compares whole strings, not parts of them.
    QStringList shown;
    QWidget* page = ui->navigator.currentWidget();
    for (const QLabel* label : page->findChildren<QLabel*>()) {
      // isVisibleTo() asks whether the label would show if the page did, so hidden children are
      // left out whether or not the page itself is on screen.
      if (label->isVisibleTo(page) && !label->text().isEmpty()) shown << label->text();
    }
    for (const QPushButton* button : page->findChildren<QPushButton*>()) {
      if (button->isVisibleTo(page) && !button->text().isEmpty()) shown << button->text();
    }
    return shown;
  }
  QString title() const {
    // Returns an empty string when the page has no title label, so a comparison fails instead of
    // crashing. A page must be current.
    auto* label = ui->navigator.currentWidget()->findChild<QLabel*>("appBarTitle");
    return label ? label->text() : QString();
  }
  // Pages name their back control in one of two ways, so either name counts.
  bool hasBackArrow() const { return !all("backButton").isEmpty() || !all("backArrow").isEmpty(); }

  // As a member it is in place before SetUp() runs and stays until after TearDown().
  test::ScopedRealisticAccount realistic;
};

// One window per theme is reused for all pages here, so the width and the network state are put
// back before the next page is shown.
TEST_F(SetupScreenshotsTest, WelcomeTermsAndPasswordOnlineOfflineAndBusy) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme, 1000, 800);
    auto* welcome =
        show<IntroductionWidget>("/introduction", [] { return new IntroductionWidget; });
    ASSERT_TRUE(welcome);
    EXPECT_EQ(title(), s->welcomeTitle());
    EXPECT_FALSE(hasBackArrow());
    EXPECT_TRUE(texts().contains(s->welcomeMessage()));
    EXPECT_TRUE(texts().contains(s->letsGetStarted()));
    // The tagline's card is as wide as the body and leaves room above the text.
    auto* tagline = all<QLabel>("welcomeMessage").value(0);
    // value(0) gives null for an empty list, so a missing label stops the test here instead of
    // being read out of range.
    ASSERT_TRUE(tagline);
    EXPECT_GE(tagline->contentsMargins().top(), 12);
    grab(welcome, "welcome");

    // The two widths lie on either side of 750, the limit the checks below use for the wide
    // layout.
    for (int width : {1000, 600}) {
      ui->setWidth(width);
      test::UiFixture::processEvents();
      auto* terms =
          show<AcceptTacWidget>("AcceptTacWidget", [] { return new AcceptTacWidget(kTac); });
      ASSERT_TRUE(terms);
      EXPECT_EQ(title(), s->acceptTacTitle());
      EXPECT_TRUE(hasBackArrow());
      // Each button is on the page twice; the positions below are compared between the first of
      // each name.
      ASSERT_EQ(all<QPushButton>("acceptButton").size(), 2);
      ASSERT_EQ(all<QPushButton>("rejectButton").size(), 2);
      // Side by side with Reject first on wide windows, else stacked with Accept on top.
      const QPoint accept = all<QPushButton>("acceptButton")[0]->mapTo(terms, QPoint());
      // The positions are taken relative to the page, because coordinates within different parents
      // could not be compared.
      const QPoint reject = all<QPushButton>("rejectButton")[0]->mapTo(terms, QPoint());
      // Side by side is told by x and stacked by y; the other axis says nothing about the order.
      if (width >= 750) {
        EXPECT_LT(reject.x(), accept.x());
      } else {
        EXPECT_LT(accept.y(), reject.y());
      }
      grab(terms, width >= 750 ? "terms_wide" : "terms_narrow");
      // Removes this round's page, so the next width draws a new one over the welcome page.
      ui->navigator.pop();
    }
    ui->setWidth(1000);
    // The network goes off before the page is made, so the page is built offline and not switched
    // over while shown.
    online(false);
    auto* offline =
        show<AcceptTacWidget>("AcceptTacWidget", [] { return new AcceptTacWidget(kTac); });
    ASSERT_TRUE(offline);
    EXPECT_TRUE(all("acceptButton").isEmpty());
    EXPECT_TRUE(all("rejectButton").isEmpty());
    // The single button stands in both places where the pair stood, and it is disabled, so the
    // terms cannot be accepted offline.
    ASSERT_EQ(all<QPushButton>("noNetworkButton").size(), 2);
    EXPECT_FALSE(all<QPushButton>("noNetworkButton")[0]->isEnabled());
    EXPECT_TRUE(texts().contains(s->noNetwork()));
    grab(offline, "terms_offline");
    ui->navigator.pop();
    online(true);

    // The gate holds the store open until the test answers it, which keeps the busy state long
    // enough to draw. It is shared because the page's store function uses it as well as the test.
    auto gate = std::make_shared<test::AnswerGate<bool>>();
    auto* password = show<SetApplicationPasswordWidget>("SetApplicationPasswordWidget", [gate] {
      return new SetApplicationPasswordWidget(
          {}, nullptr, new SetApplicationPasswordPresenter([gate](QString) -> QCoro::Task<bool> {
            const bool stored = co_await *gate;
            co_return stored;
          }));
    });
    ASSERT_TRUE(password);
    EXPECT_EQ(title(), s->setNewPassword());
    EXPECT_TRUE(hasBackArrow());
    EXPECT_TRUE(texts().contains(s->setNewPasswordMessage()));
    // The space counts as a character, and the entry as a whole is eight code units long.
    QTest::keyClicks(password->passwordField()->lineEdit(), "geheim 1");
    QTest::keyClicks(password->passwordCopyField()->lineEdit(), "geheim 1");
    test::UiFixture::processEvents();
    ASSERT_TRUE(password->setButton()->isEnabled());
    grab(password, "password");
    // The click starts the store, which then waits at the gate, so the page is still busy when the
    // image is taken.
    QTest::mouseClick(password->setButton(), Qt::LeftButton);
    test::UiFixture::processEvents();
    EXPECT_TRUE(password->presenter()->busy());
    // While busy, one progress circle takes the place of the button.
    EXPECT_FALSE(password->setButton()->isVisible());
    EXPECT_EQ(password->findChildren<CircularProgress*>().size(), 1);
    grab(password, "password_busy");
    // A false answer ends the busy state and leaves the page standing. After a true answer the
    // presenter would stay busy, waiting for the page to be replaced.
    gate->answer(false);
    test::UiFixture::processEvents();
    EXPECT_FALSE(password->presenter()->busy());
  }
}

// The offline page is made anew after the online one has been popped, so the two sets of entries
// cannot mix.
TEST_F(SetupScreenshotsTest, TheAccountChoiceOnlineAndOffline) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme, 1000, 900);
    auto* choice =
        show<AccountOptionsWidget>("AccountOptionsWidget", [] { return new AccountOptionsWidget; });
    ASSERT_TRUE(choice);
    EXPECT_EQ(title(), s->mervoAccount());
    EXPECT_TRUE(hasBackArrow());
    EXPECT_TRUE(texts().contains(s->initialQuestion()));
    // Checks the wording itself: comparing the page with the same localized string would pass even
    // if that string were wrong.
    EXPECT_TRUE(s->initialQuestion().contains("If this is your first time trying mervo you need"));
    for (const char* entry :
         {"createNewAccountEntry", "addNewDeviceEntry", "restoreFromBackupEntry"}) {
      // The entry's name is added to the message because the loop would otherwise not tell which
      // of the three failed.
      EXPECT_EQ(all(entry).size(), 1) << entry;
    }
    grab(choice, "account_choice");
    ui->navigator.pop();
    online(false);
    auto* offline =
        show<AccountOptionsWidget>("AccountOptionsWidget", [] { return new AccountOptionsWidget; });
    ASSERT_TRUE(offline);
    // Offline, the question and the entry for a new account give way to the no-network entry,
    // while the notice about restoring a backup is shown.
    EXPECT_EQ(all("noNetworkEntry").size(), 1);
    EXPECT_TRUE(all("createNewAccountEntry").isEmpty());
    EXPECT_FALSE(texts().contains(s->initialQuestion()));
    EXPECT_TRUE(texts().contains(s->restoreBackupNotice()));
    grab(offline, "account_choice_offline");
    ui->navigator.pop();
    online(true);
  }
}

// One page is taken through all four choices in turn, so each image also shows that the entry of
// the choice before it was replaced.
TEST_F(SetupScreenshotsTest, RegistrationByNothingYetEmailPhoneAndAnonymously) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme, 1000, 900);
    auto* page =
        show<RegistrationWidget>("RegistrationWidget", [] { return new RegistrationWidget; });
    ASSERT_TRUE(page);
    EXPECT_EQ(title(), s->newAccount());
    EXPECT_TRUE(hasBackArrow());
    ASSERT_TRUE(page->registrationEntry());
    // Both the entry's own flag and the widget's enabled state are checked, since nothing has been
    // chosen yet and neither may let the user go on.
    EXPECT_FALSE(page->registrationEntry()->enabledEntry());
    EXPECT_FALSE(page->registrationEntry()->isEnabled());
    EXPECT_EQ(page->registrationEntry()->label()->text(), s->createNewAccount());
    grab(page, "registration_none");

    page->presenter()->_accountOptionSelected(AccountIdentificationOption::email);
    // The page builds the entry for the chosen option after the selection, so the pointer is null
    // at first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->emailEntry() != nullptr; }, 5000));
    QTest::keyClicks(page->emailEntry()->field()->lineEdit(), "eva.lindqvist@example.org");
    // The entry is enabled only when the check of the typed address has come through, which can
    // take a few turns of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->registrationEntry()->enabledEntry(); }, 5000));
    // The proceed card lines up with the chooser's card above it.
    QWidget* chooser = all("accountIdentificationOptionRow").value(0);
    ASSERT_TRUE(chooser);
    QWidget* entry = page->registrationEntry();
    // Both cards are mapped to the page before comparing, as they may have different parents. With
    // the equal widths checked next, both edges line up.
    EXPECT_EQ(entry->mapTo(page, QPoint()).x(), chooser->mapTo(page, QPoint()).x());
    EXPECT_EQ(entry->width(), chooser->width());
    grab(page, "registration_email");

    page->presenter()->_accountOptionSelected(AccountIdentificationOption::phone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->phoneEntry() != nullptr; }, 5000));
    // The dial code is chosen before the number is typed, because a number without one never
    // counts as valid.
    page->phoneEntry()->_countryCodeSelected("+46");
    QTest::keyClicks(page->phoneEntry()->field()->lineEdit(), "701234567");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->registrationEntry()->enabledEntry(); }, 5000));
    EXPECT_TRUE(texts().contains(s->mobilePhoneNumberDisclaimer()));
    grab(page, "registration_phone");

    // No entry has to be checked for this option, so one round of events is enough where email and
    // phone need a wait.
    page->presenter()->_accountOptionSelected(AccountIdentificationOption::anon);
    test::UiFixture::processEvents();
    EXPECT_EQ(all("anonymousWidget").size(), 1);
    EXPECT_TRUE(page->registrationEntry()->enabledEntry());
    EXPECT_EQ(page->registrationEntry()->label()->text(), s->createNewAnonymousAccount());
    grab(page, "registration_anonymous");
  }
}

// Each status of the creation page as an attempt leaves it: offline the attempt fails at once,
// and the page then draws the status the service holds.
TEST_F(SetupScreenshotsTest, TheAccountCreationInEachStatus) {
  const auto s = l10n::S::current();
  struct Case {
    NewAccountStatus status;
    const char* name;
    QString text;
    const char* below;  // the object drawn below the text
  };
  // These are the statuses with a page of their own to draw here; the running state is drawn
  // separately, before the loop. A null `below` means that nothing is looked up under the text,
  // not that its absence is checked.
  const QList<Case> cases{
      {NewAccountStatus::createdComplete, "account_created", s->accountCreationSuccessFullMessage(),
       "customizeAccountButton"},
      {NewAccountStatus::invalidPhone, "account_creation_invalid_phone",
       s->invalidMobilePhoneNumberMessage(), nullptr},
      {NewAccountStatus::invalidEmail, "account_creation_invalid_email",
       s->invalidEmailAddressMessage(), nullptr},
      {NewAccountStatus::phoneAlreadyUsed, "account_creation_phone_used",
       s->mobilePhoneNumberAlreadyUsedMessage(), "overwriteAccountButton"},
      {NewAccountStatus::emailAlreadyUsed, "account_creation_email_used",
       s->emailAddressAlreadyUsedMessage(), "overwriteAccountButton"},
      {NewAccountStatus::failed, "account_creation_failed", s->unknownServerErrorMessage(),
       "retryButton"},
  };
  for (Brightness theme : kThemes) {
    openTheme(theme, 1000, 800);
    // The first attempt, running: its answer comes late enough to draw the page meanwhile.
    auto created = std::make_shared<pb::CreateAccountResponse>();
    // The response has two levels: the call itself succeeded, and the creation status then says
    // what became of the account.
    created->set_response_status(pb::RESPONSE_STATUS_OK);
    created->set_status(pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE);
    created->set_account_id("EVAL1NDQ");
    // The delay leaves 1.5 seconds to notice the running attempt and draw it, and the later wait
    // of 10 seconds covers its end. The answer serves one call only, so it is scripted again for
    // each theme.
    server->scriptOnce(kCreateCall, Answer::reply(created, std::chrono::milliseconds(1500)));
    // The arguments are the phone number and then the email address; with neither, this is an
    // anonymous registration.
    auto running = std::make_shared<NewAccountService>(std::nullopt, std::nullopt);
    auto* creating = show<CreateAccountWidget>(
        "CreateAccountWidget", [running] { return new CreateAccountWidget(running); });
    ASSERT_TRUE(creating);
    ASSERT_TRUE(QTest::qWaitFor([&] { return creating->presenter()->attemptRunning(); }, 10000));
    test::UiFixture::processEvents();
    EXPECT_EQ(title(), s->welcomeTitle());
    EXPECT_EQ(all<QLabel>("createAccountMessage")[0]->text(), s->creatingAccountMessage());
    EXPECT_EQ(all("createAccountProgress").size(), 1);
    EXPECT_TRUE(hasBackArrow());
    grab(creating, "account_creating");
    // The answer has to be in before the page goes and the network is switched off, so the first
    // attempt cannot run on into the cases below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !creating->presenter()->attemptRunning(); }, 10000));
    ui->navigator.pop();
    test::UiFixture::processEvents();

    // From here on every attempt fails by itself, so no server answers have to be scripted for the
    // cases.
    online(false);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto service = std::make_shared<NewAccountService>(
          QStringLiteral("+46701234567"), QStringLiteral("eva.lindqvist@example.org"));
      auto* page = show<CreateAccountWidget>(
          "CreateAccountWidget", [service] { return new CreateAccountWidget(service); });
      ASSERT_TRUE(page);
      // The retry button shows that the offline attempt has ended. Setting the status earlier
      // would let the ending attempt overwrite it with its own failure.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !all("retryButton").isEmpty(); }, 10000));
      service->setStatus(c.status);
      // The status was changed on the service behind the page's back, so the page has to be told
      // to read it again.
      page->redrawNow();
      test::UiFixture::processEvents();
      // Only the beginning is compared, because the failed status adds its name after the general
      // message.
      EXPECT_TRUE(all<QLabel>("createAccountMessage")[0]->text().startsWith(c.text));
      if (c.below) {
        EXPECT_EQ(all(c.below).size(), 1);
      }
      // Once the account exists there is no way back; in all other cases here the arrow stays.
      EXPECT_EQ(hasBackArrow(), c.status != NewAccountStatus::createdComplete);
      grab(page, c.name);
      ui->navigator.pop();
      test::UiFixture::processEvents();
    }
    online(true);
  }
}

// The email page goes through the wrong code and the dialog; the phone page goes through the
// success. Each starts from a service of its own.
TEST_F(SetupScreenshotsTest, TheConfirmationByEmailByPhoneWrongSucceededAndTheGoBackDialog) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme, 1000, 800);
    auto email = std::make_shared<NewAccountService>(std::nullopt,
                                                     QStringLiteral("eva.lindqvist@example.org"));
    // The pending status is set by hand in place of a creation call, and it decides which kind of
    // code the page asks for.
    email->setStatus(NewAccountStatus::createdPendingEmailConfirmation);
    auto* byEmail = show<ConfirmAccountWidget>("ConfirmAccountWidget",
                                               [email] { return new ConfirmAccountWidget(email); });
    // The code widget is checked along with the page, because it can be null and the next lines
    // use it.
    ASSERT_TRUE(byEmail && byEmail->tanWidget());
    EXPECT_EQ(title(), s->confirmAccount());
    // An email code has four characters; the one for a phone, further down, has six.
    EXPECT_EQ(byEmail->tanWidget()->field()->lineEdit()->maxLength(), 4);
    // The label holds rich text, so the address is looked for together with its bold tags.
    EXPECT_TRUE(
        all<QLabel>("confirmationPrompt")[0]->text().contains("<b>eva.lindqvist@example.org</b>"));
    grab(byEmail, "confirmation");

    // A rejected code: the cells marked, the page otherwise unchanged.
    QTest::keyClicks(byEmail->tanWidget()->field()->lineEdit(), "x7Q2");
    // Return submits the code from the keyboard, without a call to verify().
    QTest::keyClick(byEmail->tanWidget()->field()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return byEmail->tanWidget()->field()->hasError(); }, 10000));
    grab(byEmail, "confirmation_wrong_code");

    // The go-back dialog over the page.
    QTest::mouseClick(all<QWidget>("backArrow")[0], Qt::LeftButton);
    test::UiFixture::processEvents();
    // The dialog is read from the alert service, which holds its title and message, and not
    // searched for among the page's widgets.
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, s->cancelAccountConfirmationTitle());
    EXPECT_EQ(alert->message, s->cancelAccountCOnfirmationmessage());
    grab(ui->navigator.currentWidget(), "confirmation_go_back_dialog");
    // The dialog is closed first and the page is then popped by the test itself, so nothing stays
    // open over the phone page.
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    test::UiFixture::processEvents();
    ui->navigator.pop();
    test::UiFixture::processEvents();

    // Only the phone number is given this time, so the prompt has to name the number.
    auto phone = std::make_shared<NewAccountService>(QStringLiteral("+46701234567"), std::nullopt);
    phone->setStatus(NewAccountStatus::createdPendingPhoneConfirmation);
    auto* byPhone = show<ConfirmAccountWidget>("ConfirmAccountWidget",
                                               [phone] { return new ConfirmAccountWidget(phone); });
    ASSERT_TRUE(byPhone && byPhone->tanWidget());
    EXPECT_EQ(byPhone->tanWidget()->field()->lineEdit()->maxLength(), 6);
    EXPECT_TRUE(all<QLabel>("confirmationPrompt")[0]->text().contains("<b>+46701234567</b>"));
    grab(byPhone, "confirmation_phone");

    // The same page is kept and redrawn, as it happens after an accepted code: the success is a
    // state of this page, not a new route.
    phone->setStatus(NewAccountStatus::createdComplete);
    byPhone->redrawNow();
    test::UiFixture::processEvents();
    // Passes whether the page deletes the code widget or only hides it; the user must not see it
    // either way.
    EXPECT_FALSE(byPhone->tanWidget() && byPhone->tanWidget()->isVisible());
    EXPECT_EQ(all("customizeAccountButton").size(), 1);
    EXPECT_TRUE(texts().contains(s->accountCreationSuccessFullMessage()));
    grab(byPhone, "confirmation_succeeded");
    ui->navigator.pop();
    test::UiFixture::processEvents();
  }
}

TEST_F(SetupScreenshotsTest, TheScanInvitationPage) {
  const auto s = l10n::S::current();
  for (Brightness theme : kThemes) {
    openTheme(theme, 1000, 800);
    auto* page =
        show<ScanInvitationWidget>(kRouteScanInvitation, [] { return new ScanInvitationWidget; });
    ASSERT_TRUE(page);
    EXPECT_EQ(title(), s->scanInvitation());
    EXPECT_TRUE(texts().contains(s->scanInvitationMessage()));
    // Nothing has been scanned or entered yet, so there is no invitation to go on with.
    EXPECT_FALSE(all<ProceedEntry>("nextEntry")[0]->isEnabled());
    grab(page, "scan_invitation");
  }
}

}  // namespace
}  // namespace mervo::setup_screenshots_test
