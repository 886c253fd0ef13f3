/*
 * Runs the confirmation step of a registration and the hand-over that ends it. The status of the
 * shared account service decides what the page shows: a code entry while a phone or email
 * confirmation is pending, or a success text with a button once the account is complete. An
 * entered code goes through the presenter to the service, and the rebuild that follows redraws the
 * page if the status has moved on. The button then saves the account, switches to it and replaces
 * the page with the account editor.
 */
#include "ui/setup/confirm_account_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "model/account_info.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/setup_entry.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger confirmAccountLogger("ConfirmAccountWidget");

// The label is rich text so that the target can be bold. Both parts are therefore escaped first;
// otherwise a character such as < in an address would be read as markup.
QLabel* promptWithTarget(const ConfirmationCodeEntry& entry) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("confirmationPrompt"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::RichText);
  label->setText(entry.prompt.toHtmlEscaped() + QStringLiteral(" <b>") +
                 entry.target.toHtmlEscaped() + QStringLiteral("</b>"));
  return label;
}
// A free coroutine with parameters by value, so its frame holds its own pointer and code while
// suspended instead of relying on the captures of the lambda that calls it. A destroyed presenter
// counts as not confirmed.
QCoro::Task<bool> confirmThrough(QPointer<ConfirmAccountPresenter> presenter, QString code) {
  if (!presenter) co_return false;
  auto confirming = presenter->confirm(std::move(code));
  const bool confirmed = co_await std::move(confirming);
  co_return confirmed;
}

// Finishes at once without contacting the service.
QCoro::Task<> resendNothing() {
  co_return;
}
}  // namespace

// The two phone statuses ask for 6 numeric characters and the two email statuses for 4
// alphanumeric ones. A missing number or address becomes an empty target. Any other status gives
// nothing, which the page takes to mean that no code entry is needed.
std::optional<ConfirmationCodeEntry> confirmationCodeEntry(const NewAccountService& service) {
  const auto s = l10n::S::current();
  switch (service.status()) {
    case NewAccountStatus::createdPendingPhoneConfirmation:
    case NewAccountStatus::phoneAlreadyUsedPending:
      return ConfirmationCodeEntry{s->enterPhoneConfirmationCode(),
                                   service.phone().value_or(QString()), 6, TanType::numeric};
    case NewAccountStatus::createdPendingEmailConfirmation:
    case NewAccountStatus::emailAlreadyUsedPending:
      return ConfirmationCodeEntry{s->enterEmailConfirmationCode(),
                                   service.email().value_or(QString()), 4, TanType::alphaNumeric};
    default:
      return std::nullopt;
  }
}

// ---- presenter

ConfirmAccountPresenter::ConfirmAccountPresenter(std::shared_ptr<NewAccountService> service,
                                                 QObject* parent)
    : Presenter(parent), _service(std::move(service)) {}

QCoro::Task<bool> ConfirmAccountPresenter::confirm(QString code) {
  QPointer<ConfirmAccountPresenter> self(this);
  // This copy keeps the service alive through the wait even if the presenter is destroyed. The
  // answer still reaches the caller then; only the rebuild is skipped.
  std::shared_ptr<NewAccountService> service = _service;
  auto confirming = service->confirmNewAccount(std::move(code));
  const bool confirmed = co_await std::move(confirming);
  if (self) rebuild();
  co_return confirmed;
}

void ConfirmAccountPresenter::abandon() {
  _service->setStatus(NewAccountStatus::unspecified);
}

// The flag turns away a second click while the first is still being worked on. It is cleared on
// success too, but only a failed attempt asks for a rebuild, since after a success another page
// has taken this one's place.
QCoro::Task<> ConfirmAccountPresenter::customizeAccount() {
  if (_finalizing || !_finalize) co_return;
  QPointer<ConfirmAccountPresenter> self(this);
  _finalizing = true;
  rebuild();
  auto finalizing = _finalize();
  const bool replaced = co_await std::move(finalizing);
  if (!self) co_return;
  _finalizing = false;
  if (!replaced) rebuild();
}

// ---- page

ConfirmAccountWidget::ConfirmAccountWidget(std::shared_ptr<NewAccountService> newAccountService,
                                           QWidget* parent)
    : SetupPage(QStringLiteral("confirmAccountWidget"), parent),
      _presenter(new ConfirmAccountPresenter(std::move(newAccountService), this)) {
  QPointer<ConfirmAccountWidget> self(this);
  // When the page has gone, both arguments are null and finalizeAccountCreation answers false
  // straight away.
  _presenter->setFinalize([self]() -> QCoro::Task<bool> {
    return finalizeAccountCreation(QPointer<QWidget>(self.data()),
                                   self ? self->_presenter->service() : nullptr);
  });
  connect(_presenter, &Presenter::rebuilt, this, [this] {
    // The code entry keeps its text while the status stays.
    if (!_drawn || _presenter->service()->status() != _drawnStatus ||
        !confirmationCodeEntry(*_presenter->service())) {
      draw();
    }
  });
}

void ConfirmAccountWidget::draw() {
  const auto s = l10n::S::current();
  QPointer<ConfirmAccountWidget> self(this);
  setAppBar(setup_page::backArrow([self] {
              if (self) runDetached(self->goBack(), QStringLiteral("goBack"));
            }),
            s->confirmAccount());
  const NewAccountService& service = *_presenter->service();
  // Both values describe what is on screen and are what the rebuilt handler compares with.
  _drawn = true;
  _drawnStatus = service.status();
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  if (const auto entry = confirmationCodeEntry(service)) {
    column->addWidget(promptWithTarget(*entry));
    // The entry is made by the first draw that needs one; later draws place the same widget in the
    // new body.
    if (!_tan) {
      QPointer<ConfirmAccountPresenter> p(_presenter);
      TanWidgetOptions options;
      options.onTanEntered = [p](QString code) { return confirmThrough(p, std::move(code)); };
      // The phone entry offers a resend that asks for nothing.
      if (entry->type == TanType::numeric) {
        options.onResendTan = [] { return resendNothing(); };
      }
      options.tanLength = entry->length;
      options.tanType = entry->type;
      _tan = keep(new TanWidget(options));
      _tan->setObjectName(QStringLiteral("confirmationCodeEntry"));
    }
    column->addWidget(new GroupedWidget({_tan}));
    _tan->show();
  } else if (service.status() == NewAccountStatus::createdComplete) {
    auto* text = setup_page::centredText(s->accountCreationSuccessFullMessage());
    text->setObjectName(QStringLiteral("accountCreatedText"));
    column->addWidget(text);
    QPointer<ConfirmAccountPresenter> p(_presenter);
    QPushButton* button = ui_functions::elevatedButton(s->customizeAccount(), [p] {
      if (p) runDetached(p->customizeAccount(), QStringLiteral("customizeAccount"));
    });
    button->setObjectName(QStringLiteral("customizeAccountButton"));
    // The button is made anew at each draw, so its enabled state is settled here and changes only
    // with the next draw.
    button->setEnabled(!_presenter->finalizing());
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

QCoro::Task<> ConfirmAccountWidget::goBack() {
  const auto s = l10n::S::current();
  QPointer<ConfirmAccountWidget> self(this);
  AlertOptions options;
  options.alternateButtonTitle = s->back();
  options.barrierDismissible = false;
  std::function<void(AlertDialogButton)> onButton = [self](AlertDialogButton button) {
    // Only the Back button abandons the registration; any other answer leaves the page and the
    // status as they are.
    if (!self || button != AlertDialogButton::alternateButton) return;
    // The status is reset before the page is replaced, while the page and its presenter are still
    // there to be used.
    self->_presenter->abandon();
    showAccountOptionsInPlaceOf(self);
  };
  auto asking = showAlertDialog(s->cancel(), s->cancelAccountCOnfirmationmessage(),
                                std::move(onButton), s->cancelAccountConfirmationTitle(), options);
  co_await std::move(asking);
}

// ---- the end of a registration

QCoro::Task<bool> finalizeAccountCreation(QPointer<QWidget> page,
                                          std::shared_ptr<NewAccountService> service) {
  // The steps depend on each other: the account is saved, then switched to, then checked as
  // current, and only then is the page replaced. Each failure ends the sequence with false, which
  // lets the caller enable its button again.
  if (!service) co_return false;
  auto saving = service->saveAccountInfo();
  const std::optional<AccountInfo> info = co_await std::move(saving);
  if (!info) {
    confirmAccountLogger.shout(QStringLiteral("COULD NOT SAVE ACCOUNT"));
    co_return false;
  }
  const std::shared_ptr<Account>& account = service->account();
  // Both the account and a GUID in the saved info are required, because the switch below finds the
  // account by its GUID.
  if (!account || info->guid().isEmpty()) {
    confirmAccountLogger.info(QStringLiteral("no newAct"));
    co_return false;
  }
  // The account's GUID stands for the account: its text form holds keys.
  const QString guid = account->guid();
  confirmAccountLogger.info(QStringLiteral("_finalizeAccountCreation: newAct = ") + guid +
                            QStringLiteral(" / ") + guid);
  const std::optional<QString> target = guid;
  auto switching = AccountManager::instance().switchToAccountWithGuid(target);
  const bool switched = co_await std::move(switching);
  if (!switched) {
    confirmAccountLogger.info(QStringLiteral("Could not switch to Account with guid ") + guid);
    co_return false;
  }
  // A switch that reports success is not enough; the editor is opened only once there is a current
  // account.
  if (!AccountManager::instance().currentAccount()) {
    confirmAccountLogger.info(QStringLiteral("No Current account"));
    co_return false;
  }
  // Checked last, since the page may vanish during either wait. The saving and the switch remain
  // done in that case; false then says only that no page was replaced.
  if (!page) co_return false;
  setup_page::replacePage(page, kRouteEditNewAccount, [] { return new EditAccountWidget(true); });
  co_return true;
}

}  // namespace mervo
