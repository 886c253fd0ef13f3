/*
 * Builds a centred row of icon buttons and forwards each click to a callback from the options. The
 * image button is always present and goes through the current ProfilePicturePicker, which delivers
 * the bytes to a callback.
 */
#include "ui/shared/profile_image_edit_buttons.h"

#include "ui/shared/widget_ports.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace mervo {

ProfileImageEditButtonsWidget::ProfileImageEditButtonsWidget(ProfileImageEditButtonsOptions options,
                                                             QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("profileImageEditButtons"));
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // This stretch and its twin at the end keep the buttons centred, however many are shown.
  row->addStretch();
  if (_options.showDelete)
    row->addWidget(addButton(QStringLiteral("delete"), [this] {
      // The callback is tested on click, so a button may be shown without one and then does
      // nothing.
      if (_options.onDelete) _options.onDelete();
    }));
  if (_options.showUndo)
    row->addWidget(addButton(QStringLiteral("undo"), [this] {
      if (_options.onUndo) _options.onUndo();
    }));
  row->addWidget(addButton(QStringLiteral("image"), [this] { _chooseProfileImage(); }));
  row->addStretch();
}

QToolButton* ProfileImageEditButtonsWidget::addButton(const QString& icon,
                                                      std::function<void()> action) {
  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  auto* button = new QToolButton(this);
  // The icon name makes each button findable, such as "profileImage_undo".
  button->setObjectName(QStringLiteral("profileImage_") + icon);
  button->setAutoRaise(true);
  button->setIcon(
      PlatformIcons::qicon(icon, colors.isDark() ? colors.white() : colors.black(), 24));
  button->setIconSize(QSize(24, 24));
  button->setStyleSheet(QStringLiteral("padding-left: 4px; padding-right: 4px;"));
  // With this widget as context, Qt drops the connection when it is destroyed, which protects the
  // captured this.
  connect(button, &QToolButton::clicked, this, std::move(action));
  return button;
}

void ProfileImageEditButtonsWidget::_chooseProfileImage() {
  auto* picker = ProfilePicturePicker::current();
  if (!picker) return;
  // The picker may answer after this widget is gone; the guarded pointer lets the callback notice
  // that and drop the result.
  QPointer<ProfileImageEditButtonsWidget> self(this);
  picker->pickPfp(this, _options.pickerFlag, [self](std::optional<QByteArray> bytes) {
    // No bytes: the user cancelled.
    if (!self || !bytes || !self->_options.onImagePicked) return;
    self->_options.onImagePicked(*bytes);
  });
}

}  // namespace mervo
