/*
 * Lays page widgets side by side and slides them under the mouse, keeping in _pages just those
 * within one step of _current. A change of index or content goes through ensurePages, which drops
 * and builds pages and then has placePages position them from _current and _dragOffset. Drags and
 * the horizontal wheel both turn pages through setCurrentIndex, which clamps the index, so callers
 * may pass one step too far.
 */
#include "ui/media/paged_gallery.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

constexpr double kPageDragThreshold = 8;
// A drag over this share of the width turns the page.
constexpr double kTurnShare = 0.2;

// The page may be the one whose event is being handled, so its deletion waits for the event loop;
// hiding it takes it off the screen until then.
void dropPage(QWidget* page) {
  if (!page) return;
  page->hide();
  page->deleteLater();
}

}  // namespace

PagedGallery::PagedGallery(PageBuilder builder, QWidget* parent)
    : QWidget(parent), _builder(std::move(builder)) {
  setObjectName(QStringLiteral("pagedGallery"));
}

void PagedGallery::reset(int count, int current) {
  for (auto& [index, page] : _pages) {
    dropPage(page);
  }
  _pages.clear();
  _count = std::max(0, count);
  // An empty gallery has the index -1; otherwise reset(3, 7) makes the current index 2. No
  // currentChanged is emitted for a reset.
  _current = _count == 0 ? -1 : std::clamp(current, 0, _count - 1);
  _dragOffset = 0;
  ensurePages();
}

void PagedGallery::setCurrentIndex(int index) {
  if (_count == 0) return;
  index = std::clamp(index, 0, _count - 1);
  _dragOffset = 0;
  if (index == _current) {
    // A drag may have left the pages shifted; they go back into place without a signal.
    placePages();
    return;
  }
  _current = index;
  ensurePages();
  // Emitted last, so that a handler finds the pages around the new index already built and placed.
  Q_EMIT currentChanged(index);
}

void PagedGallery::rebuildPages() {
  for (auto it = _pages.begin(); it != _pages.end();) {
    const bool same =
        it->second && _key && it->second->property("galleryPageKey").toString() == _key(it->first);
    if (same) {
      ++it;
      continue;
    }
    dropPage(it->second);
    it = _pages.erase(it);
  }
  ensurePages();
}

QWidget* PagedGallery::page(int index) const {
  const auto found = _pages.find(index);
  return found == _pages.end() ? nullptr : found->second.data();
}

QList<int> PagedGallery::builtIndexes() const {
  QList<int> indexes;
  for (const auto& [index, page] : _pages) {
    if (page) indexes << index;
  }
  return indexes;
}

void PagedGallery::ensurePages() {
  // Only the current page and its neighbours exist.
  for (auto it = _pages.begin(); it != _pages.end();) {
    // A null entry is a page that was destroyed elsewhere; erasing it lets the loop below build it
    // again.
    if (std::abs(it->first - _current) > 1 || !it->second) {
      dropPage(it->second);
      it = _pages.erase(it);
    } else {
      ++it;
    }
  }
  if (_current >= 0) {
    for (int index = _current - 1; index <= _current + 1; ++index) {
      if (index < 0 || index >= _count || _pages.contains(index)) continue;
      // The key of what is built: taken first, since building may start what changes it.
      const QString key = _key ? _key(index) : QString();
      QWidget* built = _builder ? _builder(index) : nullptr;
      if (!built) continue;
      if (_key) built->setProperty("galleryPageKey", key);
      built->setParent(this);
      // setParent hides a widget, so it has to be shown after it.
      built->show();
      _pages[index] = built;
    }
  }
  placePages();
}

void PagedGallery::placePages() {
  for (auto& [index, page] : _pages) {
    if (!page) continue;
    // With a width of 800, page 3 stands at x = 700 while page 2 is current and dragged by -100.
    const int x = int(std::round((index - _current) * width() + _dragOffset));
    page->setGeometry(x, 0, width(), height());
  }
}

void PagedGallery::resizeEvent(QResizeEvent*) {
  placePages();
}

void PagedGallery::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if (std::abs(delta.x()) <= std::abs(delta.y())) {
    event->ignore();
    return;
  }
  _wheelAccumulated += delta.x();
  // Small touchpad steps add up to one page: 50, 50 and 50 reach 150, which goes back one page,
  // and the excess of 30 is dropped.
  if (std::abs(_wheelAccumulated) >= 120) {
    const int step = _wheelAccumulated > 0 ? -1 : 1;
    _wheelAccumulated = 0;
    setCurrentIndex(_current + step);
  }
  event->accept();
}

void PagedGallery::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  _pressed = true;
  _dragged = false;
  _pressPosition = event->position();
}

void PagedGallery::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressed) return;
  const double dx = event->position().x() - _pressPosition.x();
  // Once past the threshold the press stays a drag, so returning to the start does not turn it
  // into a tap.
  if (!_dragged && std::abs(dx) < kPageDragThreshold) return;
  _dragged = true;
  // No pulling past the first or the last page.
  _dragOffset = dx;
  if (_current <= 0) _dragOffset = std::min(0.0, _dragOffset);
  if (_current >= _count - 1) _dragOffset = std::max(0.0, _dragOffset);
  placePages();
}

void PagedGallery::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressed || event->button() != Qt::LeftButton) return;
  _pressed = false;
  if (!_dragged) {
    Q_EMIT tapped();
    return;
  }
  // Read before the offset is cleared, which the snap back through placePages needs. At a width of
  // 500, -100 turns to the next page and -99 snaps back.
  const double offset = _dragOffset;
  _dragOffset = 0;
  if (offset <= -width() * kTurnShare) {
    setCurrentIndex(_current + 1);
  } else if (offset >= width() * kTurnShare) {
    setCurrentIndex(_current - 1);
  } else {
    placePages();
  }
}

}  // namespace mervo
