/*
 * Shows a scrolling column of rows of which just those near the viewport exist as widgets. A row's
 * height is an estimate until the row is built and measured; a sum tree turns heights into
 * positions and back. Changes to rows, size or offset end in relayout(), which builds missing
 * rows, corrects the offset so that the row at the leading edge stays put, drops rows out of reach
 * and places the rest. Rows further out can then be built ahead in short timer turns. Offsets
 * count from the leading edge, which is the bottom in a bottom-up list.
 */
#include "ui/widgets/virtual_list.h"

#include "functions/clock.h"
#include "ui/kernel/guarded_timer.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace mervo {

namespace {
// Paints again only when its thumb moves or changes by a pixel. Over a long list a wheel step
// moves the value by a sliver of a pixel, while a paint of the bar costs a good part of a frame.
class ThumbTrackingScrollBar final : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void sliderChange(SliderChange change) override {
    // Compares with the look last painted, not with the previous value, so steps too small to see
    // add up until the thumb has moved by a pixel.
    if (change == SliderOrientationChange || !_painted || look() != *_painted) {
      QScrollBar::sliderChange(change);
    }
  }
  void paintEvent(QPaintEvent* event) override {
    _painted = look();
    QScrollBar::paintEvent(event);
  }

 private:
  struct Look {
    QRect thumb;
    bool scrolls = false;
    friend bool operator==(const Look&, const Look&) = default;
  };
  Look look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        maximum() > minimum()};
  }
  std::optional<Look> _painted;
};
}  // namespace

// Builds a binary indexed tree in one pass: each node, once complete, is added to its parent.
// Heights 10, 20, 30, 40 become nodes 1 to 4 holding 10, 30, 30, 100.
void VirtualListView::HeightSums::reset(const std::vector<int>& heights) {
  const int n = int(heights.size());
  _tree.assign(size_t(n) + 1, 0);
  for (int i = 0; i < n; ++i) _tree[size_t(i) + 1] = heights[size_t(i)];
  for (int i = 1; i <= n; ++i) {
    const int parent = i + (i & -i);
    if (parent <= n) _tree[size_t(parent)] += _tree[size_t(i)];
  }
  // The largest power of two not above n, where the search in indexAt() starts; it stays 1 for an
  // empty list.
  _step = 1;
  while (_step * 2 <= n) _step *= 2;
}

// Updates just the nodes whose range covers the row: with four rows, index 0 touches nodes 1, 2
// and 4.
void VirtualListView::HeightSums::add(int index, int delta) {
  for (int i = index + 1; i < int(_tree.size()); i += i & -i) _tree[size_t(i)] += delta;
}

// The summed height of the first `count` rows, which is also where row `count` starts. For 3 rows
// of the heights 10, 20, 30, 40 it adds nodes 3 and 2: 30 + 30 = 60.
double VirtualListView::HeightSums::prefix(int count) const {
  qint64 sum = 0;
  for (int i = std::min(count, size()); i > 0; i -= i & -i) sum += _tree[size_t(i)];
  return double(sum);
}

// Walks down the tree in halving steps. With heights 10, 20, 30, 40 and position 35, step 4 is too
// far (100), step 2 fits (30, leaving 5) and step 1 does not (30), so the result is row 2. Rows of
// no height at the position are passed over, and a position at or past the end gives size(), which
// is not a valid row.
int VirtualListView::HeightSums::indexAt(double position) const {
  // The largest count whose prefix is <= position; that count is the index of the row there.
  int count = 0;
  qint64 remaining = qint64(std::floor(position));
  for (int step = _step; step > 0; step /= 2) {
    const int next = count + step;
    if (next <= size() && _tree[size_t(next)] <= remaining) {
      count = next;
      remaining -= _tree[size_t(next)];
    }
  }
  return count;
}

VirtualListView::VirtualListView(VirtualListDirection direction, QWidget* parent)
    : QAbstractScrollArea(parent), _direction(direction) {
  setObjectName(QStringLiteral("virtualList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new ThumbTrackingScrollBar(Qt::Vertical));
  verticalScrollBar()->setSingleStep(24);
}

VirtualListView::~VirtualListView() = default;

void VirtualListView::setRowBuilder(RowBuilder builder) {
  _builder = std::move(builder);
  // Rows made by the former builder are discarded together with their measured heights.
  setRowCount(rowCount());
}

void VirtualListView::setBuildAhead(int pixels) {
  _ahead = std::max(0, pixels);
  relayout();
}

// Rebuilds the sums from scratch, needed when rows have changed their index; a single new height
// goes through setMeasured() instead.
void VirtualListView::resetSums() {
  std::vector<int> effective(_heights.size());
  for (size_t i = 0; i < _heights.size(); ++i) effective[i] = heightOf(int(i));
  _sums.reset(effective);
}

int VirtualListView::heightOf(int index) const {
  const int h = _heights[size_t(index)];
  // A negative entry marks a row not measured yet.
  return h < 0 ? _estimate : h;
}

// Prefers the height for the current width, then the size hint, kept within the row's own minimum
// and maximum. A bare widget without a layout has a hint of -1 and so measures 0.
int VirtualListView::measure(QWidget* row) const {
  const int width = viewport()->width();
  int h = -1;
  if (row->hasHeightForWidth()) h = row->heightForWidth(width);
  if (h < 0) h = row->sizeHint().height();
  return std::clamp(h, std::max(0, row->minimumHeight()), std::max(0, row->maximumHeight()));
}

// The tree gets the difference to the height it holds now, which may be the estimate: with an
// estimate of 50, a first measurement of 72 adds 22.
void VirtualListView::setMeasured(int index, int height) {
  const int before = heightOf(index);
  _heights[size_t(index)] = height;
  if (height != before) _sums.add(index, height - before);
}

double VirtualListView::totalHeight() const {
  return _sums.prefix(rowCount());
}

double VirtualListView::maxOffset() const {
  return std::max(0.0, totalHeight() - viewport()->height());
}

double VirtualListView::leadingPosition(int index) const {
  return _sums.prefix(std::clamp(index, 0, rowCount()));
}

void VirtualListView::clearRows() {
  dropPending();
  for (QWidget* row : std::as_const(_rows)) {
    // The widget lives on until the event loop deletes it, so it is unhooked and hidden at once.
    row->removeEventFilter(this);
    row->hide();
    row->deleteLater();
  }
  _rows.clear();
}

// Forgets all measured heights, even when the count stays the same. The offset is kept and
// relayout() limits it to the new content.
void VirtualListView::setRowCount(int count) {
  clearRows();
  _heights.assign(size_t(std::max(0, count)), -1);
  _sums.reset(std::vector<int>(_heights.size(), _estimate));
  relayout();
}

// Moves the widgets from `first` on to their new indexes. A second hash is filled because changing
// keys in place could overwrite a row not moved yet. For a negative delta, the widgets of the
// removed rows have to be taken out beforehand.
void VirtualListView::shiftRows(int first, int delta) {
  QHash<int, QWidget*> shifted;
  for (auto it = _rows.cbegin(); it != _rows.cend(); ++it)
    shifted.insert(it.key() >= first ? it.key() + delta : it.key(), it.value());
  _rows = std::move(shifted);
}

void VirtualListView::insertRows(int first, int count) {
  if (count <= 0) return;
  // The row being built ahead is known by its old index, which may now mean another row.
  dropPending();
  first = std::clamp(first, 0, rowCount());
  // The anchor is the row at the leading edge, noted with the distance scrolled into it before any
  // height changes.
  const int anchor = _sums.indexAt(_offset);
  const double intoAnchor = _offset - leadingPosition(anchor);
  _heights.insert(_heights.begin() + first, size_t(count), -1);
  resetSums();
  shiftRows(first, count);
  // With rows and estimate of 50, offset 130 is 30 into row 2. Three rows inserted at the top make
  // that row 5, so the offset becomes 250 + 30 = 280. At offset 0 nothing is corrected, so rows
  // inserted at the start come into view.
  if (_offset > 0 && first <= anchor) _offset = leadingPosition(anchor + count) + intoAnchor;
  relayout();
}

void VirtualListView::removeRows(int first, int count) {
  dropPending();
  first = std::clamp(first, 0, rowCount());
  count = std::min(count, rowCount() - first);
  if (count <= 0) return;
  const int anchor = _sums.indexAt(_offset);
  const double intoAnchor = _offset - leadingPosition(anchor);
  for (int i = first; i < first + count; ++i) {
    if (QWidget* row = _rows.take(i)) {
      row->removeEventFilter(this);
      row->hide();
      row->deleteLater();
    }
  }
  _heights.erase(_heights.begin() + first, _heights.begin() + first + count);
  resetSums();
  shiftRows(first + count, -count);
  // When the anchor itself is removed, the offset stays as it is and relayout() limits it to what
  // is left.
  if (_offset > 0 && anchor >= first + count)
    _offset = leadingPosition(anchor - count) + intoAnchor;
  relayout();
}

void VirtualListView::rowChanged(int index) {
  if (index < 0 || index >= rowCount()) return;
  dropPending();
  // The height known so far stays in use until the row is built and measured again, so the rows
  // after it do not jump in between.
  if (QWidget* row = _rows.take(index)) {
    row->removeEventFilter(this);
    row->hide();
    row->deleteLater();
  }
  relayout();
}

// Keeps the rows before `first` with their widgets and heights, and makes everything after them
// new, up to a total of `count` rows.
void VirtualListView::replaceRowsFrom(int first, int count) {
  dropPending();
  count = std::max(0, count);
  first = std::clamp(first, 0, std::min(count, rowCount()));
  for (auto it = _rows.begin(); it != _rows.end();) {
    if (it.key() < first) {
      ++it;
      continue;
    }
    it.value()->removeEventFilter(this);
    it.value()->hide();
    it.value()->deleteLater();
    it = _rows.erase(it);
  }
  // Cut first, then grown: a single resize would leave old heights on the replaced rows. Going
  // from 10 rows to 12 with `first` 4 keeps 0 to 3 and marks 4 to 11 unmeasured.
  _heights.resize(size_t(first));
  _heights.resize(size_t(count), -1);
  resetSums();
  relayout();
}

std::vector<int> VirtualListView::createdRows() const {
  std::vector<int> indexes(_rows.keyBegin(), _rows.keyEnd());
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

// Ends a running animation without calling its done callback.
void VirtualListView::jumpTo(double offset) {
  stopAnimation();
  setOffsetInternal(offset);
}

void VirtualListView::setOffsetInternal(double offset, bool fromScrollBar) {
  const double clamped = std::clamp(offset, 0.0, maxOffset());
  if (clamped == _offset) {
    if (!fromScrollBar) syncScrollBar();
    return;
  }
  // Remembered for nextAheadRow(), which starts on the side being scrolled towards.
  _scrollSign = clamped > _offset ? 1 : -1;
  _offset = clamped;
  relayout();
}

void VirtualListView::syncScrollBar() {
  // Setting range and value leads back into scrollContentsBy(), which without the flag would stop
  // a running animation and replace the offset with the bar's rounded value.
  _syncingScrollBar = true;
  QScrollBar* bar = verticalScrollBar();
  const int max = int(std::lround(maxOffset()));
  bar->setRange(0, max);
  bar->setPageStep(std::max(1, viewport()->height()));
  const int value = int(std::lround(_offset));
  // The bar counts from the top. In a bottom-up list with a maximum of 1000, offset 200 puts it at
  // 800.
  bar->setValue(_direction == VirtualListDirection::bottomUp ? max - value : value);
  _syncingScrollBar = false;
}

// Reached here when the bar was moved by something other than syncScrollBar(), such as the user,
// whose scrolling ends an animation.
void VirtualListView::scrollContentsBy(int, int) {
  if (_syncingScrollBar) return;
  const QScrollBar* bar = verticalScrollBar();
  const int value = bar->value();
  stopAnimation();
  setOffsetInternal(_direction == VirtualListDirection::bottomUp ? bar->maximum() - value : value,
                    true);
}

void VirtualListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int width = viewport()->width();
  if (width != _lastWidth) {
    // Heights depend on the width: the rows there are measured again, the others estimated.
    _lastWidth = width;
    dropPending();
    // Taken while the sums still match the old width; the offset is then rebuilt from the same row
    // at its new position.
    const int anchor = _sums.indexAt(_offset);
    const double intoAnchor = _offset - leadingPosition(anchor);
    std::fill(_heights.begin(), _heights.end(), -1);
    for (auto it = _rows.cbegin(); it != _rows.cend(); ++it)
      _heights[size_t(it.key())] = measure(it.value());
    resetSums();
    if (_offset > 0) _offset = leadingPosition(anchor) + intoAnchor;
  }
  relayout();
}

bool VirtualListView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && !_inLayout) {
    auto* row = qobject_cast<QWidget*>(watched);
    for (auto it = _rows.cbegin(); row && it != _rows.cend(); ++it) {
      if (it.value() != row) continue;
      // A layout request often leaves the height as it was, and then costs no more than this
      // measurement. The event itself is passed on.
      if (measure(row) != heightOf(it.key())) scheduleRelayout();
      break;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

// Several requests before the next turn of the event loop share one pass, which measures every
// existing row.
void VirtualListView::scheduleRelayout() {
  if (_relayoutQueued) return;
  _relayoutQueued = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared first, so that a request arriving during the pass queues another one.
    _relayoutQueued = false;
    for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
      const int h = measure(it.value());
      if (h != heightOf(it.key())) {
        const int anchor = _sums.indexAt(_offset);
        const double intoAnchor = _offset - leadingPosition(anchor);
        setMeasured(it.key(), h);
        // If a row before the anchor grows by 20, the offset grows by 20 too and the rows on
        // screen do not move.
        if (_offset > 0) _offset = leadingPosition(anchor) + intoAnchor;
      }
    }
    relayout();
  });
}

// Makes the row's widget, or takes over the one prepared ahead, then measures it. Returns true
// when its height differs from the one in the sums, meaning that later rows have moved and the
// caller has to correct the offset. Callers set _inLayout around it, so a relayout requested by a
// rowCreated handler returns at once.
bool VirtualListView::buildRow(int index) {
  QWidget* row = takePending(index);
  if (!row) {
    row = _builder(index);
    if (!row) row = new QWidget();
    ++_built;
    row->setParent(viewport());
  }
  row->installEventFilter(this);
  _rows.insert(index, row);
  const int h = measure(row);
  const bool changed = h != heightOf(index);
  if (changed) {
    setMeasured(index, h);
  } else {
    // The height matches the estimate, so the sums stay untouched, but the row now counts as
    // measured.
    _heights[size_t(index)] = h;
  }
  Q_EMIT rowCreated(index, row);
  return changed;
}

void VirtualListView::relayout() {
  if (_inLayout) return;
  _inLayout = true;
  const int width = viewport()->width();
  const int height = viewport()->height();
  const int n = rowCount();
  if (!_builder || width <= 0 || height <= 0 || n == 0) {
    // A viewport without an area keeps its rows, as they are likely to be needed again at the next
    // size.
    if (n == 0 || !_builder) clearRows();
    _offset = std::clamp(_offset, 0.0, maxOffset());
    _shownFirst = _keptFirst = 0;
    // Empty ranges, so nextAheadRow() finds nothing to build.
    _shownLast = _keptLast = -1;
    _inLayout = false;
    syncScrollBar();
    reportOffset();
    return;
  }
  int first = 0;
  int last = -1;
  // Measuring rows can move the ones after them; a few passes settle it.
  for (int pass = 0; pass < 4; ++pass) {
    // At the very end of the content indexAt() returns n, hence the limit to the last row.
    const int anchor = std::min(_sums.indexAt(_offset), n - 1);
    const double intoAnchor = _offset - leadingPosition(anchor);
    bool changed = false;
    first = std::min(_sums.indexAt(std::max(0.0, _offset - _overscan)), n - 1);
    // Rows measured at no height sit where the next one starts: they are kept too, or a row that
    // is empty for a moment (its new content not shown yet) would be dropped and never measured
    // again.
    while (first > 0 && heightOf(first - 1) == 0) --first;
    const double end = _offset + height + _overscan;
    last = first - 1;
    for (int i = first; i < n && leadingPosition(i) < end; ++i) {
      last = i;
      if (_rows.contains(i)) continue;
      if (buildRow(i)) changed = true;
    }
    // Newly measured heights may have moved the anchor; the offset follows it before the next pass
    // picks its rows.
    if (changed && _offset > 0) _offset = leadingPosition(anchor) + intoAnchor;
    _offset = std::clamp(_offset, 0.0, maxOffset());
    if (!changed) break;
  }
  // The rows built ahead stay while they are within the band around the rows on screen.
  int keptFirst = first;
  int keptLast = last;
  if (_ahead > 0) {
    keptFirst = std::min(first, _sums.indexAt(std::max(0.0, _offset - _overscan - _ahead)));
    const double keptEnd = _offset + height + _overscan + _ahead;
    while (keptLast + 1 < n && leadingPosition(keptLast + 1) < keptEnd) ++keptLast;
  }
  _shownFirst = first;
  _shownLast = last;
  _keptFirst = keptFirst;
  _keptLast = keptLast;
  // Dropped rows leave their measured height behind, so the total height and the scroll bar stay
  // stable when they go.
  for (auto it = _rows.begin(); it != _rows.end();) {
    if (it.key() < keptFirst || it.key() > keptLast) {
      it.value()->removeEventFilter(this);
      it.value()->hide();
      it.value()->deleteLater();
      it = _rows.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
    const int h = heightOf(it.key());
    const double fromEdge = leadingPosition(it.key()) - _offset;
    // Bottom-up rows stack upwards: in a viewport 600 high at offset 0, a first row of 50 gets y =
    // 600 - 0 - 50 = 550.
    const double y =
        _direction == VirtualListDirection::bottomUp ? height - fromEdge - h : fromEdge;
    it.value()->setGeometry(0, int(std::lround(y)), width, h);
    if (!it.value()->isVisible()) it.value()->show();
  }
  // Released before the signals below, so a handler that scrolls from offsetChanged gets a real
  // layout.
  _inLayout = false;
  syncScrollBar();
  reportOffset();
  if (_ahead > 0 && nextAheadRow() >= 0) scheduleBuildAhead();
}

// The next row of the kept band without a widget, or -1 when the band is full. With rows 10 to 15
// shown, 7 to 18 kept and the list scrolling forward, the order is 16, 17, 18, 9, 8, 7.
int VirtualListView::nextAheadRow() const {
  // Outwards from the rows on screen, the side the list scrolls towards first.
  const auto missingAfter = [this] {
    for (int i = _shownLast + 1; i <= _keptLast; ++i) {
      if (!_rows.contains(i)) return i;
    }
    return -1;
  };
  const auto missingBefore = [this] {
    for (int i = _shownFirst - 1; i >= _keptFirst; --i) {
      if (!_rows.contains(i)) return i;
    }
    return -1;
  };
  const int ahead = _scrollSign > 0 ? missingAfter() : missingBefore();
  return ahead >= 0 ? ahead : (_scrollSign > 0 ? missingBefore() : missingAfter());
}

bool VirtualListView::viewportEvent(QEvent* event) {
  const bool handled = QAbstractScrollArea::viewportEvent(event);
  // The order of the tests matters: the first paint with rows sets the painted flag, and just that
  // paint uses up the waiting request. Later paints stop at the first exchange.
  if (event->type() == QEvent::Paint && !_rows.isEmpty() &&
      !std::exchange(_viewportPainted, true) && std::exchange(_aheadAfterPaint, false)) {
    scheduleBuildAhead();
  }
  return handled;
}

void VirtualListView::scheduleBuildAhead() {
  // The first frame with rows comes first: the timer would fire before its paint.
  if (!_viewportPainted) {
    _aheadAfterPaint = true;
    return;
  }
  if (!_aheadTimer) {
    _aheadTimer = new QTimer(this);
    _aheadTimer->setSingleShot(true);
    // Zero: once the events waiting now are handled, so input and paints go first.
    _aheadTimer->setInterval(0);
    connect(_aheadTimer, &QTimer::timeout, this, [this] { buildAhead(); });
  }
  if (!_aheadTimer->isActive()) _aheadTimer->start();
}

void VirtualListView::buildAhead() {
  // Ends without a new turn; a later relayout() asks for one again if rows are still missing.
  if (!isVisible() || _inLayout || !_builder) return;
  QElapsedTimer turn;
  turn.start();
  // The budget is checked between steps, so one slow step can overrun it. That is why aheadStep()
  // splits the work on a row.
  while (turn.nsecsElapsed() < std::chrono::nanoseconds(kAheadTurnBudget).count()) {
    // The row under way first, while it is still wanted.
    const bool pendingWanted = _pending.widget && _pending.index >= _keptFirst &&
                               _pending.index <= _keptLast && !_rows.contains(_pending.index);
    const int index = pendingWanted ? _pending.index : nextAheadRow();
    if (index < 0) {
      dropPending();
      return;
    }
    aheadStep(index);
  }
  scheduleBuildAhead();
}

// Takes a row one stage further per call: make the widget, style it, then measure and place it. A
// different index drops the unfinished row and starts over.
void VirtualListView::aheadStep(int index) {
  if (_pending.index != index || !_pending.widget) {
    dropPending();
    QWidget* row = _builder(index);
    if (!row) row = new QWidget();
    ++_built;
    row->setParent(viewport());
    _pending = PendingRow{index, row, 1};
    return;
  }
  if (_pending.stage == 1) {
    // Styling the row's tree is as costly as making it.
    _pending.widget->ensurePolished();
    _pending.stage = 2;
    return;
  }
  const int anchor = std::min(_sums.indexAt(_offset), rowCount() - 1);
  const double intoAnchor = _offset - leadingPosition(anchor);
  // buildRow() runs outside relayout() here, so the guard is set by hand to hold off nested
  // layouts while the row is half registered.
  _inLayout = true;
  const bool changed = buildRow(index);
  _inLayout = false;
  // Just a row before the anchor can move it.
  if (changed && _offset > 0 && index < anchor) _offset = leadingPosition(anchor) + intoAnchor;
  // The band follows the row just placed before the next step picks a row.
  relayout();
}

QWidget* VirtualListView::takePending(int index) {
  if (_pending.index != index || !_pending.widget) return nullptr;
  QWidget* row = _pending.widget;
  // Emptying the slot hands the widget to the caller; a later dropPending() can no longer delete
  // it.
  _pending = PendingRow{};
  return row;
}

void VirtualListView::dropPending() {
  if (_pending.widget) _pending.widget->deleteLater();
  _pending = PendingRow{};
}

void VirtualListView::reportOffset() {
  if (_offset == _reportedOffset) return;
  // Stored before the signal, so a handler that scrolls again is compared with the offset it was
  // just told.
  _reportedOffset = _offset;
  Q_EMIT offsetChanged(_offset);
}

bool VirtualListView::isAnimating() const {
  return _animating;
}

// Drops the done callback uncalled; frame() moves it out first when the animation has run to its
// end.
void VirtualListView::stopAnimation() {
  _animating = false;
  _animationDone = nullptr;
  _animationTarget = nullptr;
  if (_frames) _frames->stop();
}

void VirtualListView::animateToIndex(int index, double delta, std::chrono::milliseconds duration,
                                     QEasingCurve curve, std::function<void()> done) {
  // The target is computed anew for each frame, because rows measured on the way shift the
  // position of the index.
  startAnimation([this, index, delta] { return leadingPosition(index) + delta; }, duration,
                 std::move(curve), std::move(done));
}

void VirtualListView::animateToOffset(double offset, std::chrono::milliseconds duration,
                                      QEasingCurve curve, std::function<void()> done) {
  startAnimation([offset] { return offset; }, duration, std::move(curve), std::move(done));
}

void VirtualListView::startAnimation(std::function<double()> target,
                                     std::chrono::milliseconds duration, QEasingCurve curve,
                                     std::function<void()> done) {
  stopAnimation();
  _animationTarget = std::move(target);
  _animationDone = std::move(done);
  _curve = std::move(curve);
  _animationFrom = _offset;
  _animationStartMs = Clock::instance().monotonicMs();
  // At least 1 ms, as frame() divides by it.
  _animationMs = std::max<qint64>(1, duration.count());
  _animating = true;
  scheduleFrame();
}

void VirtualListView::scheduleFrame() {
  // The last frame falls exactly on the end of the animation.
  const qint64 remaining = _animationStartMs + _animationMs - Clock::instance().monotonicMs();
  const auto delay =
      std::chrono::milliseconds(std::clamp<qint64>(remaining, 1, kFrameInterval.count()));
  if (!_frames) _frames = new GuardedTimer(this);
  _frames->start(
      delay, [this] { frame(); }, false);
}

void VirtualListView::frame() {
  if (!_animating || !_animationTarget) return;
  const qint64 elapsed = Clock::instance().monotonicMs() - _animationStartMs;
  // Progress follows the clock and not the number of frames, so late frames skip ahead instead of
  // lengthening the animation.
  const double t = std::clamp(double(elapsed) / double(_animationMs), 0.0, 1.0);
  if (t < 1) {
    const double target = std::clamp(_animationTarget(), 0.0, maxOffset());
    // From 100 towards 500, a curve value of 0.25 gives 100 + 400 * 0.25 = 200.
    setOffsetInternal(_animationFrom + (target - _animationFrom) * _curve.valueForProgress(t));
    scheduleFrame();
    return;
  }
  // The rows measured at the destination move the target; settle on it.
  for (int i = 0; i < 4; ++i) {
    const double target = std::clamp(_animationTarget(), 0.0, maxOffset());
    if (target == _offset) break;
    setOffsetInternal(target);
  }
  // Moved out because stopAnimation() clears it, and called last so that it can start another
  // animation.
  auto done = std::move(_animationDone);
  stopAnimation();
  if (done) done();
}

}  // namespace mervo
