// The application password of the setup wizard: two matching entries of at least six UTF-16
// code units, stored by the secure storage.
#pragma once

#include "ui/kernel/frame_scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mervo {

class SetApplicationPasswordPresenter : public Presenter {
  Q_OBJECT

 public:
  static constexpr int kMinimumLength = 6;
  using Store = std::function<QCoro::Task<bool>(QString)>;

  // Without a store, SecureStorage::setNewApplicationPassword.
  explicit SetApplicationPasswordPresenter(Store store = {}, QObject* parent = nullptr);

  void setOnPasswordSet(std::function<void()> onPasswordSet) {
    _onPasswordSet = std::move(onPasswordSet);
  }
  void passwordEdited(const QString& text);
  void passwordCopyEdited(const QString& text);
  bool buttonEnabled() const;
  bool busy() const { return _busy; }
  const QString& password() const { return _password; }
  QCoro::Task<> _setPassword();

 private:
  Store _store;
  std::function<void()> _onPasswordSet;
  QString _password;
  QString _passwordCopy;
  bool _busy = false;
};

}  // namespace mervo
