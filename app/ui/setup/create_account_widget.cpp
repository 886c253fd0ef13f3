/*
 * Shows the account creation page and leaves the decisions to a CreateAccountPresenter. Showing
 * the page queues the presenter's initial creation, and each rebuilt signal then draws the whole
 * body again from the presenter's message and its below() state. That state picks a progress ring,
 * a single button, the restore and overwrite pair, or nothing. The buttons start coroutines that
 * run detached, so their lambdas check a guarded pointer first. On confirmation the page is
 * replaced by the confirmation page, which receives the same service object.
 */
#include "ui/setup/create_account_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/setup/confirm_account_widget.h"
#include "ui/shared/circular_progress.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/ui_functions.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mervo {

// The presenter is created as a child of the page, so Qt deletes it along with the page. The
// callbacks set here still go through a QPointer, because a coroutine may call them after the page
// has gone.
CreateAccountWidget::CreateAccountWidget(std::shared_ptr<NewAccountService> newAccountService,
                                         QWidget* parent)
    : SetupPage(QStringLiteral("createAccountWidget"), parent),
      _presenter(new CreateAccountPresenter(std::move(newAccountService), this)) {
  QPointer<CreateAccountWidget> self(this);
  _presenter->setOnConfirmation([self] {
    if (!self) return;
    // The service is copied out first, so the factory below holds its own share and does not
    // depend on this page while it is being replaced.
    auto service = self->_presenter->service();
    setup_page::replacePage(self, kRouteConfirmAccount,
                            [service] { return new ConfirmAccountWidget(service); });
  });
  // If the page is already gone, the finalizing step is still run, with a null page pointer and a
  // null service.
  _presenter->setFinalize([self]() -> QCoro::Task<bool> {
    return finalizeAccountCreation(QPointer<QWidget>(self.data()),
                                   self ? self->_presenter->service() : nullptr);
  });
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
}

void CreateAccountWidget::showEvent(QShowEvent* event) {
  SetupPage::showEvent(event);
  // After the first drawing, once.
  QPointer<CreateAccountPresenter> p(_presenter);
  // The queued connection lets this handler return to the event loop before the creation starts.
  // If the presenter is destroyed in between, the lambda does nothing.
  QMetaObject::invokeMethod(
      this,
      [p] {
        if (p) runDetached(p->_createInitial(), QStringLiteral("_createInitial"));
      },
      Qt::QueuedConnection);
}

void CreateAccountWidget::draw() {
  const auto s = l10n::S::current();
  // Must come before message() is read below, so that the label shows the text of the current
  // state. A missing message gives an empty label.
  _presenter->_updateMessage();
  QWidget* leading = _presenter->showsBackArrow() ? setup_page::pageBackArrow(this) : nullptr;
  setAppBar(leading, s->welcomeTitle());
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  auto* message = setup_page::centredText(_presenter->message().value_or(QString()));
  message->setObjectName(QStringLiteral("createAccountMessage"));
  column->addWidget(message);
  QPointer<CreateAccountPresenter> p(_presenter);
  QPointer<CreateAccountWidget> self(this);
  // One kind of content follows the message. The enabled flags are read while drawing, so a change
  // to them shows only after the next rebuilt signal.
  switch (_presenter->below()) {
    case CreateAccountBelow::progress: {
      auto* progress = new CircularProgress(36, 4);
      progress->setObjectName(QStringLiteral("createAccountProgress"));
      column->addWidget(progress, 0, Qt::AlignHCenter);
      break;
    }
    case CreateAccountBelow::customizeAccount: {
      QPushButton* button = ui_functions::elevatedButton(s->customizeAccount(), [p] {
        if (p) runDetached(p->customizeAccount(), QStringLiteral("customizeAccount"));
      });
      button->setObjectName(QStringLiteral("customizeAccountButton"));
      button->setEnabled(_presenter->customizeEnabled());
      column->addWidget(button, 0, Qt::AlignHCenter);
      break;
    }
    case CreateAccountBelow::retry: {
      QPushButton* button = ui_functions::elevatedButton(s->retryCreateAccount(), [p] {
        if (p) runDetached(p->retry(), QStringLiteral("retry"));
      });
      button->setObjectName(QStringLiteral("retryButton"));
      button->setEnabled(_presenter->attemptButtonsEnabled());
      column->addWidget(button, 0, Qt::AlignHCenter);
      break;
    }
    case CreateAccountBelow::restoreAndOverwrite:
      column->addWidget(_overwriteRestoreButtons());
      break;
    case CreateAccountBelow::nothing:
      break;
  }
  column->addStretch(1);
}

// Builds the two choices in a holder that the caller's layout takes over. Neither button acts on
// the account directly: both open a dialog first.
QWidget* CreateAccountWidget::_overwriteRestoreButtons() {
  const auto s = l10n::S::current();
  QPointer<CreateAccountWidget> self(this);
  QPushButton* restore = ui_functions::elevatedButton(s->restoreAccount(), [self] {
    if (self) runDetached(self->_restoreAccountAsk(), QStringLiteral("_restoreAccountAsk"));
  });
  restore->setObjectName(QStringLiteral("restoreAccountButton"));
  QPushButton* overwrite = ui_functions::elevatedButton(
      s->overwriteAccount(),
      [self] {
        if (self) runDetached(self->_overwriteAccountAsk(), QStringLiteral("_overwriteAccountAsk"));
      },
      ButtonType::alertButton);
  overwrite->setObjectName(QStringLiteral("overwriteAccountButton"));
  // Only overwriting depends on whether an attempt may start now. Restoring just shows a notice,
  // so its button stays enabled.
  overwrite->setEnabled(_presenter->attemptButtonsEnabled());
  auto* holder = new QWidget;
  const bool wide = DeviceState::isTabletOrDesktop();
  auto* layout = new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // In a row the buttons get stretch 0 and keep their own width, centred as a pair; in a column
  // both get stretch 1 and share the height equally.
  layout->addWidget(restore, wide ? 0 : 1);
  layout->addWidget(overwrite, wide ? 0 : 1);
  if (wide) layout->setAlignment(Qt::AlignHCenter);
  return holder;
}

// Asks before overwriting. The presenter's overwrite() starts only from the alternate button, so
// cancelling changes nothing. The handler guards the presenter, since the page may close while the
// dialog is open.
QCoro::Task<> CreateAccountWidget::_overwriteAccountAsk() {
  const auto s = l10n::S::current();
  QPointer<CreateAccountPresenter> p(_presenter);
  AlertOptions options;
  options.alternateButtonTitle = s->overwriteAccount();
  options.destructiveButton = AlertDialogButton::alternateButton;
  options.barrierDismissible = false;
  std::function<void(AlertDialogButton)> onButton = [p](AlertDialogButton button) {
    if (p && button == AlertDialogButton::alternateButton) {
      runDetached(p->overwrite(), QStringLiteral("overwrite"));
    }
  };
  auto asking = showAlertDialog(s->cancel(), s->overwriteAccountMessage(), std::move(onButton),
                                s->overwriteAccountTitle(), options);
  co_await std::move(asking);
}

// Only tells the user about restoring: the dialog offers a dismiss button, and its handler is
// empty because there is no choice to act on.
QCoro::Task<> CreateAccountWidget::_restoreAccountAsk() {
  const auto s = l10n::S::current();
  AlertOptions options;
  options.barrierDismissible = false;
  std::function<void(AlertDialogButton)> onButton = [](AlertDialogButton) {};
  auto telling = showAlertDialog(s->dismiss(), s->restoreAccountMessage(), std::move(onButton),
                                 s->restoreAccountTitle(), options);
  co_await std::move(telling);
}

}  // namespace mervo
