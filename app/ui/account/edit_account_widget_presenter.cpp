#include "ui/account/edit_account_widget_presenter.h"

#include "api/account_service.h"
#include "config/application_configuration.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "functions/phone_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/widgets/alert_dialog.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace mervo {
namespace {

const Logger editAccountLogger(QStringLiteral("EditAccountWidget"));

std::optional<QString> trimmedOrAbsent(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString value = text->trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

std::optional<QString> lowerOrAbsent(const std::optional<QString>& text) {
  auto value = trimmedOrAbsent(text);
  if (value) *value = value->toLower();
  return value;
}

bool sameBytes(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

std::function<std::unique_ptr<ContactConfirmation>()>& confirmationFactory() {
  static std::function<std::unique_ptr<ContactConfirmation>()> factory;
  return factory;
}

class ServiceConfirmation final : public ContactConfirmation {
 public:
  QCoro::Task<bool> requestConfirmationCode(QString contactInfo, SearchType type) override {
    const bool ok = co_await _service.requestConfirmationCode(std::move(contactInfo), type);
    co_return ok;
  }
  QCoro::Task<bool> confirmConfirmationCode(QString code, std::optional<QString> codeId,
                                            SearchType type) override {
    const bool ok =
        co_await _service.confirmConfirmationCode(std::move(code), std::move(codeId), type);
    co_return ok;
  }
  std::optional<QString> confirmationCodeId() const override {
    return _service.confirmationCodeId();
  }

 private:
  ConfirmationService _service;
};

QString yesNo(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// ---- the edited values

AccountEditState::AccountEditState(std::shared_ptr<Account> account, bool isNewAccount,
                                   bool isProduction)
    : _account(std::move(account)), _isNewAccount(isNewAccount), _isProduction(isProduction) {
  // Business accounts edit only nickname and picture.
  if (_account->companyInfo()) {
    _contactDataEditable = false;
    _namesEditable = false;
  }
  _initEditableFields();
  if (_isNewAccount) _contactDataEditable = false;
}

void AccountEditState::_initEditableFields() {
  Account& account = *_account;
  nickname.reset();
  if (!_isNewAccount) {
    const QString display = account.currentNickname();
    if (!containsAccountId(display, account.accountId())) nickname = display;
  }
  _startNickname = trimmedOrAbsent(nickname);
  picture = account.profileImage();
  firstname = trimmedOrAbsent(account.firstname());
  lastname = trimmedOrAbsent(account.lastname());
  phone = trimmedOrAbsent(account.phone());
  email = lowerOrAbsent(account.email());
  dialCode = _isProduction ? QStringLiteral("+49") : QStringLiteral("+999");
  _phoneConfirmed = false;
  _emailConfirmed = false;
}

std::optional<QString> AccountEditState::phoneToStore() const {
  if (!_phoneConfirmed) return trimmedOrAbsent(_account->phone());
  const QString international = internationalPhone();
  if (international.isEmpty()) return std::nullopt;
  return international;
}

std::optional<QString> AccountEditState::emailToStore() const {
  if (!_emailConfirmed) return lowerOrAbsent(_account->email());
  return lowerOrAbsent(email);
}

void AccountEditState::_checkAccountChanges() {
  nickname = trimmedOrAbsent(nickname);
  firstname = trimmedOrAbsent(firstname);
  lastname = trimmedOrAbsent(lastname);
  phone = trimmedOrAbsent(phone);
  email = lowerOrAbsent(email);
  if (picture && picture->size() < 2) picture.reset();

  const Account& account = *_account;
  if (!_pictureChanged) _pictureChanged = !sameBytes(picture, account.profileImage());
  _pictureRemoved = _pictureChanged && !picture;
  if (!_changed) {
    _changed = nickname != _startNickname || firstname != trimmedOrAbsent(account.firstname()) ||
               lastname != trimmedOrAbsent(account.lastname()) ||
               phoneToStore() != trimmedOrAbsent(account.phone()) ||
               emailToStore() != lowerOrAbsent(account.email()) || _pictureChanged;
  }
}

void AccountEditState::writeInto(Account& account) const {
  account.setFirstname(firstname);
  account.setLastname(lastname);
  account.setNickname(nickname);
  account.setPhone(phoneToStore());
  account.setEmail(emailToStore());
  account.setProfileImage(picture);
}

QString AccountEditState::title() const {
  if (nickname && !nickname->isEmpty()) return *nickname;
  return _account->currentNickname();
}

std::optional<QString> AccountEditState::nicknameFieldStart() const {
  if (!_startNickname) return std::nullopt;
  return _startNickname;
}

void AccountEditState::undoPicture() {
  picture = _account->profileImage();
}

// ---- phone and e-mail

void ContactDataChange::dropCode() {
  _option = AccountIdentificationOption::accountID;
  _codeId.reset();
  _fulfilled = false;
  _checks.invalidate();
}

void ContactDataChange::_editPhone(AccountEditState& state) {
  state.phone = QString();
  dropCode();
  _editingPhone = true;
  _editingEmail = false;
}

void ContactDataChange::_editEmail(AccountEditState& state) {
  state.email = QString();
  dropCode();
  _editingEmail = true;
  _editingPhone = false;
}

quint64 ContactDataChange::checkStarted() {
  _fulfilled = false;
  return _checks.start();
}

void ContactDataChange::checkEnded(quint64 ticket, bool valid) {
  if (_checks.isLatest(ticket)) _fulfilled = valid;
}

bool ContactDataChange::verifyPressed(AccountIdentificationOption option) {
  _option = option;
  if (option == AccountIdentificationOption::phone) _editingPhone = false;
  if (option == AccountIdentificationOption::email) _editingEmail = false;
  return _fulfilled;
}

void ContactDataChange::codeRequested(bool ok, std::optional<QString> codeId) {
  _codeId = ok ? std::move(codeId) : std::nullopt;
}

void ContactDataChange::reset() {
  dropCode();
  _editingPhone = false;
  _editingEmail = false;
}

bool ContactDataChange::showsPhoneCodeEntry() const {
  return !_editingPhone && _option == AccountIdentificationOption::phone && _fulfilled;
}

bool ContactDataChange::showsEmailCodeEntry() const {
  return !_editingEmail && _option == AccountIdentificationOption::email && _fulfilled;
}

void ContactDataChange::beforeDraw() {
  if (showsPhoneCodeEntry() || showsEmailCodeEntry()) {
    _editingPhone = false;
    _editingEmail = false;
  }
}

// ---- the confirmation server

std::unique_ptr<ContactConfirmation> ContactConfirmation::create() {
  if (confirmationFactory()) return confirmationFactory()();
  return std::make_unique<ServiceConfirmation>();
}

void ContactConfirmation::setFactoryForTests(
    std::function<std::unique_ptr<ContactConfirmation>()> factory) {
  confirmationFactory() = std::move(factory);
}

// ---- the page

EditAccountPresenter::EditAccountPresenter(bool isNewAccount, QObject* parent)
    : Presenter(parent), _confirmation(ContactConfirmation::create()) {
  auto account = AccountManager::instance().currentAccount();
  if (!account) {
    // Shown empty rather than ending the program.
    editAccountLogger.severe(QStringLiteral("No account!"));
    return;
  }
  editAccountLogger.fine(QStringLiteral("initState: account = ") + account->guid());
  _state = std::make_unique<AccountEditState>(std::move(account), isNewAccount,
                                              ApplicationConfiguration::instance().isProduction());
}

EditAccountPresenter::~EditAccountPresenter() = default;

void EditAccountPresenter::prepare() {
  if (!_state) return;
  _state->_checkAccountChanges();
  _contactData.beforeDraw();
}

void EditAccountPresenter::stateChanged() {
  editAccountLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                         QString::number(reinterpret_cast<quintptr>(this), 16) +
                         QStringLiteral("!"));
  redraw();
}

void EditAccountPresenter::nicknameEdited(const QString& text) {
  _state->nickname = text;
  rebuild();
}

void EditAccountPresenter::firstnameEdited(const QString& text) {
  _state->firstname = text;
  rebuild();
}

void EditAccountPresenter::lastnameEdited(const QString& text) {
  _state->lastname = text;
  rebuild();
}

void EditAccountPresenter::removePicture() {
  _state->removePicture();
  rebuild();
}

void EditAccountPresenter::undoPicture() {
  _state->undoPicture();
  rebuild();
}

void EditAccountPresenter::picturePicked(QByteArray bytes) {
  _state->pickPicture(std::move(bytes));
  rebuild();
}

void EditAccountPresenter::closePage() {
  if (_close) _close();
}

QCoro::Task<> EditAccountPresenter::saveFromAppBar() {
  if (!_state || _busy) co_return;
  if (_state->isNewAccount() && _state->nickname.value_or(QString()).trimmed().isEmpty() &&
      _state->account()->nickname().value_or(QString()).trimmed().isEmpty()) {
    // A new account without a nickname would go on under its ID: the field may not stay empty,
    // so the user is told instead of the creation ending.
    const auto s = l10n::S::current();
    auto telling = showAlertDialog(
        s->dismiss(), s->enterNicknameMessage(), [](AlertDialogButton) {}, s->nickname());
    co_await std::move(telling);
    co_return;
  }
  _busy = true;
  rebuild();
  if (_state->isNewAccount() && !_state->changed()) {
    // Nothing to update: the creation still ends.
    _busy = false;
    rebuild();
    co_await ApplicationState::instance().letsEnjoyOrvano();
    co_return;
  }
  co_await _saveAccount();
}

QCoro::Task<bool> EditAccountPresenter::_saveAccount() {
  if (!_state || !_state->changed()) co_return false;
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QPointer<EditAccountPresenter> self(this);
  std::shared_ptr<Account> account = _state->account();
  _state->writeInto(*account);
  _state->forcePictureChanged();
  const bool pictureChanged = _state->pictureChanged();
  const bool pictureRemoved = _state->pictureRemoved();
  const bool isNewAccount = _state->isNewAccount();
  auto updating =
      AccountManager::instance().updateCurrentAccount(account, pictureChanged, pictureRemoved);
  const bool updated = co_await std::move(updating);
  if (self) {
    self->_busy = false;
    self->rebuild();
  }
  if (!updated) {
    editAccountLogger.warning(QStringLiteral("_saveAccount: update failed"));
    co_return false;
  }
  if (self) self->_state->saved();
  if (isNewAccount) {
    co_await ApplicationState::instance().letsEnjoyOrvano();
  } else {
    if (self) self->closePage();
    ApplicationState::instance().applicationStateChanged(QStringLiteral("updateCurrentAccount"));
  }
  co_return true;
}

namespace {
QCoro::Task<> saveDetached(QPointer<EditAccountPresenter> self) {
  if (!self) co_return;
  self->rebuild();
  co_await self->_saveAccount();
}
}  // namespace

QCoro::Task<> EditAccountPresenter::back() {
  if (!_state || !_state->changed()) {
    closePage();
    co_return;
  }
  const auto& s = *l10n::S::current();
  QPointer<EditAccountPresenter> self(this);
  AlertOptions options;
  options.alternateButtonTitle = s.discard();
  options.otherButtonTitle = s.cancel();
  auto alert = showAlertDialog(
      s.save(), s.discardChangesMessage(),
      [self](AlertDialogButton button) {
        if (!self) return;
        switch (button) {
          case AlertDialogButton::defaultButton:
            runDetached(saveDetached(self), QStringLiteral("EditAccountWidget._saveAccount"));
            break;
          case AlertDialogButton::alternateButton:
            self->_state->_initEditableFields();
            self->_contactData.reset();
            self->closePage();
            break;
          case AlertDialogButton::otherButton:
            break;
        }
      },
      s.discardChangesTitle(), options);
  co_await std::move(alert);
}

void EditAccountPresenter::_editPhone() {
  _contactData._editPhone(*_state);
  rebuild();
}

void EditAccountPresenter::_editEmail() {
  _contactData._editEmail(*_state);
  rebuild();
}

QCoro::Task<bool> EditAccountPresenter::validPhone(QString dialCode, QString number) {
  bool valid = false;
  if (!dialCode.isEmpty() && number.size() > 7) {
    // A number typed with its own "+" is checked as it is, not behind the dial code.
    const bool own = number.startsWith(QLatin1Char('+'));
    const QString code = own ? QStringLiteral("+") : dialCode;
    const QString national = own ? number.mid(1) : number;
    valid = co_await ovIsValidPhone(code, national);
  }
  editAccountLogger.fine(QStringLiteral("_validPhone: ") + dialCode + number +
                         QStringLiteral(" -> ") + yesNo(valid));
  co_return valid;
}

QCoro::Task<> EditAccountPresenter::_editingPhone(QString dialCode, QString number) {
  _state->dialCode = dialCode;
  _state->phone = number.trimmed();
  const quint64 ticket = _contactData.checkStarted();
  rebuild();
  QPointer<EditAccountPresenter> self(this);
  const QString trimmed = number.trimmed();
  const bool valid = co_await validPhone(dialCode, trimmed);
  if (!self) co_return;
  self->_contactData.checkEnded(ticket, valid);
  self->rebuild();
}

QCoro::Task<> EditAccountPresenter::_editingEmail(QString email) {
  const QString value = email.trimmed().toLower();
  _state->email = value;
  const quint64 ticket = _contactData.checkStarted();
  const bool valid = value.size() >= 6 && isValidEmailAddress(value);
  editAccountLogger.fine(QStringLiteral("_validEmail: ") + yesNo(valid));
  _contactData.checkEnded(ticket, valid);
  rebuild();
  co_return;
}

QCoro::Task<> EditAccountPresenter::_phoneEntered() {
  const bool request = _contactData.verifyPressed(AccountIdentificationOption::phone);
  QPointer<EditAccountPresenter> self(this);
  if (request) {
    const QString number = _state->internationalPhone();
    co_await _resendTan(number, SearchType::phone);
  }
  if (self) self->rebuild();
}

QCoro::Task<> EditAccountPresenter::_emailEntered() {
  const bool request = _contactData.verifyPressed(AccountIdentificationOption::email);
  QPointer<EditAccountPresenter> self(this);
  if (request) {
    const QString address = _state->email.value_or(QString());
    co_await _resendTan(address, SearchType::email);
  }
  if (self) self->rebuild();
}

namespace {
QCoro::Task<> codeNotSentAlert(QPointer<EditAccountPresenter> self) {
  const auto& s = *l10n::S::current();
  auto alert = showAlertDialog(
      s.dismiss(), s.confirmationCodeNotResent(),
      [self](AlertDialogButton) {
        if (!self) return;
        self->state()._initEditableFields();
        self->contactData().reset();
        self->closeForFailedRequest();
      },
      s.warning());
  co_await std::move(alert);
}

QCoro::Task<> wrongCodeAlert() {
  const auto& s = *l10n::S::current();
  auto alert = showAlertDialog(
      s.dismiss(), s.accountConfirmationFailedMessage(), [](AlertDialogButton) {}, s.warning());
  co_await std::move(alert);
}
}  // namespace

void EditAccountPresenter::closeForFailedRequest() {
  closePage();
  rebuild();
}

QCoro::Task<bool> EditAccountPresenter::_resendTan(QString info, SearchType type) {
  QPointer<EditAccountPresenter> self(this);
  bool ok = false;
  if (!info.isEmpty()) {
    auto requesting = _confirmation->requestConfirmationCode(info, type);
    ok = co_await std::move(requesting);
  }
  if (!self) co_return ok;
  self->_contactData.codeRequested(ok,
                                   ok ? self->_confirmation->confirmationCodeId() : std::nullopt);
  if (!ok) {
    editAccountLogger.warning(QStringLiteral("_resendTan: the code was not sent"));
    runDetached(codeNotSentAlert(self), QStringLiteral("EditAccountWidget._resendTan"));
  }
  co_return ok;
}

QCoro::Task<bool> EditAccountPresenter::_doTanCheck(QString code, SearchType type) {
  QPointer<EditAccountPresenter> self(this);
  const std::optional<QString> codeId = _contactData.codeId();
  auto confirming = _confirmation->confirmConfirmationCode(std::move(code), codeId, type);
  const bool ok = co_await std::move(confirming);
  if (!self) co_return ok;
  if (ok) {
    if (type == SearchType::phone) self->_state->confirmPhone();
    if (type == SearchType::email) self->_state->confirmEmail();
    self->_state->_checkAccountChanges();
    co_await self->_saveAccount();
  } else {
    runDetached(wrongCodeAlert(), QStringLiteral("EditAccountWidget._doTanCheck"));
  }
  if (self) self->rebuild();
  co_return ok;
}

bool EditAccountPresenter::online() {
  return DeviceState::instance().online();
}

QCoro::Task<> EditAccountPresenter::_performDeleteAccount() {
  const auto& s = *l10n::S::current();
  QPointer<EditAccountPresenter> self(this);
  AlertOptions options;
  options.alternateButtonTitle = s.deleteAccount();
  options.destructiveButton = AlertDialogButton::alternateButton;
  auto alert = showAlertDialog(
      s.cancel(), s.deleteAccountDialogMessage(),
      [self](AlertDialogButton button) {
        if (!self || button != AlertDialogButton::alternateButton) return;
        runDetached(self->_doubleCheckAccountDelete(),
                    QStringLiteral("EditAccountWidget._doubleCheckAccountDelete"));
      },
      s.deleteAccountDialogTitle(), options);
  co_await std::move(alert);
}

QCoro::Task<> EditAccountPresenter::_doubleCheckAccountDelete() {
  const auto& s = *l10n::S::current();
  AlertOptions options;
  options.alternateButtonTitle = s.reallyDeleteAccount();
  options.destructiveButton = AlertDialogButton::alternateButton;
  auto alert = showAlertDialog(
      s.cancel(), s.reallyDeleteAccountDialogMessage(),
      [](AlertDialogButton button) {
        if (button != AlertDialogButton::alternateButton) return;
        runDetached(ApplicationState::instance().deleteCurrentAccount(),
                    QStringLiteral("EditAccountWidget.deleteCurrentAccount"));
      },
      s.reallyDeleteAccountDialogTitle(), options);
  co_await std::move(alert);
}

}  // namespace mervo
