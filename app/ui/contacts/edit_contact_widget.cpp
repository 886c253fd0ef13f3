/*
 * Shows the contact editor, either as a page in a floating sheet or inside EditContactDialog,
 * which adds its own title row with dismiss and save. Input from the nickname field and the image
 * buttons goes into the ContactEdit first; build() then applies it to the working copy and redraws
 * the parts that show it. After each redraw the page emits drawn, which the dialog uses to keep
 * its title current. Closing happens once per widget, through the callback the page was given or
 * through its own route.
 */
#include "ui/contacts/edit_contact_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/contact.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/profile_image_edit_buttons.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger editContactLogger(QStringLiteral("EditContactWidget"));

constexpr int kNicknameMaxLength = 32;
constexpr double kFingerprintIconSize = 22;

QPushButton* flatTextButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setFlat(true);
  return button;
}

}  // namespace

EditContactWidget::EditContactWidget(std::shared_ptr<Contact> contact, bool markAsVerified,
                                     std::function<void()> close, QWidget* parent)
    : QWidget(parent), _edit(std::move(contact), markAsVerified), _close(std::move(close)) {
  setObjectName(QStringLiteral("EditContactWidget"));
  setAutoFillBackground(true);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  const auto s = l10n::S::current();
  const auto& working = _edit.working();
  // Without a contact the page stays bare. build() makes the same test, so it never touches the
  // buttons and fields that are not created in that case.
  if (!working) return;

  _save = flatTextButton(s->save(), QStringLiteral("editContactSave"));
  connect(_save, &QPushButton::clicked, this,
          [this] { runDetached(saveContact(), QStringLiteral("EditContactWidget._saveContact")); });
  // Leaving by this button goes through the question in closePressed() instead of closing the page
  // directly.
  QWidget* leading = ui_functions::backButton(this, true, [this] {
    runDetached(closePressed(), QStringLiteral("EditContactWidget.close"));
  });
  _appBar = new AccountAppBar(leading, _edit.title(), {_save});
  _layout->addWidget(_appBar);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  _bodyLayout = new QVBoxLayout(body);
  _bodyLayout->setContentsMargins(0, 12, 0, 12);
  _bodyLayout->setSpacing(12);
  scroll->setWidget(body);
  _layout->addWidget(scroll, 1);

  // Avatar and image buttons are drawn anew on every redraw (indexes 0 and 1).
  _bodyLayout->addWidget(new QWidget);
  // These two empty widgets give build() something to replace on its first run. Anything inserted
  // ahead of them would shift the indexes it relies on.
  _bodyLayout->addWidget(new QWidget);

  // The field is created once and kept across redraws, because build() runs on every change of the
  // text and a new field would lose focus and cursor while the user types.
  _nickname = new TextEditingController(_edit.nicknameText(), this);
  EditableFieldOptions field;
  field.controller = _nickname;
  field.fieldType = EditableFieldType::alphanumeric;
  field.capitalizeWords = true;
  field.textAlign = Qt::AlignCenter;
  field.maxLength = kNicknameMaxLength;
  // An emptied field is valid input: apply() then removes the local nickname and the title falls
  // back to the contact's own name.
  field.allowEmpty = true;
  field.hintText = s->nickname();
  field.onChanged = [this](QString text) { nicknameChanged(text); };
  auto* nicknameField = new EditableFieldWidget(field);
  nicknameField->setObjectName(QStringLiteral("editContactNickname"));
  _bodyLayout->addWidget(new GroupedWidget({nicknameField}));

  CustomListTileOptions idTile;
  idTile.leading = new ColorIcon(QStringLiteral("fingerprint"), QColor::fromRgba(0xFF17B796),
                                 kFingerprintIconSize);
  idTile.title = working->accountId();
  idTile.titleOverflow = Qt::ElideRight;
  auto* id = new CustomListTile(idTile);
  id->setObjectName(QStringLiteral("editContactAccountId"));
  _bodyLayout->addWidget(new GroupedWidget({id}, s->mervoID()));
  _bodyLayout->addStretch(1);
  // Comes last, since it needs the app bar, the save button and the first two body items.
  build();
}

// Redraws what depends on the edited values and does nothing once the page is closed. The nickname
// field is left alone, so code that changes the nickname itself must also set the field's text.
void EditContactWidget::build() {
  const auto& working = _edit.working();
  if (!working || _closed) return;
  BuildScope scope;
  ++_draws;
  // Must come before the title and the avatar, as both read the working copy and would otherwise
  // show the state before the last change.
  _edit.apply();
  _appBar->titleLabel()->setText(_edit.title());
  _save->setEnabled(!_saving);

  auto* avatar = new ContactAvatarWidget(working, ContactAvatarSize::large, false, true);
  avatar->setObjectName(QStringLiteral("editContactAvatar"));
  // replaceWidget() hands the old layout item to the caller and leaves the old widget alive, so
  // both have to be disposed of here.
  QLayoutItem* oldAvatar = _bodyLayout->replaceWidget(_bodyLayout->itemAt(0)->widget(), avatar);
  if (oldAvatar) {
    oldAvatar->widget()->deleteLater();
    delete oldAvatar;
  }
  _avatar = avatar;

  ProfileImageEditButtonsOptions buttons;
  buttons.showDelete = _edit.showsDeleteButton();
  buttons.showUndo = true;
  buttons.onDelete = [this] { deletePressed(); };
  buttons.onUndo = [this] { undoPressed(); };
  buttons.onImagePicked = [this](QByteArray bytes) { imagePicked(bytes); };
  auto* row = new ProfileImageEditButtonsWidget(buttons);
  row->setObjectName(QStringLiteral("editContactImageButtons"));
  QLayoutItem* oldButtons = _bodyLayout->replaceWidget(_bodyLayout->itemAt(1)->widget(), row);
  if (oldButtons) {
    // Deleted later because a click on delete or undo in this very row leads to this redraw, and
    // its handler is still running.
    oldButtons->widget()->deleteLater();
    delete oldButtons;
  }
  _buttons = row;
  Q_EMIT drawn();
}

void EditContactWidget::nicknameChanged(const QString& text) {
  _edit.setNicknameText(text);
  build();
}

void EditContactWidget::deletePressed() {
  _edit.removeLocalOverrides();
  // The field keeps its own text, so it has to be told the name that removing the overrides
  // brought back.
  if (_nickname) _nickname->setText(_edit.nicknameText());
  build();
}

void EditContactWidget::undoPressed() {
  _edit.undoImage();
  build();
}

// The bytes are stored unchecked; apply(), called from build(), decides whether they become a
// local picture.
void EditContactWidget::imagePicked(const QByteArray& bytes) {
  _edit.setImageBytes(bytes);
  build();
}

// Asks whether to save, discard or stay, and acts only after the answer. Save takes the same path
// as the save button, including the closing at its end.
QCoro::Task<> EditContactWidget::closePressed() {
  QPointer<EditContactWidget> self(this);
  const auto s = l10n::S::current();
  AlertOptions options;
  options.alternateButtonTitle = s->save();
  options.otherButtonTitle = s->discard();
  // Starts as cancel, so an alert that ends without reporting a button leaves the page open. The
  // variable lives in the coroutine frame, which keeps the callback's reference valid during the
  // wait.
  AlertDialogButton pressed = AlertDialogButton::defaultButton;
  auto asking = showAlertDialog(
      s->cancel(), s->discardChangesMessage(),
      [&pressed](AlertDialogButton button) { pressed = button; }, s->discardChangesTitle(),
      options);
  co_await std::move(asking);
  if (!self) co_return;
  if (pressed == AlertDialogButton::alternateButton) {
    auto saving = self->saveContact();
    co_await std::move(saving);
  } else if (pressed == AlertDialogButton::otherButton) {
    // Nothing was applied outside the working copy.
    self->close();
  }
}

// Stores the copy and closes the page. The flag _saving turns away a second call while the first
// still waits, and the redraw right after setting it disables the save button.
QCoro::Task<> EditContactWidget::saveContact() {
  if (_saving) co_return;
  QPointer<EditContactWidget> self(this);
  _saving = true;
  build();
  // Ends text entry before save() applies the values, so a change made by the field as it loses
  // focus is still included.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  const bool saved = co_await _edit.save();
  if (!self) co_return;
  // A refused save is logged, and the page closes in either case.
  if (!saved)
    editContactLogger.warning(QStringLiteral("Could not store ") + _edit.working()->guid());
  self->_saving = false;
  self->build();
  self->close();
}

// Only the first call has an effect; afterwards build() does nothing either. A page without a
// callback closes the route it is shown in.
void EditContactWidget::close() {
  if (_closed) return;
  _closed = true;
  if (_close) {
    _close();
  } else {
    closeRouteOf(this);
  }
}

EditContactDialog::EditContactDialog(std::shared_ptr<Contact> contact, QColor shade,
                                     bool dismissible, QWidget* parent)
    : QWidget(parent), _shade(shade), _dismissible(dismissible) {
  setObjectName(QStringLiteral("EditContactDialog"));
  const auto s = l10n::S::current();
  _panel = new QWidget(this);
  _panel->setObjectName(QStringLiteral("editContactDialogPanel"));
  _panel->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(_panel);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* titleRow = new QWidget;
  auto* row = new QHBoxLayout(titleRow);
  row->setContentsMargins(8, 4, 8, 4);
  auto* dismissButton = flatTextButton(s->dismiss(), QStringLiteral("editContactDialogDismiss"));
  connect(dismissButton, &QPushButton::clicked, this, [this] { dismiss(); });
  auto* saveButton = flatTextButton(s->save(), QStringLiteral("editContactDialogSave"));
  connect(saveButton, &QPushButton::clicked, this,
          [this] { runDetached(save(), QStringLiteral("EditContactDialog.save")); });
  QPointer<EditContactDialog> self(this);
  // The page closes the whole dialog through this callback. The QPointer covers the case that the
  // dialog is already gone when a save on the page finishes.
  _page = new EditContactWidget(contact, false, [self] {
    if (self) self->close();
  });
  // The page's first drawing happened in its constructor, before anything could be connected to
  // drawn, so the starting title is read directly.
  auto* title = new QLabel(_page->edit().title());
  title->setObjectName(QStringLiteral("editContactDialogTitle"));
  title->setAlignment(Qt::AlignCenter);
  // The title follows the nickname applied to the page's copy.
  connect(_page, &EditContactWidget::drawn, title,
          [this, title] { title->setText(_page->edit().title()); });
  row->addWidget(dismissButton);
  row->addWidget(title, 1);
  row->addWidget(saveButton);
  layout->addWidget(titleRow);
  layout->addWidget(_page, 1);
}

// Closes without a question; the edits are lost with the page's working copy.
void EditContactDialog::dismiss() {
  close();
}

// Stores the page's values directly instead of calling its saveContact(), so the dialog itself
// looks after the logging and the closing.
QCoro::Task<> EditContactDialog::save() {
  QPointer<EditContactDialog> self(this);
  const bool saved = co_await _page->edit().save();
  if (!self) co_return;
  if (!saved) editContactLogger.warning(QStringLiteral("EditContactDialog: could not store"));
  self->close();
}

// The dismiss and save buttons, the page's callback and a click outside the panel all end here,
// and the flag keeps the route from being closed twice.
void EditContactDialog::close() {
  if (_closed) return;
  _closed = true;
  closeRouteOf(this);
}

QCoro::Task<> EditContactDialog::show(std::shared_ptr<Contact> contact, QColor shade,
                                      bool dismissible) {
  Navigator* navigator = Navigator::root();
  // Without a root navigator nothing is shown and the call completes at once.
  if (!navigator) co_return;
  RouteOptions options;
  options.kind = RouteKind::dialog;
  RouteBuilder builder = [contact, shade, dismissible](const QVariant&) -> QWidget* {
    return new EditContactDialog(contact, shade, dismissible);
  };
  const QString name = QStringLiteral("EditContactDialog");
  auto showing = navigator->push(name, builder, options);
  co_await std::move(showing);
}

void EditContactDialog::resizeEvent(QResizeEvent*) {
  const int width = std::min(kMaxWidth, this->width());
  const int height = std::max(0, this->height() - kTopMargin);
  // The panel takes at least three quarters of the available height and at most all of it. With
  // 800 available, a size hint of 500 gives 600, 700 stays 700, and 900 is cut to 800.
  const int wanted = std::min(height, std::max(_panel->sizeHint().height(), height * 3 / 4));
  // Centred horizontally and flush with the bottom edge: a panel 600 wide in a dialog 1000 wide
  // starts at x 200.
  _panel->setGeometry((this->width() - width) / 2, this->height() - wanted, width, wanted);
  // The page inside fills its own background: the panel is clipped to the rounded frame.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, width, wanted), kCornerRadius, kCornerRadius);
  _panel->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void EditContactDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), _shade);
  // Half a pixel outside the panel on each side, so the line of width 1 falls just beyond the
  // panel's edge. The panel is a child painted over this widget and would cover a line drawn
  // inside its area.
  const QRectF frame = QRectF(_panel->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
  QPainterPath path;
  path.addRoundedRect(frame, kCornerRadius, kCornerRadius);
  painter.fillPath(path, PlatformTheme::instance().themeOf(this).schemeSurface);
  painter.setPen(QPen(PlatformTheme::instance().themeOf(this).dividerColor, 1));
  painter.drawPath(path);
}

// Only a press outside the panel closes the dialog, and only if it was made dismissible; like
// dismiss, it does not ask about unsaved changes.
void EditContactDialog::mousePressEvent(QMouseEvent* event) {
  if (_dismissible && !_panel->geometry().contains(event->position().toPoint())) close();
}

QCoro::Task<> showEditContactSheet(QWidget* context, std::shared_ptr<Contact> contact,
                                   bool markAsVerified) {
  DialogBuilder builder = [contact, markAsVerified](Navigator*) -> QWidget* {
    // No close callback is passed, so the page closes the sheet through its own route.
    return new EditContactWidget(contact, markAsVerified);
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, context,
                                                                   QColor(Qt::transparent));
  co_await std::move(sheet);
}

}  // namespace mervo
