// The change of the application password: the current one proved first, with a lock that grows
// after each wrong attempt, then the new one twice; every registered account's secrets are
// stored again under it.
#pragma once

#include "ui/kernel/frame_scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

// What the page asks of the secure storage and the account registry.
class DesktopPasswordStore {
 public:
  virtual ~DesktopPasswordStore() = default;
  virtual QCoro::Task<bool> verifyApplicationPassword(QString password) = 0;
  // The current account's local key and IV can be read.
  virtual QCoro::Task<bool> currentAccountCryptoReadable() = 0;
  // The new password for the storage and every registered account's entries, or nothing.
  virtual QCoro::Task<bool> changeApplicationPassword(QString newPassword) = 0;
  // Over SecureStorage and AccountManager.
  static std::shared_ptr<DesktopPasswordStore> secureStorage();
};

enum class PasswordChangeResult { changed, unchanged, notChanged };

class ChangeDesktopPasswordPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit ChangeDesktopPasswordPresenter(std::shared_ptr<DesktopPasswordStore> store = {},
                                          QObject* parent = nullptr);

  bool busy() const { return _busy; }
  bool locked() const { return _locked; }
  bool oldPasswordVerified() const { return _oldPasswordVerified; }
  int waitTime() const { return _waitTime; }
  const QString& oldPassword() const { return _oldPassword; }
  // Verify: absent while busy or locked.
  bool showsVerify() const { return !_busy && !_locked; }
  bool verifyEnabled() const { return !_oldPassword.isEmpty(); }
  bool setEnabled() const {
    return !_newPasswordCopy.isEmpty() && _newPassword == _newPasswordCopy;
  }
  bool showsMismatch() const { return _newPassword != _newPasswordCopy; }

  void oldPasswordEdited(const QString& text);
  // Enter in the current-password field: only where Verify would act.
  void oldPasswordSubmitted(const QString& text);
  void newPasswordEdited(const QString& text);
  void newPasswordCopyEdited(const QString& text);
  void newPasswordCopySubmitted(const QString& text);

  QCoro::Task<> _verifyOldPassword();
  // The result; the widget shows the dialog. None while the button would not act.
  QCoro::Task<std::optional<PasswordChangeResult>> _setNewPassword();

 private:
  std::shared_ptr<DesktopPasswordStore> _store;
  QString _oldPassword;
  QString _newPassword;
  QString _newPasswordCopy;
  bool _busy = false;
  bool _oldPasswordVerified = false;
  bool _locked = false;
  bool _changing = false;
  int _waitTime = 3;
};

}  // namespace mervo
