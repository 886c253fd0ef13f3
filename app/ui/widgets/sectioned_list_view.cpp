/*
 * Shows sectioned rows through a virtual list and keeps a copy of the current section's header
 * over its top edge. setRows replaces the rows and hands the list their count; the row builder
 * turns an index into a header or an item widget. Scrolling updates the copy at once, while new
 * rows and resizes queue one update for a later event loop pass. updatePinned finds the top row,
 * derives its section and creates, moves or drops the copy.
 */
#include "ui/widgets/sectioned_list_view.h"

#include "ui/widgets/virtual_list.h"

#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

// The copy may be the widget whose tap changed the rows: it goes after the event.
void dropPinnedCopy(QPointer<QWidget>& pinned) {
  // Already null when the widget was destroyed elsewhere, since QPointer clears itself.
  if (!pinned) return;
  pinned->hide();
  pinned->deleteLater();
  pinned = nullptr;
}

}  // namespace

SectionedListView::SectionedListView(HeaderBuilder header, ItemBuilder item, QWidget* parent)
    : QWidget(parent),
      _header(std::move(header)),
      _item(std::move(item)),
      _list(new VirtualListView(VirtualListDirection::topDown, this)) {
  setObjectName(QStringLiteral("sectionedListView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_list);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setRowBuilder([this](int index) -> QWidget* {
    if (index < 0 || index >= int(_rows.size())) return new QWidget;
    const SectionedListRow row = _rows[std::size_t(index)];
    if (row.item < 0) return _header(row.section);
    return _item(row.section, row.item, index);
  });
  connect(_list, &VirtualListView::offsetChanged, this, [this] { updatePinned(); });
  connect(_list, &VirtualListView::rowCreated, this, [this] { schedulePinnedUpdate(); });
}

void SectionedListView::setRows(std::vector<SectionedListRow> rows) {
  _rows = std::move(rows);
  // The pinned copy may show a chevron or a title that changed with the rows.
  dropPinnedCopy(_pinned);
  _pinnedSection = -1;
  // The rows are replaced and the old copy is dropped first, so an offset signal raised in here
  // already works on the new rows.
  _list->setRowCount(int(_rows.size()));
  updatePinned();
}

int SectionedListView::topRow() const {
  const int count = int(_rows.size());
  if (count == 0) return -1;
  // Positions grow with the index: the last row that starts at or above the top edge.
  const double offset = _list->offset();
  int low = 0;
  int high = count - 1;
  while (low < high) {
    // Rounds up: with low 3 and high 4 the middle is 4, so either branch narrows the range.
    // Rounded down it would be 3, and low = middle would loop forever.
    const int middle = (low + high + 1) / 2;
    if (_list->leadingPosition(middle) <= offset) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

int SectionedListView::headerRowOf(int section) const {
  for (int i = 0; i < int(_rows.size()); ++i) {
    if (_rows[std::size_t(i)].section == section && _rows[std::size_t(i)].item < 0) return i;
  }
  return -1;
}

void SectionedListView::schedulePinnedUpdate() {
  if (_updateQueued) return;
  _updateQueued = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the update, so that a row created during it can queue another pass.
    _updateQueued = false;
    updatePinned();
  });
}

void SectionedListView::updatePinned() {
  const int top = topRow();
  const double offset = _list->offset();
  const int section = top < 0 ? -1 : _rows[std::size_t(top)].section;
  const int header = section < 0 ? -1 : headerRowOf(section);
  // The section's own header still stands at the top edge: no copy needed.
  if (header < 0 || offset <= _list->leadingPosition(header)) {
    dropPinnedCopy(_pinned);
    _pinnedSection = -1;
    return;
  }
  if (!_pinned || _pinnedSection != section) {
    dropPinnedCopy(_pinned);
    _pinned = _header(section);
    _pinnedSection = section;
    if (!_pinned) return;
    _pinned->setParent(this);
    _pinned->setProperty("pinnedHeader", true);
  }
  const QRect viewport(_list->viewport()->mapTo(this, QPoint(0, 0)), _list->viewport()->size());
  const int height = std::max(_pinned->sizeHint().height(), _pinned->minimumSizeHint().height());
  int y = viewport.top();
  const int next = headerRowOf(section + 1);
  if (next >= 0) {
    // Example: a copy 48 high, with the next header 30 below the edge, moves up by 18, so the two
    // touch without overlapping. From 48 on the shift is 0.
    const double nextTop = _list->leadingPosition(next) - offset;
    y += std::min(0, int(nextTop) - height);
  }
  _pinned->setGeometry(viewport.left(), y, viewport.width(), height);
  _pinned->show();
  _pinned->raise();
}

void SectionedListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  schedulePinnedUpdate();
}

}  // namespace mervo
