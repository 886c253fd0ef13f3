/*
 * Draws the change of the application password in two stages: first the current password with a
 * Verify button, then the new password typed twice. The constructor makes the widgets of both
 * stages once and wires their input to the presenter, which holds the texts and flags. When the
 * presenter signals a rebuild, the page is laid out again only if the verified flag has flipped;
 * otherwise the widgets in place are shown, hidden or enabled to match. Setting the password ends
 * in a dialog, and dismissing it closes the page.
 */
#include "ui/setup/change_desktop_password_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "state/application_state.h"
#include "ui/setup/set_application_password_widget.h"
#include "ui/shared/circular_progress.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger changePasswordPageLogger("ChangeApplicationPasswordWidget");
constexpr int kChangePasswordColumnWidth = 350;

// Pops only while the page's own route is the current one; without that comparison a late call
// would remove whatever page lies on top by then. A null page or a missing root navigator does
// nothing.
void closePage(const QWidget* page) {
  Navigator* navigator = Navigator::root();
  if (page && navigator && navigator->routeNameOf(page) == navigator->currentRouteName()) {
    navigator->pop();
  }
}
}  // namespace

// The presenter is a child of the page and goes away with it. The widgets are made here rather
// than in draw(), so the connections and object names are set up once.
ChangeDesktopPasswordWidget::ChangeDesktopPasswordWidget(
    std::shared_ptr<DesktopPasswordStore> store, QWidget* parent)
    : SetupPage(QStringLiteral("changeDesktopPasswordWidget"), parent),
      _presenter(new ChangeDesktopPasswordPresenter(std::move(store), this)) {
  changePasswordPageLogger.fine(QStringLiteral("initState: called (") +
                                QString::number(reinterpret_cast<quintptr>(_presenter), 16) +
                                QLatin1Char(')'));
  const auto s = l10n::S::current();
  // The callbacks below check these guarded pointers before each use, because a callback may run
  // after the page and its presenter are destroyed.
  QPointer<ChangeDesktopPasswordPresenter> p(_presenter);
  QPointer<ChangeDesktopPasswordWidget> self(this);
  _old = keep(setupPasswordField(
      s->currentPassword(),
      [p](QString text) {
        if (p) p->oldPasswordEdited(text);
      },
      [p](QString text) {
        if (p) p->oldPasswordSubmitted(text);
      }));
  _old->setObjectName(QStringLiteral("currentPasswordField"));
  // Typing and Enter do the same here: both only hand over the text. Enter cannot set the password
  // from this field; that is left to the copy field and the button.
  _new = keep(setupPasswordField(
      s->enterNewPassword(),
      [p](QString text) {
        if (p) p->newPasswordEdited(text);
      },
      [p](QString text) {
        if (p) p->newPasswordEdited(text);
      }));
  _new->setObjectName(QStringLiteral("newPasswordField"));
  _copy = keep(setupPasswordField(
      s->repeateNewPassword(),
      [p](QString text) {
        if (p) p->newPasswordCopyEdited(text);
      },
      [p, self](QString text) {
        if (!p || !self) return;
        // The submitted text goes in first, so setEnabled() judges what the field holds now. With
        // "abc1" above and "abc" here nothing starts; with "abc1" in both, Enter acts like the
        // button.
        p->newPasswordCopySubmitted(text);
        if (p->setEnabled()) runDetached(self->setNewPassword(), QStringLiteral("_setNewPassword"));
      }));
  _copy->setObjectName(QStringLiteral("newPasswordCopyField"));
  _verify = keep(ui_functions::elevatedButton(s->verify(), [p] {
    if (p) runDetached(p->_verifyOldPassword(), QStringLiteral("_verifyOldPassword"));
  }));
  _verify->setObjectName(QStringLiteral("verifyButton"));
  _set = keep(ui_functions::elevatedButton(s->setNewPassword(), [self] {
    if (self) runDetached(self->setNewPassword(), QStringLiteral("_setNewPassword"));
  }));
  _set->setObjectName(QStringLiteral("setPasswordButton"));
  _progress = keep(new CircularProgress(36, 4));
  _wrong = keep(setup_page::centredText(s->wrongPasswordMessage()));
  _wrong->setObjectName(QStringLiteral("wrongPasswordText"));
  _mismatch = keep(setup_page::centredText(s->passwordsDoNotMatchMessage()));
  _mismatch->setObjectName(QStringLiteral("passwordsDoNotMatchText"));
  connect(_presenter, &Presenter::rebuilt, this, [this] {
    // Compares the presenter's flag with the stage last laid out. A change such as busy or locked
    // within the same stage takes the refresh path and leaves the layout alone.
    if (_presenter->oldPasswordVerified() != _drawnVerified) {
      draw();
    } else {
      refresh();
    }
  });
}

void ChangeDesktopPasswordWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(ui_functions::backButton(this, false), s->devicePassword());
  QVBoxLayout* page = resetBody();
  auto* column = new QWidget;
  column->setFixedWidth(kChangePasswordColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // Recorded before the widgets are chosen, so the rebuilt handler knows which stage is on screen.
  // If it were left stale, each later rebuild would lay the page out again.
  _drawnVerified = _presenter->oldPasswordVerified();
  QList<QWidget*> shown;
  if (!_drawnVerified) {
    shown = {_old, _progress, _verify, _wrong};
  } else {
    shown = {_new, _copy, _set, _mismatch};
  }
  for (QWidget* widget : shown) {
    // The two buttons keep their own width at the right edge; an empty alignment lets the other
    // widgets fill the column.
    const bool button = widget == _verify || widget == _set;
    layout->addWidget(widget, 0, button ? Qt::AlignRight : Qt::Alignment());
    // Shows every widget of the stage, which is why refresh() has to come last: it hides again
    // what the state does not call for, such as the progress circle and the wrong-password text.
    widget->show();
  }
  page->addStretch(1);
  page->addWidget(column, 0, Qt::AlignHCenter);
  page->addStretch(1);
  refresh();
}

// Touches only the stage the presenter is in. While busy, the circle replaces Verify; while
// locked, the wrong-password text is shown and Verify is hidden. In the second stage two empty
// fields give no mismatch but a disabled button, while "ab" against an empty copy gives the
// mismatch text and a disabled button.
void ChangeDesktopPasswordWidget::refresh() {
  const ChangeDesktopPasswordPresenter& p = *_presenter;
  if (!p.oldPasswordVerified()) {
    _progress->setVisible(p.busy());
    _verify->setVisible(p.showsVerify());
    _verify->setEnabled(p.verifyEnabled());
    _wrong->setVisible(p.locked());
  } else {
    _set->setEnabled(p.setEnabled());
    _mismatch->setVisible(p.showsMismatch());
  }
}

QCoro::Task<> ChangeDesktopPasswordWidget::setNewPassword() {
  QPointer<ChangeDesktopPasswordWidget> self(this);
  auto setting = _presenter->_setNewPassword();
  const std::optional<PasswordChangeResult> result = co_await std::move(setting);
  // The page may have been destroyed during the wait, and an empty result means the presenter did
  // not act; neither case gets a dialog.
  if (!self || !result) co_return;
  const auto s = l10n::S::current();
  const PasswordChangeResult outcome = *result;
  // The outcomes unchanged and notChanged share one text here and differ only in what dismissing
  // does.
  const QString message = outcome == PasswordChangeResult::changed ? s->passwordChangedMessage()
                                                                   : s->passwordNotChangedMessage();
  std::function<void(AlertDialogButton)> onDismiss = [self, outcome](AlertDialogButton) {
    // Nothing changed when the new password was the old one.
    if (outcome != PasswordChangeResult::unchanged) {
      // Sent for both changed and notChanged, and it does not depend on the page still being
      // there.
      ApplicationState::instance().applicationStateChanged(QStringLiteral("ChangeDesktopPassword"));
    }
    // The guard is read after the state change, so a page destroyed by then is not touched.
    if (self) closePage(self);
  };
  auto showing = showAlertDialog(s->dismiss(), message, std::move(onDismiss), s->devicePassword());
  co_await std::move(showing);
}

}  // namespace mervo
