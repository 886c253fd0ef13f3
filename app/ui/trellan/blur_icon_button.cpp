/*
 * Draws a round button whose face is a blurred copy of the window behind it. Show, move and resize
 * events queue a grab through scheduleRefresh(); owners may also call refreshBackdrop() directly.
 * The grab fills _backdrop, which paintEvent() draws under the tint and shownIconColor() averages
 * to choose the icon's colour.
 */
#include "ui/trellan/blur_icon_button.h"

#include "ui/kernel/blur.h"
#include "ui/trellan/trellan_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace mervo::trellan {

namespace {
// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by its
// share of perceived brightness, from 0 for black to 1 for white.
double luminanceOf(const QColor& color) {
  const auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}
}  // namespace

OvBlurIconButton::OvBlurIconButton(OvBlurIconButtonOptions options, QWidget* parent)
    : QAbstractButton(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("blurIconButton_") + _options.icon);
  const int side = static_cast<int>(std::lround(_options.size));
  setFixedSize(side, side);
  setCursor(Qt::PointingHandCursor);
  if (_options.tooltip && !_options.tooltip->trimmed().isEmpty()) {
    setToolTip(_options.tooltip->trimmed());
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_options.onPressed) _options.onPressed();
  });
}

OvBlurIconButton* OvBlurIconButton::onImage(const QString& icon, std::function<void()> onPressed,
                                            std::optional<QString> tooltip, QWidget* parent) {
  OvBlurIconButtonOptions options;
  options.icon = icon;
  options.onPressed = std::move(onPressed);
  options.tooltip = std::move(tooltip);
  options.backgroundColor = QColor::fromRgba(0x40000000);
  options.iconColor = Qt::white;
  options.iconColorOnLight = QColor::fromRgba(0xDE000000);
  options.borderColor = QColor::fromRgba(0x24FFFFFF);
  options.borderWidth = 1;
  options.blurSigma = 14;
  options.iconSize = 22;
  options.size = 40;
  return new OvBlurIconButton(std::move(options), parent);
}

void OvBlurIconButton::refreshBackdrop() {
  QWidget* top = window();
  // A hidden button keeps its old backdrop, as showEvent() queues a new grab; a button that is its
  // own window has nothing behind it to take.
  if (!top || top == this || _grabbing || !isVisible()) return;
  // The grab renders this button too: it paints nothing while the window is taken.
  _grabbing = true;
  _backdrop = blurredBackdrop(top, QRect(mapTo(top, QPoint()), size()), _options.blurSigma);
  _grabbing = false;
  update();
}

void OvBlurIconButton::scheduleRefresh() {
  if (_refreshPending) return;
  // Several events before control returns to the event loop share one grab.
  _refreshPending = true;
  QTimer::singleShot(0, this, [this] {
    _refreshPending = false;
    refreshBackdrop();
  });
}

void OvBlurIconButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  scheduleRefresh();
}

void OvBlurIconButton::moveEvent(QMoveEvent* event) {
  QAbstractButton::moveEvent(event);
  scheduleRefresh();
}

void OvBlurIconButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  scheduleRefresh();
}

void OvBlurIconButton::paintEvent(QPaintEvent*) {
  if (_grabbing) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  QPainterPath circle;
  circle.addEllipse(box);
  painter.save();
  painter.setClipPath(circle);
  if (!_backdrop.isNull()) painter.drawImage(box, _backdrop);
  painter.fillPath(circle, _options.backgroundColor);
  if (isDown()) painter.fillPath(circle, QColor(255, 255, 255, 40));
  painter.restore();
  if (_options.borderColor && _options.borderWidth > 0) {
    QPen pen(*_options.borderColor);
    pen.setWidthF(_options.borderWidth);
    painter.setPen(pen);
    // A pen is centred on its path, so the ring moves inwards by half its width (0.5 for a width
    // of 1) to stay inside the widget.
    const double inset = _options.borderWidth / 2;
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
  }
  paintOutlined(painter, box, _options.icon, shownIconColor(), _options.iconSize);
}

QColor OvBlurIconButton::shownIconColor() const {
  if (!_options.iconColorOnLight || _backdrop.isNull()) return _options.iconColor;
  // The mean of the backdrop under the tint, as the eye sees the button's face.
  const QImage small = _backdrop.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QColor mean = small.pixelColor(0, 0);
  const QColor tint = _options.backgroundColor;
  const double a = tint.alphaF();
  // Under the tint of onImage(), black at about 25 percent, a white backdrop gives a face of about
  // 0.75 and a luminance of about 0.52, hence the dark icon. A mid grey of 0.5 gives about 0.37
  // and 0.12, hence the light one.
  const auto mix = [a](double under, double over) { return under * (1 - a) + over * a; };
  const QColor face = QColor::fromRgbF(float(mix(mean.redF(), tint.redF())),
                                       float(mix(mean.greenF(), tint.greenF())),
                                       float(mix(mean.blueF(), tint.blueF())));
  // Above this the dark icon stands out more than the white one.
  return luminanceOf(face) > 0.18 ? *_options.iconColorOnLight : _options.iconColor;
}

}  // namespace mervo::trellan
