// The module's sign-in form: its checks (only when signing in), the busy state and the failure
// text; a successful sign-in hands the token to `onSignedIn`.
#pragma once

#include "ui/kernel/frame_scheduler.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo::trellan {

class TrellanLoginPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit TrellanLoginPresenter(QObject* parent = nullptr);

  TextEditingController username;
  TextEditingController password;

  bool busy() const { return _busy; }
  const std::optional<QString>& errorText() const { return _errorText; }
  // The messages under the fields after the last check.
  const std::optional<QString>& usernameError() const { return _usernameError; }
  const std::optional<QString>& passwordError() const { return _passwordError; }

  // Closes the screen with the token.
  void setOnSignedIn(std::function<void(QString)> onSignedIn) {
    _onSignedIn = std::move(onSignedIn);
  }
  // Removes the keyboard focus before the request goes out.
  void setOnUnfocus(std::function<void()> onUnfocus) { _onUnfocus = std::move(onUnfocus); }

  bool validate();
  // The sign-in action (the button and Enter in the password field); nothing while busy.
  void _login();

 private:
  static QCoro::Task<> runLogin(QPointer<TrellanLoginPresenter> self, QString user, QString pass);

  bool _busy = false;
  std::optional<QString> _errorText;
  std::optional<QString> _usernameError;
  std::optional<QString> _passwordError;
  std::function<void(QString)> _onSignedIn;
  std::function<void()> _onUnfocus;
};

}  // namespace mervo::trellan
