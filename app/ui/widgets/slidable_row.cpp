/*
 * Moves a row's content sideways to uncover action panels, and closes sibling rows through a
 * shared scope. Mouse and touch handlers feed dragStart, dragUpdate and dragEnd; the release picks
 * between opening, springing back and dismissing. Drags and slide animations both go through
 * setRatio, which stores the signed share of the width and lays out content and panels from it.
 * Sliding and shrinking use the same animation fields, so starting one cancels the other, and
 * frame schedules its successor until the time is up. Once _dismissed is set, the row takes no
 * more drags, opens or closes.
 */
#include "ui/widgets/slidable_row.h"

#include "functions/clock.h"
#include "ui/kernel/guarded_timer.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace mervo {

void SlidableAutoCloseScope::watchScrolling(QAbstractScrollArea* area) {
  if (!area) return;
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { closeAll(); });
  connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { closeAll(); });
}

void SlidableAutoCloseScope::add(SlidableRow* row) {
  _rows << row;
}

void SlidableAutoCloseScope::remove(SlidableRow* row) {
  // Also called from the row's destructor, where the guarded pointer is not yet cleared and still
  // compares equal.
  _rows.removeAll(row);
}

void SlidableAutoCloseScope::closeOthers(SlidableRow* row) {
  // Walks a copy, so a row added or removed while another closes cannot disturb the loop.
  const auto rows = _rows;
  for (const auto& other : rows) {
    // Tags are compared as they are: rows left with the default empty tag form one group together.
    if (other && other != row && other->groupTag() == row->groupTag()) other->close();
  }
}

void SlidableAutoCloseScope::closeAll() {
  const auto rows = _rows;
  for (const auto& row : rows) {
    if (row) row->close();
  }
}

namespace {
QWidget* buildPanel(const SlidablePane& pane, QWidget* parent, SlidableRow* row) {
  auto* panel = new QWidget(parent);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const auto& action : pane.actions) {
    VersatileSlideableAction pressed = action;
    // The action may delete the row, for instance by rebuilding its list, so the row is checked
    // again before it is closed.
    QPointer<SlidableRow> guard(row);
    // Pressing an action runs it and closes the row.
    pressed.onPressed = [guard, run = action.onPressed] {
      if (run) run();
      if (guard) guard->close();
    };
    QWidget* view = pressed.build(panel);
    // The flex value is the stretch factor: actions with 1 and 2 share the panel's width roughly
    // one to two, as far as their size limits allow.
    layout->addWidget(view, action.flex);
  }
  return panel;
}
}  // namespace

SlidableRow::SlidableRow(QWidget* child, std::optional<SlidablePane> startPane,
                         std::optional<SlidablePane> endPane, QString groupTag,
                         SlidableAutoCloseScope* scope, QWidget* parent)
    : QWidget(parent),
      _child(child),
      _start(std::move(startPane)),
      _end(std::move(endPane)),
      _groupTag(std::move(groupTag)),
      _scope(scope) {
  setObjectName(QStringLiteral("slidableRow"));
  setAttribute(Qt::WA_AcceptTouchEvents);
  setChild(child);
  if (_scope) _scope->add(this);
}

void SlidableRow::setChild(QWidget* child) {
  _child = child;
  if (!_child) return;
  if (_child->parentWidget() != this) _child->setParent(this);
  _child->raise();
  updateGeometry();
}

QWidget* SlidableRow::builtPanel(QWidget*& panel, const std::optional<SlidablePane>& pane) const {
  // Built once and then kept. The accessors are const, hence the mutable pointers and the cast. A
  // new child widget is stacked on top of its siblings, so the content is raised again to cover
  // the panel.
  if (pane && !panel) {
    auto* self = const_cast<SlidableRow*>(this);
    panel = buildPanel(*pane, self, self);
    panel->hide();
    if (_child) _child->raise();
  }
  return panel;
}

QWidget* SlidableRow::startPanel() const {
  return builtPanel(_startPanel, _start);
}

QWidget* SlidableRow::endPanel() const {
  return builtPanel(_endPanel, _end);
}

// The row has no layout of its own: its size follows the content's, which may change after the
// row was made (a preview that arrives later).
QSize SlidableRow::sizeHint() const {
  return _child ? _child->sizeHint() : QSize(0, 48);
}

QSize SlidableRow::minimumSizeHint() const {
  if (!_child) return {0, 48};
  // The width may shrink to the content's minimum, but the height stays at its full hint, so a
  // layout short of space does not squash the row.
  return {_child->minimumSizeHint().width(), _child->sizeHint().height()};
}

bool SlidableRow::hasHeightForWidth() const {
  return _child && _child->hasHeightForWidth();
}

int SlidableRow::heightForWidth(int width) const {
  return _child ? _child->heightForWidth(width) : -1;
}

SlidableRow::~SlidableRow() {
  if (_scope) _scope->remove(this);
}

void SlidableRow::setScope(SlidableAutoCloseScope* scope) {
  if (_scope == scope) return;
  if (_scope) _scope->remove(this);
  _scope = scope;
  if (_scope) _scope->add(this);
}

const std::optional<SlidablePane>& SlidableRow::paneFor(double ratio) const {
  // A ratio of 0 also selects the start pane; dragEnd tests for 0 itself.
  return ratio >= 0 ? _start : _end;
}

void SlidableRow::setRatio(double ratio) {
  _ratio = ratio;
  layoutPanes();
}

bool SlidableRow::isAnimating() const {
  return _frames && _frames->isActive();
}

void SlidableRow::stopAnimation() {
  if (_frames) _frames->stop();
  // The pending callback is dropped, not run. For a dismissal that would lose onDismissed, which
  // is why the drag, open and close methods return early once _dismissed is set.
  _animationDone = nullptr;
}

void SlidableRow::animateTo(double target, std::chrono::milliseconds duration,
                            std::function<void()> done) {
  stopAnimation();
  // Set before the first frame, so isOpen and targetRatio tell the outcome while the row is still
  // moving.
  _target = target;
  // Nothing to animate: the callback then runs before this call returns.
  if (duration.count() <= 0 || target == _ratio) {
    setRatio(target);
    if (done) done();
    return;
  }
  _resizing = false;
  _animationFrom = _ratio;
  _animationTo = target;
  _animationStartMs = Clock::instance().monotonicMs();
  _animationMs = duration.count();
  _animationDone = std::move(done);
  scheduleFrame();
}

void SlidableRow::animateHeightToZero(std::chrono::milliseconds duration,
                                      std::function<void()> done) {
  stopAnimation();
  if (duration.count() <= 0) {
    setFixedHeight(0);
    if (done) done();
    return;
  }
  _resizing = true;
  _animationFrom = height();
  _animationTo = 0;
  _animationStartMs = Clock::instance().monotonicMs();
  _animationMs = duration.count();
  _animationDone = std::move(done);
  scheduleFrame();
}

void SlidableRow::scheduleFrame() {
  // The last frame falls exactly on the end of the animation.
  const qint64 remaining = _animationStartMs + _animationMs - Clock::instance().monotonicMs();
  // Example: with 40 ms left the wait is 16, with 6 ms left it is 6. An overdue animation waits 1
  // ms.
  const auto delay =
      std::chrono::milliseconds(std::clamp<qint64>(remaining, 1, kFrameInterval.count()));
  if (!_frames) _frames = new GuardedTimer(this);
  _frames->start(
      delay, [this] { frame(); }, false);
}

void SlidableRow::frame() {
  const qint64 elapsed = Clock::instance().monotonicMs() - _animationStartMs;
  const double t = std::clamp(double(elapsed) / double(_animationMs), 0.0, 1.0);
  // Decelerating, like a released drag coming to rest.
  const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
  const double value =
      t >= 1 ? _animationTo : _animationFrom + (_animationTo - _animationFrom) * eased;
  if (_resizing) {
    setFixedHeight(static_cast<int>(std::lround(value)));
  } else {
    setRatio(value);
  }
  if (t < 1) {
    scheduleFrame();
    return;
  }
  // The callback may start the next animation or destroy the row.
  auto done = std::move(_animationDone);
  // A moved-from std::function is in an unspecified state, so it is emptied explicitly. Nothing
  // after the callback may touch a member.
  _animationDone = nullptr;
  if (done) done();
}

void SlidableRow::close() {
  if (_dismissed) return;
  // Both are tested: a row just told to open still has ratio 0, and one dragged or closing may
  // have a ratio other than its target.
  if (_target != 0 || _ratio != 0) animateTo(0, kSettleDuration);
}

void SlidableRow::openStartPane() {
  if (!_start || _dismissed) return;
  if (_scope) _scope->closeOthers(this);
  animateTo(_start->extentRatio, kSettleDuration);
}

void SlidableRow::openEndPane() {
  if (!_end || _dismissed) return;
  if (_scope) _scope->closeOthers(this);
  animateTo(-_end->extentRatio, kSettleDuration);
}

void SlidableRow::dismiss(bool towardsStart, const SlidablePane& pane) {
  // Set before the slide starts and not reset in this class: from here on the row only leaves.
  _dismissed = true;
  // Taken out of the pane now, because the second step runs after this call has returned and the
  // reference may be gone by then.
  const auto resize = pane.resizeDuration;
  auto onDismissed = pane.onDismissed;
  animateTo(towardsStart ? 1.0 : -1.0, pane.dismissalDuration,
            [this, resize, onDismissed] { animateHeightToZero(resize, onDismissed); });
}

void SlidableRow::dragStart(QPointF at) {
  if (_dismissed) return;
  stopAnimation();
  // Catches a moving row where it stands: the drag continues from the current ratio, not from the
  // target of the stopped animation.
  _target = _ratio;
  _dragOrigin = at;
  _dragStartRatio = _ratio;
  _dragged = false;
  // A tap or drag on one row closes the other open rows of its group.
  if (_scope) _scope->closeOthers(this);
}

void SlidableRow::dragUpdate(QPointF at) {
  if (!_dragOrigin || width() <= 0 || _dismissed) return;
  // Example: 100 pixels to the right on a row 400 wide gives 0.25 from left to right, and -0.25
  // from right to left, where it pulls towards the end pane.
  const double delta = (at.x() - _dragOrigin->x()) * directionSign() / width();
  if (std::abs(delta) > 0.01) _dragged = true;
  double ratio = _dragStartRatio + delta;
  // A side without a pane cannot be pulled at all, a plain pane stops at its extent, and a
  // dismissible one follows the pointer across the whole width.
  const double maxStart = !_start ? 0 : (_start->dismissThreshold ? 1.0 : _start->extentRatio);
  const double maxEnd = !_end ? 0 : (_end->dismissThreshold ? 1.0 : _end->extentRatio);
  ratio = std::clamp(ratio, -maxEnd, maxStart);
  _target = ratio;
  setRatio(ratio);
}

void SlidableRow::dragEnd() {
  if (!_dragOrigin) return;
  _dragOrigin.reset();
  if (_dismissed) return;
  const auto& pane = paneFor(_ratio);
  if (!pane || _ratio == 0) {
    animateTo(0, kSettleDuration);
    return;
  }
  const double extent = std::abs(_ratio);
  if (pane->dismissThreshold && extent >= *pane->dismissThreshold) {
    const bool towardsStart = _ratio > 0;
    const SlidablePane copy = *pane;  // the confirmation may change the row's panes
    const bool confirmed = !copy.confirmDismiss || copy.confirmDismiss();
    if (!confirmed) {
      animateTo(0, kSettleDuration);  // springs back
      return;
    }
    dismiss(towardsStart, copy);
    return;
  }
  // With an extent of 0.25, a release at 0.125 or more opens the pane, and one at 0.1 springs
  // back.
  if (extent >= pane->extentRatio / 2) {
    if (_ratio > 0) {
      openStartPane();
    } else {
      openEndPane();
    }
  } else {
    animateTo(0, kSettleDuration);
  }
}

void SlidableRow::mousePressEvent(QMouseEvent* event) {
  // The base handler is not called: it would ignore the press and pass it on to the parent.
  dragStart(event->position());
}

void SlidableRow::mouseMoveEvent(QMouseEvent* event) {
  dragUpdate(event->position());
}

void SlidableRow::mouseReleaseEvent(QMouseEvent*) {
  dragEnd();
}

bool SlidableRow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      if (touch->points().isEmpty()) break;
      const QPointF at = touch->points().first().position();
      if (event->type() == QEvent::TouchBegin) dragStart(at);
      if (event->type() == QEvent::TouchUpdate) dragUpdate(at);
      if (event->type() == QEvent::TouchEnd) dragEnd();
      // An unaccepted TouchBegin would bring no further updates for this touch. Only the first
      // point is followed.
      event->accept();
      return true;
    }
    case QEvent::LayoutRequest:
      // Posted by the content when its size hint changed: pass it on to whoever places the row.
      updateGeometry();
      layoutPanes();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void SlidableRow::resizeEvent(QResizeEvent*) {
  layoutPanes();
}

void SlidableRow::layoutPanes() {
  const int w = width();
  const int h = height();
  const double sign = directionSign();
  // At ratio -0.25 and width 400 the content moves 100 to the left, or 100 to the right in a
  // right-to-left layout. The uncovered widths below stay positive, and at most one of them is not
  // 0.
  const int shift = static_cast<int>(std::lround(_ratio * w * sign));
  if (_child) _child->setGeometry(shift, 0, w, h);
  const int startUncovered = _ratio > 0 ? static_cast<int>(std::lround(_ratio * w)) : 0;
  const int endUncovered = _ratio < 0 ? static_cast<int>(std::lround(-_ratio * w)) : 0;
  const bool rtl = sign < 0;
  // An unbuilt panel is built only when some of it shows. One that exists is visited even at 0,
  // since that call hides it.
  if (_start && (_startPanel || startUncovered > 0)) {
    layoutPanel(startPanel(), *_start, startUncovered, !rtl);
  }
  if (_end && (_endPanel || endUncovered > 0)) layoutPanel(endPanel(), *_end, endUncovered, rtl);
}

void SlidableRow::layoutPanel(QWidget* panel, const SlidablePane& pane, int uncovered,
                              bool atLeft) {
  panel->setVisible(uncovered > 0);
  if (uncovered <= 0) return;
  const int w = width();
  const int extent = static_cast<int>(std::lround(pane.extentRatio * w));
  SlideMotion motion = pane.motion;
  // Also holds while dismissed, so the motion does not switch back on the way out.
  if (pane.dismissThreshold && (_dismissed || uncovered > extent)) {
    motion = pane.dismissMotion.value_or(pane.motion);
  }
  // The panel's width, and where it starts measured from the row's outer edge.
  int panelWidth = uncovered;
  int fromEdge = 0;
  switch (motion) {
    case SlideMotion::stretch:
      break;
    case SlideMotion::drawer:
      // Example: extent 100 with 40 uncovered gives a width of 100 starting 60 beyond the edge. On
      // a row 400 wide that is x = -60 at the left, or x = 360 at the right.
      panelWidth = std::max(extent, uncovered);
      fromEdge = uncovered - panelWidth;  // the part not yet pulled out lies beyond the edge
      break;
    case SlideMotion::inversedDrawer:
      panelWidth = std::max(extent, uncovered);  // the content still covers the rest
      break;
  }
  const int x = atLeft ? fromEdge : w - fromEdge - panelWidth;
  panel->setGeometry(x, 0, panelWidth, height());
}

}  // namespace mervo
