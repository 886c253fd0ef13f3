/*
 * Draws the layers of a details header. `TrellanHeaderImage` decides once, in its constructor,
 * between a network picture and a painted gradient, and both its paint and resize handlers follow
 * from whether `_image` exists. `FilledBox` supplies the picture's substitute boxes,
 * `TrellanHeaderGradient` paints a dark shade from the top, and the back button pops the root
 * navigator.
 */
#include "ui/trellan/trellan_detail_header_widgets.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/widgets/navigator.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace mervo::trellan {

FilledBox::FilledBox(QColor color, std::optional<QString> glyph, QColor glyphColor,
                     double glyphSize, QWidget* parent)
    : QWidget(parent),
      _color(color),
      _glyph(std::move(glyph)),
      _glyphColor(glyphColor),
      _glyphSize(glyphSize) {
  // Reads the member, not the parameter, which has already been moved from. A box with a glyph can
  // thus be found by name, for example "box_image_not_supported".
  setObjectName(_glyph ? QStringLiteral("box_") + *_glyph : QStringLiteral("box"));
  // Lets clicks pass through to what lies beneath the box.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FilledBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _color);
  if (_glyph) paintOutlined(painter, QRectF(rect()), *_glyph, _glyphColor, _glyphSize);
}

TrellanHeaderImage::TrellanHeaderImage(const QString& imageUrl,
                                       std::optional<QString> effectIconName, QWidget* parent)
    : QWidget(parent), _effectIcon(std::move(effectIconName)) {
  setObjectName(QStringLiteral("trellanHeaderImage"));
  // A blank address leaves `_image` null, which is what makes `paintEvent` draw the gradient.
  if (imageUrl.trimmed().isEmpty()) return;
  _image = new NetworkImageView(
      imageUrl, NetworkImageView::Fit::cover,
      [](QWidget* parent) {
        // The theme is looked up when the builder runs, from the parent it is given, not when the
        // header is created.
        return new FilledBox(PlatformTheme::instance().themeOf(parent).surfaceContainerHighest,
                             std::nullopt, {}, 24, parent);
      },
      [](QWidget* parent) {
        const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
        return new FilledBox(theme.surfaceContainerHighest, QStringLiteral("image_not_supported"),
                             theme.onSurfaceVariant, 40, parent);
      },
      this);
}

void TrellanHeaderImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the picture, so its size has to follow the header here.
  if (_image) _image->setGeometry(rect());
}

void TrellanHeaderImage::paintEvent(QPaintEvent*) {
  if (_image) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient starts in the top left corner. For 400 by 200 the radius is 1.8 * 200 = 360: the
  // middle colour lies 180 away, and everything beyond 360, such as the opposite corner at about
  // 447, keeps the last colour.
  const double radius = 1.8 * std::min(width(), height());
  QRadialGradient gradient(QPointF(0, 0), radius);
  gradient.setColorAt(0, QColor::fromRgba(kGradientColors[0]));
  gradient.setColorAt(0.5, QColor::fromRgba(kGradientColors[1]));
  gradient.setColorAt(1, QColor::fromRgba(kGradientColors[2]));
  painter.fillRect(rect(), gradient);
  if (_effectIcon && !_effectIcon->isEmpty()) {
    paintOutlined(painter, QRectF(rect()), trellanEffectIcon(*_effectIcon), Qt::white, 42);
  }
}

TrellanHeaderGradient::TrellanHeaderGradient(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("trellanHeaderGradient"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TrellanHeaderGradient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  // Alpha 0x59 is 89 of 255, about 35 percent black. It fades to clear at 35 percent of the
  // height, so at 70 in a header 200 high, and the second clear stop keeps the rest free.
  gradient.setColorAt(0, QColor::fromRgba(0x59000000));
  gradient.setColorAt(0.35, QColor::fromRgba(0x00000000));
  gradient.setColorAt(1, QColor::fromRgba(0x00000000));
  painter.fillRect(rect(), gradient);
}

OvBlurIconButton* trellanBackPillButton(QWidget* parent) {
  auto* button = OvBlurIconButton::onImage(
      QStringLiteral("arrow_back"),
      [] {
        // Looked up at each tap, so the button stores no navigator; `canPop` keeps the last route
        // from being removed.
        Navigator* navigator = Navigator::root();
        if (navigator && navigator->canPop()) navigator->pop();
      },
      std::nullopt, parent);
  button->setObjectName(QStringLiteral("trellanBackPillButton"));
  return button;
}

}  // namespace mervo::trellan
