/*
 * Draws the registration page, where the user chooses how to be identified and fills in the
 * matching field. User input goes to the RegistrationPresenter, whose rebuilt signal comes back to
 * stateChanged(). A changed option draws the page again, while other changes only replace the card
 * at the bottom, so typing does not disturb the field. When the presenter releases the request,
 * startAccountCreation() wraps it in a service and replaces the page with the creation page. The
 * anonymous notice and a scan page whose next entry is inactive are drawn here too.
 */
#include "ui/setup/registration_widget.h"

#include "api/account_service.h"
#include "config/application_configuration.h"
#include "generated/l10n/l10n.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/create_account_widget.h"
#include "ui/shared/identity_fields.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mervo {

RegistrationWidget::RegistrationWidget(QWidget* parent, RegistrationPresenter* presenter)
    : SetupPage(QStringLiteral("registrationWidget"), parent),
      _presenter(presenter ? presenter
                           : new RegistrationPresenter(
                                 ApplicationConfiguration::instance().allowAnonymousRegistration(),
                                 {}, this)) {
  // A presenter passed in by the caller becomes the page's child as well, so in both cases the
  // page owns it and deletes it.
  _presenter->setParent(this);
  QPointer<RegistrationWidget> self(this);
  _presenter->setOnRegister([self](RegistrationRequest request) {
    if (self) startAccountCreation(self, std::move(request));
  });
  connect(_presenter, &Presenter::rebuilt, this, &RegistrationWidget::stateChanged);
}

void RegistrationWidget::mousePressEvent(QMouseEvent* event) {
  // A tap anywhere takes the focus from the fields.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  SetupPage::mousePressEvent(event);
}

// Compares with the option of the last drawing. While an address is typed the option stays the
// same, so only the entry card is replaced and the field keeps its focus and cursor.
void RegistrationWidget::stateChanged() {
  if (_presenter->registrationOption() != _drawnOption) {
    draw();
  } else {
    refreshEntry();
  }
}

// Brings the fields in line with the option: a field that no longer fits is dropped, and the
// fitting one is created only if it is missing, filled with the presenter's current value.
void RegistrationWidget::replaceEntries() {
  const AccountIdentificationOption option = _presenter->registrationOption();
  if (_email && option != AccountIdentificationOption::email) {
    _email->deleteLater();
    // deleteLater() leaves the widget alive until the event loop runs, so the pointer is cleared
    // by hand; otherwise draw() would add the dying field to the new body.
    _email = nullptr;
  }
  if (_phone && option != AccountIdentificationOption::phone) {
    _phone->deleteLater();
    _phone = nullptr;
  }
  QPointer<RegistrationPresenter> p(_presenter);
  if (option == AccountIdentificationOption::email && !_email) {
    _email = keep(new EmailEntryWidget(
        [p](QString text) {
          if (p) p->_emailEntered(text);
        },
        _presenter->emailAddress()));
    _email->setObjectName(QStringLiteral("emailEntry"));
  }
  if (option == AccountIdentificationOption::phone && !_phone) {
    _phone = keep(new PhoneEntryWidget(
        [p](QString code, QString number) {
          if (p) p->_phoneNumberEntered(code, number);
        },
        _presenter->phoneNumber(), _presenter->countryCode(), true));
    _phone->setObjectName(QStringLiteral("phoneEntry"));
  }
}

void RegistrationWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->newAccount());
  // Recorded so that stateChanged() can tell a new option from a mere change of the entry.
  _drawnOption = _presenter->registrationOption();
  replaceEntries();
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  QPointer<RegistrationPresenter> p(_presenter);
  auto* chooser = new AccountIdentificationOptionWidget(
      [p](AccountIdentificationOption option) {
        if (p) p->_accountOptionSelected(option);
      },
      _presenter->registrationOption(), s->registerUsing(), _presenter->offeredOptions());
  chooser->setObjectName(QStringLiteral("registrationOption"));
  column->addWidget(chooser);
  if (_email) {
    column->addWidget(_email);
    _email->show();
  }
  if (_phone) {
    column->addWidget(_phone);
    _phone->show();
  }
  if (_drawnOption == AccountIdentificationOption::anon && _presenter->anonymousAllowed()) {
    column->addWidget(new AnonymousWidget);
  }
  column->addStretch(1);
  // The card gets a holder of its own, so that refreshEntry() can exchange it without drawing the
  // rest again.
  _entryHolder = new QWidget;
  auto* holder = new QVBoxLayout(_entryHolder);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_entryHolder);
  refreshEntry();
}

// Replaces the card, since its text and enabled state are given when it is built.
void RegistrationWidget::refreshEntry() {
  // A state change can arrive before the first drawing, when there is no holder yet.
  if (!_entryHolder) return;
  QLayout* holder = _entryHolder->layout();
  while (QLayoutItem* item = holder->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Hidden at once, because the deletion waits for the event loop and the old card would
      // otherwise show beside the new one.
      old->hide();
      old->deleteLater();
    }
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    delete item;
  }
  QPointer<RegistrationPresenter> p(_presenter);
  const bool fulfilled = _presenter->requirementsFulfilled();
  QWidget* card = setup_page::proceedCard(
      _presenter->entryText(),
      [p] {
        if (p) p->_performRegistration();
      },
      fulfilled, QStringLiteral("registrationEntry"));
  // Found by object name, so this name must match the one given to proceedCard() above; otherwise
  // the pointer is null.
  _entry = card->findChild<ProceedEntry*>(QStringLiteral("registrationEntry"));
  holder->addWidget(card);
}

AnonymousWidget::AnonymousWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("anonymousWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(setup_page::centredText(l10n::S::current()->noIdentificationMessage()));
}

ScanInvitationWidget::ScanInvitationWidget(QWidget* parent)
    : SetupPage(QStringLiteral("scanInvitationWidget"), parent) {}

void ScanInvitationWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(ui_functions::backButton(this, false), s->scanInvitation());
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  column->addWidget(setup_page::centredText(s->scanInvitationMessage()));
  column->addStretch(1);
  // The entry is disabled and has no action behind it.
  column->addWidget(
      setup_page::proceedCard(s->next(), nullptr, false, QStringLiteral("nextEntry")));
}

// Each call makes a new service. The lambda's shared pointer keeps it alive until the creation
// page has received it. For an anonymous registration both arguments are without a value.
void startAccountCreation(const QWidget* page, RegistrationRequest request) {
  auto service = std::make_shared<NewAccountService>(request.phone, request.email);
  setup_page::replacePage(page, kRouteCreateAccount,
                          [service] { return new CreateAccountWidget(service); });
}

}  // namespace mervo
