/*
 * Builds three pages that pass their data forward by value: the first collects a device name and
 * an archive path, the second adds a password, and the third starts the run with all three. What
 * must outlive a redraw sits in presenters, members or fields made once through keep(), because
 * draw() fills a fresh body column. The first and third pages read their presenter's state in
 * draw(); the second has no presenter and holds its password itself. Callbacks hold QPointers and
 * test them before use, since a click or a finished coroutine can come after its target is gone.
 */
#include "ui/setup/restore_from_backup_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger enterBackupPasswordLogger("EnterBackupPasswordWidget");

// The finish row: its own grey while the run is not done.
class FinishRow : public QWidget {
 public:
  // Text, colour and enabled state are fixed for the row's life; DoRestoreWidget::draw() makes a
  // new row to show a new status. The arrow and the hand cursor come with an enabled row, so a
  // waiting one does not look clickable.
  FinishRow(const QString& text, QColor background, bool enabled, std::function<void()> action)
      : _background(background), _enabled(enabled), _action(std::move(action)) {
    setObjectName(QStringLiteral("finishRestoreEntry"));
    setMinimumHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    // palette() gives a const reference, so a copy is changed and set back. The text is white in
    // both states because the row paints its own coloured background.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    // The stretch gives the text the spare width and keeps the arrow at the right edge.
    row->addWidget(label, 1);
    if (enabled) {
      row->addWidget(PlatformIcons::icon(QStringLiteral("navigate_forward"), QColor(Qt::white)));
      setCursor(Qt::PointingHandCursor);
    }
  }
  bool enabledEntry() const { return _enabled; }
  // A waiting row is still an enabled QWidget and goes on receiving clicks, so the row's own flag
  // has to stop them here. An empty action is passed over, because calling an empty std::function
  // throws.
  void tap() {
    if (_enabled && _action) _action();
  }

 protected:
  // Qt paints children after their parent, so the fill lies below the label and the arrow.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), _background);
  }
  // Clicks on the text arrive here too: a QLabel without links or selectable text leaves mouse
  // events to its parent.
  void mouseReleaseEvent(QMouseEvent*) override { tap(); }

 private:
  QColor _background;
  bool _enabled;
  std::function<void()> _action;
};

}  // namespace

// ---- step 1

RestoreFromBackupWidget::RestoreFromBackupWidget(QWidget* parent)
    : SetupPage(QStringLiteral("restoreFromBackupWidget"), parent),
      _presenter(new RestoreFromBackupPresenter(
          defaultRestoreDeviceName(DeviceState::deviceInfo()
                                       ? std::optional<QString>(DeviceState::deviceInfo()->name)
                                       : std::nullopt),
          this)) {
  QPointer<RestoreFromBackupPresenter> p(_presenter);
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::alphanumeric;
  // Field and presenter start with the same name, so a name the user never edits needs no change
  // signal to be right.
  options.initialText = _presenter->deviceName();
  options.maxLength = 32;
  // The name may be emptied; _deviceNameChanged() then stores the empty string as it is.
  options.allowEmpty = true;
  options.textAlign = Qt::AlignCenter;
  options.onChanged = [p](QString text) {
    if (p) p->_deviceNameChanged(text);
  };
  // Made once and placed again by each draw(), so that the text typed so far survives a rebuild.
  _deviceName = keep(new EditableFieldWidget(options));
  _deviceName->setObjectName(QStringLiteral("deviceNameField"));
  QPalette palette = _deviceName->lineEdit()->palette();
  palette.setColor(QPalette::Text,
                   PlatformTheme::instance().isDarkMode(this) ? Qt::white : Qt::black);
  _deviceName->lineEdit()->setPalette(palette);
  // Used just to learn whether the page still lives when the copy has ended. The next page takes
  // path and name by value and needs nothing from this one.
  QPointer<const QWidget> self(this);
  _presenter->setOnNext([self](QString backupFile, QString deviceName) {
    if (!self) return;
    setup_page::pushPage(kRouteEnterBackupPassword, [backupFile, deviceName] {
      return new EnterBackupPasswordWidget(backupFile, deviceName);
    });
  });
  // The whole page is drawn again, as both the card's caption and the state of the next entry
  // depend on the presenter.
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
}

// Makes a new button for each draw. The layout hands it to the holder, which centres it at its own
// size instead of stretching it over the card.
QWidget* RestoreFromBackupWidget::_restoreButton() {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("pickArchiveButton"));
  button->setToolTip(l10n::S::current()->tooltipBackupArchive());
  button->setAutoRaise(true);
  button->setIcon(PlatformIcons::qicon(QStringLiteral("backup"),
                                       button->palette().color(QPalette::ButtonText)));
  button->setIconSize(QSize(32, 32));
  QPointer<RestoreFromBackupPresenter> p(_presenter);
  // The button is the connection's context, so the connection ends with the button of that draw.
  // The click handler cannot wait for the coroutine, hence the detached run.
  connect(button, &QToolButton::clicked, button, [p] {
    if (p) runDetached(p->_pickFileBackup(), QStringLiteral("_pickFileBackup"));
  });
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->addWidget(button, 0, Qt::AlignCenter);
  return holder;
}

void RestoreFromBackupWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->backupChooseArchive(), 2);
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  column->addWidget(new GroupedWidget({_deviceName}, s->deviceName()));
  // Qt hides a widget when setParent() moves it, so the kept field is shown again once it is in
  // its new card.
  _deviceName->show();
  auto* archive = new GroupedWidget({_restoreButton()}, _presenter->archiveCaption());
  archive->setObjectName(QStringLiteral("archiveCard"));
  column->addWidget(archive);
  column->addStretch(1);
  QPointer<RestoreFromBackupPresenter> p(_presenter);
  // _nextDisabled starts as true, so the entry is off on a fresh page. It is also off during the
  // copy, which keeps a second click from starting another copy of the same archive.
  const bool enabled = !_presenter->nextDisabled() && !_presenter->copying();
  column->addWidget(new GroupedWidget({new ProceedEntry(
      s->next(),
      [p] {
        if (p) runDetached(p->_onNext(), QStringLiteral("_onNext"));
      },
      enabled, true)}));
  // The entry went straight into the card's list, so it is looked up by type to get its object
  // name and Qt's own enabled state.
  if (auto* next = findChild<ProceedEntry*>()) {
    next->setObjectName(QStringLiteral("nextEntry"));
    next->setEnabled(enabled);
  }
}

// ---- step 2

EnterBackupPasswordWidget::EnterBackupPasswordWidget(QString backupFile, QString newDeviceName,
                                                     QWidget* parent)
    : SetupPage(QStringLiteral("enterBackupPasswordWidget"), parent),
      _backupFile(std::move(backupFile)),
      _newDeviceName(std::move(newDeviceName)) {
  enterBackupPasswordLogger.info(QStringLiteral("initState: backupFile = ") + _backupFile);
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::password;
  options.initialText = QString();
  // An empty password is accepted and handed on like any other.
  options.allowEmpty = true;
  options.maxLength = 128;
  options.textAlign = Qt::AlignCenter;
  options.textStyle = ui_functions::tanCodeStyle(this, 1.25).font;
  options.autofocus = true;
  QPointer<EnterBackupPasswordWidget> self(this);
  options.onChanged = [self](QString text) {
    // The member follows the field on each edit, so _onNext() can read it without asking the
    // field. Nothing is redrawn, and typing is not disturbed.
    if (self) self->_password = text;
  };
  _field = keep(new EditableFieldWidget(options));
  _field->setObjectName(QStringLiteral("backupPasswordField"));
}

void EnterBackupPasswordWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->backupRestorePassword());
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  column->addWidget(setup_page::centredText(s->backupRestoreEnterPasswordMessage()));
  column->addWidget(new GroupedWidget({_field}, s->backupEnterPassword()));
  _field->show();
  column->addSpacing(48);
  QPointer<EnterBackupPasswordWidget> self(this);
  // The entry is enabled from the start, because this page does not check the password; it is
  // passed on to the run as typed.
  column->addWidget(setup_page::proceedCard(
      s->next(),
      [self] {
        if (self) self->_onNext();
      },
      true, QStringLiteral("nextEntry")));
  column->addStretch(1);
}

// The values go into locals first so that the builder captures copies and not `this`; it then
// stays valid whatever becomes of this page.
void EnterBackupPasswordWidget::_onNext() {
  const QString file = _backupFile;
  const QString name = _newDeviceName;
  const QString password = _password;
  setup_page::pushPage(kRouteDoRestore, [file, name, password] {
    return new DoRestoreWidget(file, name, password);
  });
}

// ---- the run

DoRestoreWidget::DoRestoreWidget(QString backupFile, QString newDeviceName, QString backupPassword,
                                 std::shared_ptr<RestoreOperations> operations, QWidget* parent)
    : JobRunPage(QStringLiteral("doRestoreWidget"), parent),
      _presenter(new DoRestorePresenter(std::move(backupFile), std::move(newDeviceName),
                                        std::move(backupPassword), std::move(operations), this)) {
  run(_presenter);
}

void DoRestoreWidget::draw() {
  const auto s = l10n::S::current();
  const JobRunStatus status = _presenter->workStatus();
  QPointer<DoRestoreWidget> self(this);
  setRunAppBar(status, s->backupDoRestore(), [self] {
    Navigator* navigator = Navigator::root();
    // Pops only while this page's route is the current one; otherwise a late click would close
    // whichever page lies on top.
    if (self && navigator && navigator->routeNameOf(self) == navigator->currentRouteName()) {
      navigator->pop();
    }
  });
  Head head{.messageName = QStringLiteral("restoreHeadMessage"),
            .avatarName = QStringLiteral("restoredAccountAvatar")};
  // There is no default branch, so a compiler that checks switches over enums can point here when
  // a status is added.
  switch (status) {
    case JobRunStatus::none:
      head.message = s->couplingAcceptedMessage();
      break;
    case JobRunStatus::working:
      head.message = s->backupRestoreProcessMessage();
      break;
    case JobRunStatus::failed:
      head.message = s->backupRestoreFailedMessage();
      break;
    case JobRunStatus::done:
      head.message = s->backupRestoreSuccessMessage();
      break;
  }
  // Just a finished run gives the accent colour, the arrow and a working click. The other three
  // statuses, failed included, get the grey row.
  const bool done = status == JobRunStatus::done;
  const QColor grey = setup_page::waitingRowGrey(this);
  QPointer<DoRestorePresenter> p(_presenter);
  auto* finish = new FinishRow(done ? s->letsEnjoyOrvano() : s->backupRestoreProcessMessage(),
                               done ? CustomColors::instance().accentColor() : grey, done, [p] {
                                 if (p) runDetached(p->finish(), QStringLiteral("finalize"));
                               });
  fillRunBody(head, _presenter->model(), {}, finish);
}

}  // namespace mervo
