// The module's sign-in page: user name, password and "Anmelden"; it closes with the token.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mervo {
class CircularProgress;
}

namespace mervo::trellan {

class TrellanLoginPresenter;

inline const QString kExtendedSettingsRoute = QStringLiteral("ExtendedSettings");

class TrellanLoginScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanLoginScreen(QWidget* parent = nullptr);

  TrellanLoginPresenter* presenter() const { return _presenter; }
  QLineEdit* usernameField() const { return _username; }
  QLineEdit* passwordField() const { return _password; }
  QPushButton* loginButton() const { return _button; }
  QToolButton* backButton() const { return _back; }
  QToolButton* settingsButton() const { return _settings; }
  QLabel* errorLabel() const { return _error; }

  // Makes the extended settings page until the settings area installs its own.
  using PageBuilder = std::function<QWidget*()>;
  static void setExtendedSettingsBuilder(PageBuilder builder);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();
  void openSettings();
  void placeSpinner();

  TrellanLoginPresenter* _presenter;
  QToolButton* _back;
  QToolButton* _settings;
  QLineEdit* _username;
  QLineEdit* _password;
  QLabel* _usernameError;
  QLabel* _passwordError;
  QLabel* _error;
  QPushButton* _button;
  CircularProgress* _spinner;
};

// A page with a title bar (back arrow and title) over `body`, for the module's pages that have
// no screen of their own yet.
QWidget* trellanPlaceholderPage(const QString& title, const QString& objectName);

}  // namespace mervo::trellan
