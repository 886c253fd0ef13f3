// The wizard's rules without a window: the terms page's buttons, the password rule, the
// registration options and checks, and the creation page's texts per status.
#include "support/coroutine_gate.h"
#include "support/task_helpers.h"
#include "ui/setup/create_account_presenter.h"
#include "ui/setup/registration_presenter.h"
#include "ui/setup/set_application_password_presenter.h"
#include "ui/setup/setup_entry_presenter.h"

#include "generated/l10n/l10n.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace mervo::setup_presenters_test {
namespace {

using Option = AccountIdentificationOption;

// Records the password before answering, so a test can see that the store was asked even when the
// answer is false. The password is taken by value, so the coroutine owns its copy; `stored` is
// only a pointer, and the list must outlive the task.
QCoro::Task<bool> storeAnswer(bool answer, QStringList* stored, QString password) {
  *stored << password;
  co_return answer;
}

// The vectors are compared in order, and that order is the layout: reject, accept when side by
// side, but accept, reject when stacked.
TEST(TacButtonGroupTest, ByNetworkAndWidth) {
  const TacButtonGroup wide = tacButtonGroup(true, true);
  EXPECT_EQ(wide.buttons, (std::vector<TacButton>{TacButton::reject, TacButton::accept}));
  EXPECT_TRUE(wide.sideBySide);
  const TacButtonGroup narrow = tacButtonGroup(true, false);
  EXPECT_EQ(narrow.buttons, (std::vector<TacButton>{TacButton::accept, TacButton::reject}));
  EXPECT_FALSE(narrow.sideBySide);
  // Without a network the width no longer matters: one noNetwork button takes the place of both
  // choices.
  for (bool tablet : {true, false}) {
    EXPECT_EQ(tacButtonGroup(false, tablet).buttons, std::vector<TacButton>{TacButton::noNetwork});
  }
}

// The length is counted in QString's UTF-16 code units, not in visible characters. The emoji lies
// outside the basic plane and takes a surrogate pair, so "ab😀cd" counts 2 + 2 + 2 = 6 and passes
// with five visible characters.
TEST(SetApplicationPasswordPresenterTest, SixMatchingCodeUnitsEnableTheButton) {
  struct Case {
    const char* name;
    QString password;
    QString copy;
    bool enabled;
  };
  // The "five" row fails on length although both entries match; the "a case difference" row is
  // long enough and fails only on the comparison.
  const Case cases[] = {
      {"five", "abcde", "abcde", false},
      {"six", "abcdef", "abcdef", true},
      {"a case difference", "abcdeF", "abcdef", false},
      {"an emoji counts two code units", QStringLiteral("ab😀cd"), QStringLiteral("ab😀cd"), true},
      {"empty", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList stored;
    SetApplicationPasswordPresenter presenter(
        [&stored](QString password) { return storeAnswer(true, &stored, std::move(password)); });
    presenter.passwordEdited(c.password);
    presenter.passwordCopyEdited(c.copy);
    EXPECT_EQ(presenter.buttonEnabled(), c.enabled);
  }
}

TEST(SetApplicationPasswordPresenterTest, AFailedStoreDisablesTheButtonUntilTheFirstFieldChanges) {
  QStringList stored;
  bool answer = false;
  int set = 0;
  // `answer` is captured by reference, so the same presenter meets a failing store first and a
  // succeeding one once the variable is switched.
  SetApplicationPasswordPresenter presenter(
      [&](QString password) { return storeAnswer(answer, &stored, std::move(password)); });
  presenter.setOnPasswordSet([&set] { ++set; });
  presenter.passwordEdited("secret1");
  presenter.passwordCopyEdited("secret1");
  ASSERT_TRUE(presenter.buttonEnabled());
  test::runVoidTask(presenter._setPassword());
  EXPECT_EQ(stored, QStringList{"secret1"});
  EXPECT_EQ(set, 0);
  EXPECT_FALSE(presenter.busy());
  // The fields still match and nothing is running, so only the remembered failure can hold the
  // button back here.
  EXPECT_FALSE(presenter.buttonEnabled());
  // "secret" differs from the copy, so the button needs the second edit as well. Going back to
  // "secret1" shows that the edit lifts the block and that the refused text itself is not barred.
  presenter.passwordEdited("secret");
  presenter.passwordEdited("secret1");
  EXPECT_TRUE(presenter.buttonEnabled());
  answer = true;
  test::runVoidTask(presenter._setPassword());
  EXPECT_EQ(set, 1);
  // Busy until the page is replaced.
  EXPECT_TRUE(presenter.busy());
  // The entries still match; being busy is what keeps a second press from starting another store.
  EXPECT_FALSE(presenter.buttonEnabled());
}

// The answer is fixed when the check is called and the gate decides only when it arrives, so a
// test can let checks finish in another order than they began. The gate must outlive the task.
QCoro::Task<bool> checkAt(test::CoroutineGate* gate, bool answer) {
  co_await gate->wait();
  co_return answer;
}

TEST(RegistrationPresenterTest, TheOfferedOptionsByTenant) {
  // QList compares in order, so the sequence of the options is tested too: with true phone comes
  // first and anon last, with false email comes first and anon is missing.
  EXPECT_EQ(RegistrationPresenter::offeredOptions(true),
            (QList<Option>{Option::phone, Option::email, Option::anon}));
  EXPECT_EQ(RegistrationPresenter::offeredOptions(false),
            (QList<Option>{Option::email, Option::phone}));
}

TEST(RegistrationPresenterTest, TheOptionSelectionTable) {
  struct Case {
    Option option;
    bool phoneKept;
    bool emailKept;
    bool fulfilled;
  };
  const Case cases[] = {
      // The entry that stays is validated again at once.
      {Option::email, false, true, true},
      {Option::phone, true, false, true},
      {Option::anon, false, false, true},
      {Option::none, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    // This check answers without suspending, so the result can be read straight after the
    // selection, with no turn of the event loop.
    RegistrationPresenter presenter(true,
                                    [](QString, QString) -> QCoro::Task<bool> { co_return true; });
    presenter._phoneNumberEntered("+49", "1711234567");
    presenter._emailEntered("a@b.de");
    presenter._accountOptionSelected(c.option);
    EXPECT_EQ(presenter.phoneNumber().isEmpty(), !c.phoneKept);
    EXPECT_EQ(presenter.emailAddress().isEmpty(), !c.emailKept);
    // The dial code survives every selection, even those that clear the number.
    EXPECT_EQ(presenter.countryCode(), "+49");
    EXPECT_EQ(presenter.requirementsFulfilled(), c.fulfilled);
  }
}

TEST(RegistrationPresenterTest, TheAnonymousOptionNamesItsEntryAndNeedsTheTenant) {
  RegistrationPresenter allowed(true);
  allowed._accountOptionSelected(Option::anon);
  EXPECT_TRUE(allowed.requirementsFulfilled());
  EXPECT_EQ(allowed.entryText(), l10n::S::current()->createNewAnonymousAccount());
  RegistrationPresenter business(false);
  business._accountOptionSelected(Option::anon);
  // The validation is run to its end here, so the false below is its verdict and not merely the
  // state before a check.
  test::runVoidTask(business._validateEntry());
  EXPECT_FALSE(business.requirementsFulfilled());
  EXPECT_EQ(RegistrationPresenter(true).entryText(), l10n::S::current()->createNewAccount());
}

TEST(RegistrationPresenterTest, AnEmailIsTrimmedAndLowerCasedAndChecked) {
  RegistrationPresenter presenter(true);
  presenter._accountOptionSelected(Option::email);
  presenter._emailEntered(" Foo@Bar.de ");
  EXPECT_EQ(presenter.emailAddress(), "foo@bar.de");
  EXPECT_TRUE(presenter.requirementsFulfilled());
  presenter._emailEntered("foo@");
  EXPECT_FALSE(presenter.requirementsFulfilled());
  // The request carries the entry even when it is invalid, so requirementsFulfilled() has to be
  // asked before the request is used.
  EXPECT_EQ(presenter.request().email, "foo@");
  EXPECT_FALSE(presenter.request().phone);
}

TEST(RegistrationPresenterTest, WithoutADialCodeNoNumberCountsAndTheLatestCheckDecides) {
  test::CoroutineGate slow;
  test::CoroutineGate fast;
  int calls = 0;
  // Both gates are closed before the presenter can start a check, so neither check can finish
  // until the test opens its gate.
  slow.close();
  fast.close();
  RegistrationPresenter presenter(true, [&](QString, QString number) {
    ++calls;
    // The first number's check ends last and says valid; the second's says invalid.
    return number == "1" ? checkAt(&slow, true) : checkAt(&fast, false);
  });
  presenter._accountOptionSelected(Option::phone);
  // With an empty dial code the check function is not even called: the count stays 0 after the
  // events have run.
  presenter._phoneNumberEntered("", "1711234567");
  QCoreApplication::processEvents();
  EXPECT_FALSE(presenter.requirementsFulfilled());
  EXPECT_EQ(calls, 0);
  // Two checks are now under way. The one for "2" ends first with invalid, then the one for "1"
  // ends with valid. If the last arrival decided, the button would be enabled for a number that
  // was refused.
  presenter._phoneNumberEntered("+49", "1");
  presenter._phoneNumberEntered("+49", "2");
  fast.open();
  QCoreApplication::processEvents();
  slow.open();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(presenter.requirementsFulfilled());
  // The request joins the dial code and the latest number: "+49" and "2" give "+492".
  EXPECT_EQ(presenter.request().phone, "+492");
}

TEST(CreateAccountRulesTest, EveryStatusToTextBelowAndNextPage) {
  const auto s = l10n::S::current();
  // The space separates the general message from the status name that follows it, as in the
  // message, a space and "failed".
  const QString serverError = s->unknownServerErrorMessage() + QLatin1Char(' ');
  struct Case {
    NewAccountStatus status;
    QString text;
    CreateAccountBelow below;
    bool confirmation;
  };
  // The text and the confirmation flag are independent: the two "AlreadyUsedPending" rows carry an
  // error text and still open the confirmation, while the two "createdPending" rows open it with
  // no text at all.
  const Case cases[] = {
      {NewAccountStatus::unspecified, s->creatingAccountMessage(), CreateAccountBelow::progress,
       false},
      {NewAccountStatus::createdComplete, s->accountCreationSuccessFullMessage(),
       CreateAccountBelow::customizeAccount, false},
      {NewAccountStatus::createdPendingPhoneConfirmation, "", CreateAccountBelow::nothing, true},
      {NewAccountStatus::createdPendingEmailConfirmation, "", CreateAccountBelow::nothing, true},
      {NewAccountStatus::invalidPhone, s->invalidMobilePhoneNumberMessage(),
       CreateAccountBelow::nothing, false},
      {NewAccountStatus::invalidEmail, s->invalidEmailAddressMessage(), CreateAccountBelow::nothing,
       false},
      {NewAccountStatus::phoneAlreadyUsed, s->mobilePhoneNumberAlreadyUsedMessage(),
       CreateAccountBelow::restoreAndOverwrite, false},
      {NewAccountStatus::emailAlreadyUsed, s->emailAddressAlreadyUsedMessage(),
       CreateAccountBelow::restoreAndOverwrite, false},
      {NewAccountStatus::phoneAlreadyUsedPending, serverError + "phoneAlreadyUsedPending",
       CreateAccountBelow::nothing, true},
      {NewAccountStatus::emailAlreadyUsedPending, serverError + "emailAlreadyUsedPending",
       CreateAccountBelow::nothing, true},
      {NewAccountStatus::failed, serverError + "failed", CreateAccountBelow::retry, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // No earlier text is passed, so the unspecified row gets the creating message; an earlier text
    // would be returned instead.
    EXPECT_EQ(createAccountMessage(c.status, std::nullopt), c.text);
    EXPECT_EQ(createAccountBelow(c.status), c.below);
    EXPECT_EQ(opensConfirmation(c.status), c.confirmation);
  }
  // While unspecified, a text shown before stays.
  EXPECT_EQ(createAccountMessage(NewAccountStatus::unspecified, QString("before")), "before");
}

}  // namespace
}  // namespace mervo::setup_presenters_test
