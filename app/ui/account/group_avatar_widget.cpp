#include "ui/account/group_avatar_widget.h"

#include "functions/image_functions.h"
#include "generated/l10n/l10n.h"
#include "model/group.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/shared/profile_image_edit_buttons.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace mervo {
namespace {

constexpr int kGroupSpace = 12;
constexpr int kGroupNameGap = 5;

QImage groupPicture(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return {};
  return pictureFromData(*bytes);
}

double groupDiameter() {
  const double d = GroupAvatarWidget::kRoundDiameter;
  return DeviceState::isNotTabletOrDesktop() ? d * 0.75 : d;
}

}  // namespace

SimpleGroupAvatarWidget::SimpleGroupAvatarWidget(std::shared_ptr<Group> group, double size,
                                                 bool showShadow, QWidget* parent)
    : QWidget(parent), _group(std::move(group)), _size(size) {
  setObjectName(QStringLiteral("SimpleGroupAvatarWidget"));
  const int d = static_cast<int>(std::lround(size));
  setFixedSize(d, d);
  if (_group)
    avatar_painting::preparePictureAtSize(_group->image, this->size(), devicePixelRatioF());
  if (showShadow) {
    // The group icon without a picture is the same for every group at a size.
    avatar_painting::addAvatarShadow(this, [this] {
      const Look l = look();
      return avatar_painting::lookKey(l.fill, l.picture, {}, font(), l.border) +
             QByteArray::number(devicePixelRatioF());
    });
  }
}

QSize SimpleGroupAvatarWidget::sizeHint() const {
  const int d = static_cast<int>(std::lround(_size));
  return {d, d};
}

SimpleGroupAvatarWidget::Look SimpleGroupAvatarWidget::look() const {
  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(this);
  const QString name =
      _group && _group->name ? *_group->name : l10n::S::current()->anonymousGroup();
  return {colors.gradientForContactInitials(name),
          avatar_painting::pictureAtSize(_group ? _group->image : std::nullopt, size(),
                                         devicePixelRatioF()),
          colors.trustColorForTrustStatus(groupTrustState(_group.get()))};
}

void SimpleGroupAvatarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Look l = look();
  const QImage& picture = l.picture;
  const QRectF area(rect());
  avatar_painting::paintAvatarCached(painter, rect(), devicePixelRatioF(), true, l.fill, picture,
                                     {}, font(), l.border, 2);
  if (picture.isNull()) {
    const double iconSize = _size / 2;
    const QPixmap icon =
        PlatformIcons::pixmap(QStringLiteral("group"), Qt::white, iconSize, devicePixelRatioF());
    painter.drawPixmap(QPointF(area.center().x() - iconSize / 2, area.center().y() - iconSize / 2),
                       icon);
  }
}

GroupAvatarWidget::GroupAvatarWidget(std::shared_ptr<Group> group, std::optional<QString> name,
                                     bool editable,
                                     std::function<void(std::optional<QByteArray>)> onImageChanged,
                                     std::function<void(QString)> onNameChanged, QWidget* parent)
    : QWidget(parent),
      _state(std::move(group), std::move(name), std::move(onImageChanged),
             std::move(onNameChanged)),
      _editable(editable),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("GroupAvatarWidget"));
  _layout->setSpacing(0);
  _box = new AvatarPictureBox(
      groupDiameter(),
      [this](QPainter& painter, const QRectF& area, bool round) {
        paintPicture(painter, area, round);
      },
      this);
  connect(_box, &AvatarPictureBox::tapped, this, [this] {
    if (!_state.tapToggles()) return;
    _box->setRound(!_box->isRound(), enlargedPictureSize(this, _picture));
  });
  connect(_box, &AvatarPictureBox::roundChanged, this, [this] { redraw(); });
  _layout->addWidget(_box, 0, Qt::AlignHCenter);
  const TextTheme text = PlatformTheme::instance().themeOf(this).text;
  if (editable) {
    _buttonsHolder = new QWidget(this);
    auto* holder = new QVBoxLayout(_buttonsHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(_buttonsHolder);
    EditableFieldOptions options;
    options.fieldType = EditableFieldType::alphanumeric;
    options.initialText = _state.editedName().value_or(QString());
    options.maxLength = kNameMaxLength;
    options.hintText = l10n::S::current()->groupNamePlaceholder();
    options.textAlign = Qt::AlignHCenter;
    options.textStyle = avatar_painting::themeFont(this, text.titleLarge());
    options.capitalizeWords = false;
    options.autofocus = false;
    options.onChanged = [this](QString value) {
      _state.nameEdited(value);
      edited();
    };
    _field = new EditableFieldWidget(options);
    _field->setObjectName(QStringLiteral("groupNameField"));
    _layout->addWidget(new GroupedWidget({_field}));
  } else {
    _layout->addSpacing(kGroupNameGap);
    _nameLabel = new QLabel(this);
    _nameLabel->setObjectName(QStringLiteral("groupName"));
    _nameLabel->setAlignment(Qt::AlignHCenter);
    _layout->addWidget(_nameLabel);
  }
  _typeLabel = new QLabel(this);
  _typeLabel->setObjectName(QStringLiteral("groupType"));
  _typeLabel->setAlignment(Qt::AlignHCenter);
  _typeLabel->setFont(avatar_painting::themeFont(this, text.titleMedium()));
  _typeLabel->setContentsMargins(0, kGroupNameGap, 0, 0);
  _layout->addWidget(_typeLabel);
  redraw();
}

void GroupAvatarWidget::edited() {
  redraw();
}

void GroupAvatarWidget::redraw() {
  _state.refresh();
  const bool round = _box->isRound();
  _picture = groupPicture(_state.editedPicture());
  _box->setDiameter(groupDiameter());
  _layout->setContentsMargins(0, round ? kGroupSpace : 0, 0, kGroupSpace);
  if (_buttonsHolder) {
    if (_buttons) _buttons->deleteLater();
    ProfileImageEditButtonsOptions options;
    options.showDelete = _state.editedPicture().has_value();
    options.showUndo = _state.changed();
    options.onDelete = [this] {
      _state.removePicture();
      edited();
    };
    options.onUndo = [this] {
      _state.undo();
      edited();
    };
    options.onImagePicked = [this](QByteArray picture) {
      _state.picturePicked(std::move(picture));
      edited();
    };
    _buttons = new ProfileImageEditButtonsWidget(options, _buttonsHolder);
    _buttonsHolder->layout()->addWidget(_buttons);
  }
  if (_nameLabel) {
    const TextTheme text = PlatformTheme::instance().themeOf(this).text;
    _nameLabel->setFont(
        avatar_painting::themeFont(this, round ? text.headlineSmall() : text.headlineMedium()));
    _nameLabel->setText(_state.editedName().value_or(QString()));
  }
  const auto type = _state.typeLine();
  _typeLabel->setVisible(type.has_value());
  _typeLabel->setText(type.value_or(QString()));
  _box->update();
}

void GroupAvatarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _box->setDiameter(groupDiameter());
}

void GroupAvatarWidget::paintPicture(QPainter& painter, const QRectF& area, bool round) {
  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(this);
  const QColor border =
      round ? colors.trustColorForTrustStatus(_state.trustState()) : QColor(Qt::transparent);
  const QFont font = avatar_painting::themeFont(
      this, PlatformTheme::instance().themeOf(this).text.headlineMedium());
  avatar_painting::paintAvatar(painter, area, round,
                               colors.gradientForContactInitials(_state.fillName()), _picture,
                               _state.initials().trimmed(), font, border, 3);
}

}  // namespace mervo
