/*
 * Measures and places with one routine, arrange(): heightForWidth() runs it without moving
 * anything, setGeometry() runs it for real, so both wrap alike at the same width. The layout owns
 * its items; takeAt() passes one to the caller and the destructor deletes the rest.
 */
#include "ui/trellan/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace mervo::trellan {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), _spacing(spacing), _lineSpacing(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  _items.append(item);
}

// Null past the end is how Qt's walks over a layout know where to stop.
QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

// The largest single item decides, not the sum, because each item can stand on a line of its own.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  int width = 0;
  for (const QLayoutItem* item : _items) width += item->sizeHint().width() + _spacing;
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), heightForWidth(std::max(width, 1)));
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : _items) {
    if (item->widget() && item->widget()->isHidden()) continue;
    QSize hint = item->sizeHint();
    hint.setWidth(std::min(hint.width(), std::max(area.width(), 1)));
    // The first item of a line never wraps, which would leave an empty line. QRect::right() is one
    // less than the true edge, hence the + 1: at width 100 and spacing 8, two items of 46 end at
    // 100 and share a line; two of 47 would end at 102 and wrap.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + _lineSpacing;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + _spacing;
    lineHeight = std::max(lineHeight, hint.height());
  }
  // `y` already contains the top margin, so only the bottom one is added.
  return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace mervo::trellan
