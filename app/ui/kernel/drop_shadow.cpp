#include "ui/kernel/drop_shadow.h"

#include <QCache>
#include <QPainter>
#include <QPixmap>

QT_BEGIN_NAMESPACE
// Qt's own blur, exported by the widgets library: the one its drop shadow uses.
Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality,
                                   bool alphaOnly, int transposed);
QT_END_NAMESPACE

namespace mervo {

namespace {
int g_made = 0;
int g_reused = 0;
int g_painted = 0;

// The shadow depends on the source's alpha alone (the blur reads alpha only, and the colour
// then replaces everything but alpha), so the key holds the parameters and the alpha bytes.
QByteArray shadowKey(const QImage& source, QPointF offset, qreal radius, QColor color) {
  QByteArray key;
  key.reserve(64 + source.width() * source.height());
  const auto append = [&key](const auto& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
  };
  append(source.width());
  append(source.height());
  append(source.devicePixelRatio());
  append(offset.x());
  append(offset.y());
  append(radius);
  append(color.rgba64());
  for (int y = 0; y < source.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x) key.append(char(qAlpha(line[x])));
  }
  return key;
}

// The steps of Qt's drop shadow filter, without the final drawing of the source.
QImage makeShadow(const QPixmap& source, QPointF offset, qreal radius, QColor color) {
  QImage moved(source.size(), QImage::Format_ARGB32_Premultiplied);
  moved.setDevicePixelRatio(source.devicePixelRatio());
  moved.fill(0);
  QPainter painter(&moved);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawPixmap(offset, source);
  painter.end();

  QImage shadow(moved.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.setDevicePixelRatio(source.devicePixelRatio());
  shadow.fill(0);
  QPainter blur(&shadow);
  qt_blurImage(&blur, moved, radius, false, true, 0);
  blur.end();

  painter.begin(&shadow);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(shadow.rect(), color);
  painter.end();
  return shadow;
}

// A few dozen avatars of a screen at their sizes, in both themes.
QCache<QByteArray, QImage>& shadows() {
  static QCache<QByteArray, QImage> cache(8 * 1024 * 1024);
  return cache;
}
// A source as drawn the first time, with its shadow: drawn again, the same two images at the
// same place give the same pixels. `at` is relative to the painter's translation.
struct DrawnSource {
  QPixmap source;
  QImage shadow;
  QPoint at;
};

// The avatars of a few screens at their sizes, in both themes.
QCache<QByteArray, DrawnSource>& drawnSources() {
  static QCache<QByteArray, DrawnSource> cache(8 * 1024 * 1024);
  return cache;
}

// Whether the painter only moves by whole pixels, and where to: the source's pixels do not
// depend on the place then.
bool isWholeTranslation(const QTransform& transform, QPoint* whole) {
  if (transform.type() > QTransform::TxTranslate) return false;
  *whole = QPoint(qRound(transform.dx()), qRound(transform.dy()));
  return whole->x() == transform.dx() && whole->y() == transform.dy();
}
}  // namespace

int CachedDropShadowEffect::shadowsMadeForTests() {
  return g_made;
}
int CachedDropShadowEffect::shadowsReusedForTests() {
  return g_reused;
}
int CachedDropShadowEffect::sourcesPaintedForTests() {
  return g_painted;
}

void CachedDropShadowEffect::draw(QPainter* painter) {
  if (blurRadius() <= 0 && offset().isNull()) {
    drawSource(painter);
    return;
  }
  QPoint origin;
  const bool keep = _lookKey && isWholeTranslation(painter->worldTransform(), &origin);
  QByteArray drawnKey;
  if (keep) {
    drawnKey = _lookKey();
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    const auto append = [&drawnKey](const auto& value) {
      drawnKey.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    append(bounds.width());
    append(bounds.height());
    append(painter->device()->devicePixelRatio());
    append(offset().x());
    append(offset().y());
    append(blurRadius());
    append(color().rgba64());
    if (const DrawnSource* drawn = drawnSources().object(drawnKey)) {
      const QTransform restore = painter->worldTransform();
      painter->setWorldTransform(QTransform());
      const QPointF at(origin + drawn->at);
      painter->drawImage(at, drawn->shadow);
      painter->drawPixmap(at, drawn->source, QRectF());
      painter->setWorldTransform(restore);
      return;
    }
  }
  // As the base class draws: the source in device coordinates, padded to the shadow's reach.
  QPoint at;
  const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
  ++g_painted;
  if (source.isNull()) return;
  const QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QByteArray key = shadowKey(image, offset(), blurRadius(), color());
  QImage made;
  const QImage* shadow = shadows().object(key);
  if (shadow) {
    ++g_reused;
  } else {
    ++g_made;
    made = makeShadow(source, offset(), blurRadius(), color());
    shadow = &made;
    const qsizetype bytes = made.sizeInBytes() + key.size();
    if (bytes <= shadows().maxCost()) shadows().insert(key, new QImage(made), bytes);
  }
  const QTransform restore = painter->worldTransform();
  painter->setWorldTransform(QTransform());
  painter->drawImage(QPointF(at), *shadow);
  painter->drawPixmap(QPointF(at), source, QRectF());
  painter->setWorldTransform(restore);
  if (keep) {
    const qsizetype bytes = shadow->sizeInBytes() +
                            qsizetype(source.width()) * source.height() * source.depth() / 8 +
                            drawnKey.size();
    if (bytes <= drawnSources().maxCost()) {
      drawnSources().insert(drawnKey, new DrawnSource{source, *shadow, at - origin}, bytes);
    }
  }
}

}  // namespace mervo
