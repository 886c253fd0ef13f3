// The rules of the own account's editing page: the edited values and their change check, what
// a save writes, the phone and e-mail change per address (idle, editing, code pending) and the
// page's operations that await the managers and the confirmation server.
#pragma once

#include "api/user_service.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/form_checks.h"
#include "ui/shared/identity_fields.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Account;
class ConfirmationService;

class AccountEditState {
 public:
  AccountEditState(std::shared_ptr<Account> account, bool isNewAccount, bool isProduction);

  // Sets the edited values up from the account (also to drop the edits).
  void _initEditableFields();
  void _checkAccountChanges();
  // Writes the edits into the account; the phone number in its international form.
  void writeInto(Account& account) const;

  const std::shared_ptr<Account>& account() const { return _account; }
  bool isNewAccount() const { return _isNewAccount; }
  bool namesEditable() const { return _namesEditable; }
  // The phone, e-mail and deletion sections.
  bool showsContactData() const { return _contactDataEditable && !_isNewAccount; }
  bool showsDeletion() const { return !_isNewAccount; }
  bool showsSave() const { return _changed || _isNewAccount; }
  bool showsUndo() const { return _changed; }
  bool showsRemove() const { return picture.has_value(); }
  // The title: the nickname, else the display name.
  QString title() const;
  // What the nickname field starts with and reports when emptied.
  std::optional<QString> nicknameFieldStart() const;
  // The phone number the code is requested for and stored as.
  QString internationalPhone() const {
    return internationalPhoneNumber(dialCode, phone.value_or(QString()));
  }

  void removePicture() { picture.reset(); }
  void undoPicture();
  void pickPicture(QByteArray bytes) { picture = std::move(bytes); }

  bool pictureChanged() const { return _pictureChanged; }
  bool pictureRemoved() const { return _pictureRemoved; }
  bool changed() const { return _changed; }
  void saved() {
    _pictureChanged = false;
    _changed = false;
  }
  void forcePictureChanged() { _pictureChanged = true; }
  // A confirmed code lets the new number or address count as an edit; until then the stored
  // one stays, so an editor left open never clears it.
  void confirmPhone() { _phoneConfirmed = true; }
  void confirmEmail() { _emailConfirmed = true; }
  std::optional<QString> phoneToStore() const;
  std::optional<QString> emailToStore() const;

  std::optional<QString> nickname;
  std::optional<QString> firstname;
  std::optional<QString> lastname;
  std::optional<QString> phone;
  QString dialCode;
  std::optional<QString> email;
  std::optional<QByteArray> picture;

 private:
  std::shared_ptr<Account> _account;
  bool _isNewAccount;
  bool _isProduction;
  std::optional<QString> _startNickname;
  bool _phoneConfirmed = false;
  bool _emailConfirmed = false;
  bool _contactDataEditable = true;
  bool _namesEditable = true;
  bool _pictureChanged = false;
  bool _pictureRemoved = false;
  bool _changed = false;
};

// The change of the phone number and of the e-mail address; one code is pending at a time.
class ContactDataChange {
 public:
  bool editingPhone() const { return _editingPhone; }
  bool editingEmail() const { return _editingEmail; }
  AccountIdentificationOption option() const { return _option; }
  bool requirementFulfilled() const { return _fulfilled; }
  const std::optional<QString>& codeId() const { return _codeId; }

  // Opening an editor empties its value and drops a pending code: a new "Verify" requests
  // a new one.
  void _editPhone(AccountEditState& state);
  void _editEmail(AccountEditState& state);
  // A change in an editor starts a check: its ticket; "Verify" stays off until it ends.
  quint64 checkStarted();
  // Only the latest check decides.
  void checkEnded(quint64 ticket, bool valid);
  // "Verify": true when a code is to be requested.
  bool verifyPressed(AccountIdentificationOption option);
  void codeRequested(bool ok, std::optional<QString> codeId);
  // Drops every pending code and closes the editors (the edits are set up again).
  void reset();

  bool showsPhoneCodeEntry() const;
  bool showsEmailCodeEntry() const;
  // Drawing a code entry closes both editors.
  void beforeDraw();

 private:
  void dropCode();

  bool _editingPhone = false;
  bool _editingEmail = false;
  AccountIdentificationOption _option = AccountIdentificationOption::accountID;
  bool _fulfilled = false;
  std::optional<QString> _codeId;
  LatestCheckGuard _checks;
};

// The confirmation server as the page uses it.
class ContactConfirmation {
 public:
  virtual ~ContactConfirmation() = default;
  virtual QCoro::Task<bool> requestConfirmationCode(QString contactInfo, SearchType type) = 0;
  virtual QCoro::Task<bool> confirmConfirmationCode(QString code, std::optional<QString> codeId,
                                                    SearchType type) = 0;
  virtual std::optional<QString> confirmationCodeId() const = 0;

  // A new ConfirmationService with an empty code ID, unless a test installed a factory.
  static std::unique_ptr<ContactConfirmation> create();
  static void setFactoryForTests(std::function<std::unique_ptr<ContactConfirmation>()> factory);
};

// The page's operations. The widget draws on rebuilt() and gives the page's closing.
class EditAccountPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit EditAccountPresenter(bool isNewAccount, QObject* parent = nullptr);
  ~EditAccountPresenter() override;

  bool hasAccount() const { return _state != nullptr; }
  AccountEditState& state() { return *_state; }
  const AccountEditState& state() const { return *_state; }
  ContactDataChange& contactData() { return _contactData; }
  bool busy() const { return _busy; }

  void setCloseHandler(std::function<void()> close) { _close = std::move(close); }

  // The edits of the form; each runs the change check and redraws.
  void nicknameEdited(const QString& text);
  void firstnameEdited(const QString& text);
  void lastnameEdited(const QString& text);
  void removePicture();
  void undoPicture();
  void picturePicked(QByteArray bytes);

  // The app bar's "Save": busy, redraw, save.
  QCoro::Task<> saveFromAppBar();
  QCoro::Task<bool> _saveAccount();
  // The back button: the discard dialog while there are unsaved changes, else closes.
  QCoro::Task<> back();

  void _editPhone();
  void _editEmail();
  QCoro::Task<> _editingPhone(QString dialCode, QString number);
  QCoro::Task<> _editingEmail(QString email);
  QCoro::Task<> _phoneEntered();
  QCoro::Task<> _emailEntered();
  QCoro::Task<bool> _resendTan(QString info, SearchType type);
  QCoro::Task<bool> _doTanCheck(QString code, SearchType type);
  // The two alerts of the deletion.
  QCoro::Task<> _performDeleteAccount();

  // Whether the device is online (the deletion entry's look).
  static bool online();
  // The redraw on a notification.
  void stateChanged();
  // The "Warning" alert's button after a failed code request: the edits are set up again.
  void closeForFailedRequest();

 protected:
  void prepare() override;

 private:
  static QCoro::Task<bool> validPhone(QString dialCode, QString number);
  void closePage();
  QCoro::Task<> _doubleCheckAccountDelete();

  std::unique_ptr<AccountEditState> _state;
  ContactDataChange _contactData;
  std::unique_ptr<ContactConfirmation> _confirmation;
  std::function<void()> _close;
  bool _busy = false;
};

}  // namespace mervo
