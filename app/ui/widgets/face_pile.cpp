/*
 * Lays out, animates and paints a centred row of overlapping faces. setFaces merges the wanted
 * list into _shown, where departing faces stay, marked as leaving, until their animation reaches 0
 * and drop removes them. Each entry has its own ClockAnimation, whose value scales the face when
 * it is painted. Layout and painting share fitting, so leaving faces take up room until they are
 * dropped. Ids must be unique within a list, because lookup, removal and placement go by id.
 */
#include "ui/widgets/face_pile.h"

#include "functions/name_functions.h"
#include "ui/kernel/clock_animation.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace mervo {

FacePile::FacePile(FacePileOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("facePile"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The first face counts in full and each further one adds its uncovered part: 3 faces of 48 with
// an overlap of 0.5 take 48 + 2 * 24 = 96.
int FacePile::pileWidth(int count, int faceSize, double overlap) {
  if (count <= 0) return 0;
  const double step = faceSize * (1.0 - overlap);
  return int(std::ceil(faceSize + (count - 1) * step));
}

// With faces of 48, an overlap of 0.5 and a maximum of 375, 14 faces take 360 and a 15th would
// need 384, so the result is at most 14. It is 0 when not even one face fits.
int FacePile::fittingCount(int count, int faceSize, double overlap, int maxWidth) {
  int fits = 0;
  while (fits < count && pileWidth(fits + 1, faceSize, overlap) <= maxWidth) ++fits;
  return fits;
}

// A widget narrower than one face is treated as one face wide, so a face is still drawn if
// maxWidth allows it.
int FacePile::fitting() const {
  return fittingCount(int(_shown.size()), _options.faceSize, _options.overlap,
                      std::min(_options.maxWidth, std::max(width(), _options.faceSize)));
}

void FacePile::setFaces(std::vector<Face> faces) {
  QStringList wanted;
  for (const Face& face : faces) wanted << face.id;
  for (Shown& shown : _shown) {
    if (!wanted.contains(shown.face.id) && !shown.leaving) {
      shown.leaving = true;
      // Starts from the current value, so a face that is still growing shrinks from where it is
      // without a jump.
      shown.scale->start(shown.scale->value(), 0.0);
    }
  }
  std::vector<Shown> next;
  // The new order: the wanted faces, each leaving one after its old predecessor.
  for (const Face& face : faces) {
    auto it = std::find_if(_shown.begin(), _shown.end(),
                           [&](const Shown& s) { return s.face.id == face.id; });
    if (it != _shown.end()) {
      // The copy shares the running animation with the old entry; the name and image are refreshed
      // from the new list.
      Shown kept = *it;
      kept.face = face;
      if (kept.leaving) {
        kept.leaving = false;
        kept.scale->start(kept.scale->value(), 1.0);
      }
      next.push_back(kept);
      continue;
    }
    Shown added;
    added.face = face;
    // The callback holds an id and not an index or reference, since entries move whenever the list
    // changes.
    QPointer<FacePile> self = this;
    const QString id = face.id;
    added.scale = new ClockAnimation(this, _options.animation, [self, id](double value) {
      if (!self) return;
      self->update();
      if (value <= 0.0) self->drop(id);
    });
    next.push_back(added);
    added.scale->start(0.0, 1.0);
  }
  for (std::size_t i = 0; i < _shown.size(); ++i) {
    // A face that came back is already in next, but its old entry still says leaving; the second
    // test keeps it from being added twice.
    if (!_shown[i].leaving || wanted.contains(_shown[i].face.id)) continue;
    // After the face that stood before it, when that one is still there.
    std::size_t at = 0;
    // Walks back to the nearest predecessor already in next. Going from A B C to C A, the leaving
    // B lands after A, giving C A B; with no predecessor left it goes to the front.
    for (std::size_t j = i; j-- > 0;) {
      auto found = std::find_if(next.begin(), next.end(),
                                [&](const Shown& s) { return s.face.id == _shown[j].face.id; });
      if (found != next.end()) {
        at = std::size_t(found - next.begin()) + 1;
        break;
      }
    }
    next.insert(next.begin() + std::ptrdiff_t(at), _shown[i]);
  }
  _shown = std::move(next);
  updateGeometry();
  update();
}

// The leaving test keeps a value of 0 from removing a face that is growing in or has been wanted
// again.
void FacePile::drop(const QString& id) {
  auto it = std::find_if(_shown.begin(), _shown.end(),
                         [&](const Shown& s) { return s.face.id == id && s.leaving; });
  if (it == _shown.end()) return;
  // drop runs inside this animation's own callback, so the object must outlive the call.
  it->scale->deleteLater();
  _shown.erase(it);
  updateGeometry();
  update();
}

QStringList FacePile::shownIds() const {
  QStringList ids;
  for (const Shown& shown : _shown) ids << shown.face.id;
  return ids;
}

QRect FacePile::faceRect(const QString& id) const {
  const int count = fitting();
  const int total = pileWidth(count, _options.faceSize, _options.overlap);
  // Centres the row: 3 faces taking 96 in a width of 200 start at 52, and the second stands at 76.
  const int left = std::max(0, (width() - total) / 2);
  const double step = _options.faceSize * (1.0 - _options.overlap);
  for (int i = 0; i < count; ++i) {
    if (_shown[std::size_t(i)].face.id != id) continue;
    return QRect(left + int(std::lround(i * step)), (height() - _options.faceSize) / 2,
                 _options.faceSize, _options.faceSize);
  }
  return {};
}

double FacePile::faceScale(const QString& id) const {
  for (const Shown& shown : _shown) {
    if (shown.face.id == id) return shown.scale->value();
  }
  return 0.0;
}

QSize FacePile::sizeHint() const {
  // Uses maxWidth and not the current width, so the hint does not shrink along with a squeezed
  // widget.
  const int count =
      fittingCount(int(_shown.size()), _options.faceSize, _options.overlap, _options.maxWidth);
  return QSize(std::max(pileWidth(count, _options.faceSize, _options.overlap), 1),
               _options.faceSize + 4);
}

void FacePile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const int count = fitting();
  // Painted in row order, so each face covers part of the one before it.
  for (int i = 0; i < count; ++i) {
    const Shown& shown = _shown[std::size_t(i)];
    const QRect full = faceRect(shown.face.id);
    const double scale = shown.scale->value();
    if (scale <= 0.0) continue;
    const QSizeF size(full.width() * scale, full.height() * scale);
    const QRectF rect(QPointF(full.center()) - QPointF(size.width() / 2, size.height() / 2), size);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.save();
    painter.setClipPath(circle);
    if (!shown.face.image.isNull()) {
      const QImage image =
          shown.face.image.scaled(rect.size().toSize().expandedTo(QSize(1, 1)),
                                  Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      // The scaled image covers the square and is drawn from its top left corner: 200 by 100
      // becomes 96 by 48 for a face of 48, and the right half is cut off.
      painter.drawImage(rect, image, QRectF(QPointF(0, 0), rect.size()));
    } else {
      painter.fillPath(circle, _options.initialsBackground);
      QFont font = this->font();
      font.setPixelSize(std::max(1, int(rect.height() * 0.4)));
      painter.setFont(font);
      painter.setPen(_options.initialsColor);
      painter.drawText(rect, Qt::AlignCenter, initialsFromName(shown.face.name));
    }
    // Lifts the circular clip before the ring is drawn, so its outer edge stays smooth.
    painter.restore();
    QPen ring(_options.borderColor);
    ring.setWidthF(2.0 * scale);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
  }
}

}  // namespace mervo
