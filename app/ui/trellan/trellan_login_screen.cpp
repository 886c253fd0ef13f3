/*
 * Shows a sign-in form whose state lives in a presenter, while the widgets only mirror it. Typed
 * text and login requests go to the presenter; its rebuilt signal leads to draw(), which copies
 * text, busy state and error messages back. A successful sign-in pops the page from the root
 * navigator with the token as its result. The settings button pushes the extended settings route,
 * built by a registered route, an installed builder or a placeholder page, in that order. The
 * constructor has to create the widgets before the first draw(), which uses them unchecked.
 */
#include "ui/trellan/trellan_login_screen.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_login_presenter.h"
#include "ui/widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// One builder is shared by the whole process. As a function-local static it is constructed on
// first use, so it can be set before any screen exists.
TrellanLoginScreen::PageBuilder& extendedSettingsBuilder() {
  static TrellanLoginScreen::PageBuilder builder;
  return builder;
}

// The parent both owns the button and supplies the theme. Colours are read once here, so a later
// theme change does not reach an existing button. The 24px radius is half of the 48px side, which
// makes the ink a circle.
QToolButton* barButton(const QString& glyph, const QString& objectName, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  button->setIcon(outlinedQIcon(glyph, theme.appBarForeground, 24));
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(48, 48);
  // A round ink under the pointer, as the app bars' buttons have, not the toolkit's bevel.
  QColor hover = theme.appBarForeground;
  // HexArgb below writes the alpha in front of the colour digits, the order Qt style sheets read.
  // An alpha of 0.08 is about 20 of 255, so the string starts with #14.
  hover.setAlphaF(0.08);
  QColor pressed = theme.appBarForeground;
  pressed.setAlphaF(0.16);
  button->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                     "QToolButton:hover { background: %1; }"
                     "QToolButton:pressed { background: %2; }")
          .arg(hover.name(QColor::HexArgb), pressed.name(QColor::HexArgb)));
  return button;
}

// The app bar of the module's pages: back arrow, title, then the actions.
QWidget* titleBar(QWidget* page, const QString& title, QToolButton** back,
                  const QList<QWidget*>& actions) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(page);
  auto* bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(56);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 0, 4, 0);
  *back = barButton(QStringLiteral("arrow_back"), QStringLiteral("backButton"), bar);
  // The navigator is looked up at click time, so the bar can be built before a root navigator
  // exists; without one the click does nothing.
  QObject::connect(*back, &QToolButton::clicked, bar, [] {
    if (Navigator* navigator = Navigator::root()) navigator->maybePop();
  });
  row->addWidget(*back);
  auto* label =
      textLabel(title, theme.text.titleLarge(), QFont::Normal, theme.appBarForeground, bar);
  label->setObjectName(QStringLiteral("title"));
  // The stretch gives the title the spare width and so pushes the actions to the right edge.
  row->addWidget(label, 1);
  for (QWidget* action : actions) {
    // The actions arrive with another parent, such as the screen itself; from here on the bar owns
    // them.
    action->setParent(bar);
    row->addWidget(action);
  }
  return bar;
}

// Focus thickens the border from 1px to 2px and cuts the padding from 12px to 11px. Both add up to
// 13px, so the text does not jump when the field gains focus; change the two together.
QString fieldStyle(const MervoTheme& theme) {
  return QStringLiteral(
             "QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 12px; "
             "background: transparent; color: %2; }"
             "QLineEdit:focus { border: 2px solid %3; padding: 11px; }"
             "QLineEdit:disabled { color: %4; border-color: %4; }")
      .arg(theme.onSurfaceVariant.name(), theme.schemeOnSurface.name(), theme.schemePrimary.name(),
           theme.disabledButtonText().name(QColor::HexArgb));
}
}  // namespace

// Affects settings pages opened after the call, and only where no route is registered under that
// name. An empty builder brings the placeholder back.
void TrellanLoginScreen::setExtendedSettingsBuilder(PageBuilder builder) {
  extendedSettingsBuilder() = std::move(builder);
}

// The page is returned without a parent, so whoever receives it has to take ownership. titleBar()
// insists on handing out its back button, which is not needed here.
QWidget* trellanPlaceholderPage(const QString& title, const QString& objectName) {
  auto* page = new QWidget();
  page->setObjectName(objectName);
  page->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  QToolButton* back = nullptr;
  column->addWidget(titleBar(page, title, &back, {}));
  column->addStretch();
  return page;
}

TrellanLoginScreen::TrellanLoginScreen(QWidget* parent)
    : QWidget(parent), _presenter(new TrellanLoginPresenter(this)) {
  setObjectName(QStringLiteral("trellanLoginScreen"));
  setAutoFillBackground(true);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Created ahead of the bar because titleBar() takes its actions ready-made; it also fills in
  // _back.
  _settings = barButton(QStringLiteral("settings"), QStringLiteral("settingsButton"), this);
  connect(_settings, &QToolButton::clicked, this, [this] { openSettings(); });
  column->addWidget(titleBar(this, QStringLiteral("Trellan Anmeldung"), &_back, {_settings}));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The body grows with the viewport, so the stretches above and below centre the form; when the
  // viewport is too low, the form scrolls instead.
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* centre = new QVBoxLayout(body);
  centre->setContentsMargins(24, 24, 24, 24);
  centre->addStretch();
  auto* form = new QVBoxLayout();
  form->setSpacing(0);
  const QString style = fieldStyle(theme);
  // Adds label, edit and a hidden error line to the form, and returns the edit; the error label
  // comes back through the pointer. Object names derive from the edit's: "usernameField" gives
  // "usernameFieldLabel" and "usernameFieldError". A hidden error takes no room of its own in the
  // layout.
  const auto field = [&](const QString& labelText, const QString& name, QLabel** error) {
    auto* label =
        textLabel(labelText, theme.text.bodySmall(), QFont::Normal, theme.onSurfaceVariant, body);
    label->setObjectName(name + QStringLiteral("Label"));
    form->addWidget(label);
    form->addSpacing(4);
    auto* edit = new QLineEdit(body);
    edit->setObjectName(name);
    edit->setStyleSheet(style);
    edit->setFont(PlatformTheme::instance().fontOf(body, theme.text.bodyMedium + 2));
    edit->setAccessibleName(labelText);
    form->addWidget(edit);
    *error = textLabel(QString(), theme.text.bodySmall(), QFont::Normal, theme.errorColor, body);
    (*error)->setObjectName(name + QStringLiteral("Error"));
    (*error)->setContentsMargins(12, 4, 0, 0);
    (*error)->hide();
    form->addWidget(*error);
    form->addSpacing(16);
    return edit;
  };
  _username =
      field(QStringLiteral("Benutzername"), QStringLiteral("usernameField"), &_usernameError);
  _password = field(QStringLiteral("Passwort"), QStringLiteral("passwordField"), &_passwordError);
  _password->setEchoMode(QLineEdit::Password);
  _error = textLabel(QString(), theme.text.bodyMedium, QFont::Normal, theme.errorColor, body);
  _error->setObjectName(QStringLiteral("loginError"));
  _error->setAlignment(Qt::AlignCenter);
  _error->setWordWrap(true);
  _error->setContentsMargins(0, 0, 0, 12);
  _error->hide();
  form->addWidget(_error);
  _button = new QPushButton(QStringLiteral("Anmelden"), body);
  _button->setObjectName(QStringLiteral("loginButton"));
  _button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; }"));
  _button->setIcon(outlinedQIcon(QStringLiteral("login"), Qt::white, 18));
  _button->setIconSize(QSize(18, 18));
  _button->setMinimumHeight(44);
  form->addWidget(_button);
  centre->addLayout(form);
  centre->addStretch();
  scroll->setWidget(body);
  column->addWidget(scroll, 1);

  // A child of the button but in no layout, so placeSpinner() has to position it by hand.
  _spinner = new CircularProgress(18, 2, _button);
  _spinner->setColor(Qt::white);
  _spinner->hide();

  // The controllers hold the text; the fields only edit it.
  connect(_username, &QLineEdit::textEdited, this,
          [this](const QString& text) { _presenter->username.setText(text); });
  // textEdited fires for user input only, not for setText(), so draw() can write to the fields
  // without the text coming back here.
  connect(_password, &QLineEdit::textEdited, this,
          [this](const QString& text) { _presenter->password.setText(text); });
  connect(_username, &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });
  connect(_password, &QLineEdit::returnPressed, this, [this] { _presenter->_login(); });
  connect(_button, &QPushButton::clicked, this, [this] { _presenter->_login(); });
  // The callbacks are held by the presenter, so they check a guarded pointer instead of using a
  // bare this.
  QPointer<TrellanLoginScreen> self(this);
  _presenter->setOnUnfocus([self] {
    if (self && self->focusWidget()) self->focusWidget()->clearFocus();
  });
  // Pops only while this screen is the current page. With another page on top, such as the
  // settings, pop() would close that one and give it the token.
  _presenter->setOnSignedIn([self](QString token) {
    if (!self) return;
    Navigator* navigator = Navigator::root();
    if (navigator && navigator->currentWidget() == self.data()) navigator->pop(token);
  });
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  // No signal has announced the starting state, so it is drawn once by hand, after all widgets
  // exist.
  draw();
}

// A registered route wins over the builder. The pushes run detached because the click handler has
// no use for their result.
void TrellanLoginScreen::openSettings() {
  Navigator* navigator = Navigator::root();
  if (!navigator) return;
  if (navigator->hasRoute(kExtendedSettingsRoute)) {
    runDetached(navigator->pushNamed(kExtendedSettingsRoute), QStringLiteral("ExtendedSettings"));
    return;
  }
  // Copied into the page function, which can run after this method has returned; replacing the
  // shared builder later does not affect this push.
  const PageBuilder builder = extendedSettingsBuilder();
  runDetached(navigator->push(
                  kExtendedSettingsRoute,
                  [builder](const QVariant&) -> QWidget* {
                    if (builder) return builder();
                    return trellanPlaceholderPage(l10n::S::current()->extendedSettings(),
                                                  QStringLiteral("extendedSettings"));
                  },
                  RouteOptions{}),
              QStringLiteral("ExtendedSettings"));
}

// Works out where the button draws its icon, taking icon, a gap of 4 and label as one centred
// block. With a 300px button and a 70px label the block is 18 + 4 + 70 = 92 wide, so x is (300 -
// 92) / 2 = 104. A button narrower than its content would give a negative x, hence the floor at 0.
void TrellanLoginScreen::placeSpinner() {
  const QSize icon = _button->iconSize();
  const QFontMetrics metrics(_button->font());
  const int textWidth = metrics.horizontalAdvance(_button->text());
  const int contentWidth = icon.width() + 4 + textWidth;
  const int x = (_button->width() - contentWidth) / 2;
  _spinner->move(std::max(0, x), (_button->height() - _spinner->height()) / 2);
}

void TrellanLoginScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The spinner's position depends on the button's size, which changes with the page.
  placeSpinner();
}

void TrellanLoginScreen::draw() {
  const bool busy = _presenter->busy();
  // setText() moves the cursor to the end, so it is skipped when the texts agree. That is the
  // normal case while typing, as the edit has already reached the presenter.
  if (_username->text() != _presenter->username.text()) {
    _username->setText(_presenter->username.text());
  }
  if (_password->text() != _presenter->password.text()) {
    _password->setText(_presenter->password.text());
  }
  _username->setEnabled(!busy);
  _password->setEnabled(!busy);
  _button->setEnabled(!busy);
  // The spinner takes the icon's place; a clear icon keeps the label where it was.
  _button->setIcon(outlinedQIcon(QStringLiteral("login"),
                                 busy ? QColor(Qt::transparent) : QColor(Qt::white), 18));
  _spinner->setVisible(busy);
  placeSpinner();
  // The optional decides visibility, not the text: an empty message that is present still shows
  // its label.
  const auto showError = [](QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
  };
  showError(_usernameError, _presenter->usernameError());
  showError(_passwordError, _presenter->passwordError());
  showError(_error, _presenter->errorText());
}

}  // namespace mervo::trellan
