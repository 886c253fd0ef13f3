#include "ui/home/check_application_password_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/home/dynamic_app_bar.h"
#include "ui/home/home_presenter.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mervo {

CheckApplicationPasswordWidget::CheckApplicationPasswordWidget(
    QWidget* parent, CheckApplicationPasswordPresenter* presenter)
    : QWidget(parent),
      _presenter(presenter ? presenter : new CheckApplicationPasswordPresenter(this)) {
  if (presenter) presenter->setParent(this);
  setObjectName(QStringLiteral("checkApplicationPasswordWidget"));
  const auto s = l10n::S::current();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  QWidget* bar = themedPageAppBar(s->enterPasswordMessage(), QStringLiteral("appBarTitle"),
                                  ui_functions::getAppInfoMenu(this), this);
  page->addWidget(bar);
  page->addStretch();

  _fieldHolder = new QWidget(this);
  _fieldHolder->setFixedWidth(350);
  new QVBoxLayout(_fieldHolder);
  _fieldHolder->layout()->setContentsMargins(0, 0, 0, 0);
  page->addWidget(_fieldHolder, 0, Qt::AlignHCenter);

  _area = new QWidget(this);
  _area->setObjectName(QStringLiteral("passwordButtonArea"));
  _area->setFixedWidth(350);
  auto* area = new QVBoxLayout(_area);
  area->setContentsMargins(0, 12, 0, 0);
  _progress = new CircularProgress(36, 4, _area);
  area->addWidget(_progress, 0, Qt::AlignHCenter);
  _buttons = new QWidget(_area);
  _buttonLayout = new QBoxLayout(QBoxLayout::LeftToRight, _buttons);
  _buttonLayout->setContentsMargins(0, 0, 0, 0);
  QPointer<CheckApplicationPasswordPresenter> p(_presenter);
  _reset = ui_functions::elevatedButton(
      s->deleteDatabase(),
      [p] {
        if (p) runDetached(p->_deleteDatabase(), QStringLiteral("_deleteDatabase"));
      },
      ButtonType::destructiveButton);
  _reset->setObjectName(QStringLiteral("resetApplicationButton"));
  _login = ui_functions::elevatedButton(s->login(), [p] {
    if (p) p->login();
  });
  _login->setObjectName(QStringLiteral("loginButton"));
  area->addWidget(_buttons);
  page->addWidget(_area, 0, Qt::AlignHCenter);

  _wrong = new QLabel(s->wrongPasswordMessage(), this);
  _wrong->setObjectName(QStringLiteral("wrongPasswordText"));
  _wrong->setAlignment(Qt::AlignCenter);
  _wrong->setContentsMargins(0, 12, 0, 0);
  page->addWidget(_wrong, 0, Qt::AlignHCenter);
  page->addStretch();

  connect(_presenter, &Presenter::rebuilt, this, &CheckApplicationPasswordWidget::draw);
  _presenter->rebuild();
}

void CheckApplicationPasswordWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _presenter->redraw();
}

void CheckApplicationPasswordWidget::draw() {
  const CheckApplicationPasswordPresenter& p = *_presenter;
  if (p.showsField() && !_field) {
    EditableFieldOptions options;
    options.fieldType = EditableFieldType::password;
    options.initialText = QString();
    options.allowEmpty = true;
    options.maxLength = 128;
    options.hintText = l10n::S::current()->enterPasswordMessage();
    QFont font = this->font();
    setLogicalPixelSize(font, PlatformTheme::instance().themeOf(this).text.titleLarge());
    options.textStyle = font;
    options.textAlign = Qt::AlignCenter;
    options.autofocus = true;
    QPointer<CheckApplicationPasswordPresenter> presenter(_presenter);
    options.onChanged = [presenter](const QString& text) {
      if (presenter) presenter->setPassword(text);
    };
    options.onSubmitted = [presenter](const QString& text) {
      if (presenter) presenter->submit(text);
    };
    _field = new EditableFieldWidget(options, _fieldHolder);
    _field->setObjectName(QStringLiteral("passwordField"));
    _fieldHolder->layout()->addWidget(_field);
  }
  _fieldHolder->setVisible(p.showsField());
  // A wrong entry drops the typed text.
  if (p.wrongPassword() && !_wasWrong && _field) _field->lineEdit()->clear();
  _wasWrong = p.wrongPassword();

  _progress->setVisible(p.verifying());
  _buttons->setVisible(p.showsButtons());
  _login->setEnabled(p.loginEnabled());
  while (_buttonLayout->count() > 0) delete _buttonLayout->takeAt(0);
  if (p.twoColumns()) {
    _buttonLayout->setDirection(QBoxLayout::LeftToRight);
    _buttonLayout->addWidget(_reset, 1);
    _buttonLayout->addWidget(_login, 1);
    _reset->setFocusPolicy(Qt::NoFocus);
  } else {
    _buttonLayout->setDirection(QBoxLayout::TopToBottom);
    _buttonLayout->addWidget(_login, 0, Qt::AlignRight);
    _buttonLayout->addSpacing(48);
    _buttonLayout->addWidget(_reset, 0, Qt::AlignRight);
    _reset->setFocusPolicy(Qt::StrongFocus);
  }
  _wrong->setVisible(p.wrongPassword());
}

std::function<QWidget*()> homePasswordScreenBuilder() {
  return [] {
    auto* widget = new CheckApplicationPasswordWidget();
    QPointer<QWidget> guard(widget);
    widget->presenter()->setCloser([guard] {
      Navigator* navigator = Navigator::root();
      if (!navigator || !guard) return;
      if (navigator->routeNameOf(guard) == kCheckApplicationPasswordRoute &&
          navigator->currentRouteName() == kCheckApplicationPasswordRoute) {
        navigator->pop();
      }
    });
    return widget;
  };
}

}  // namespace mervo
