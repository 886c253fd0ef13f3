// The page that asks for the application password before the stored accounts open.
#pragma once

#include "ui/home/check_application_password_presenter.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QBoxLayout;

namespace mervo {

class CircularProgress;
class EditableFieldWidget;

class CheckApplicationPasswordWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CheckApplicationPasswordWidget(QWidget* parent = nullptr,
                                          CheckApplicationPasswordPresenter* presenter = nullptr);

  CheckApplicationPasswordPresenter* presenter() const { return _presenter; }
  EditableFieldWidget* field() const { return _field; }
  QPushButton* loginButton() const { return _login; }
  QPushButton* resetButton() const { return _reset; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();

  CheckApplicationPasswordPresenter* _presenter;
  EditableFieldWidget* _field = nullptr;
  QWidget* _fieldHolder;
  QWidget* _area;
  CircularProgress* _progress;
  QWidget* _buttons;
  QBoxLayout* _buttonLayout;
  QPushButton* _login;
  QPushButton* _reset;
  QLabel* _wrong;
  bool _wasWrong = false;
};

// What the home page pushes: the check, popping its own page once the password is right.
std::function<QWidget*()> homePasswordScreenBuilder();

}  // namespace mervo
