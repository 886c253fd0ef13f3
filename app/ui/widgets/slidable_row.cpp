#include "ui/widgets/slidable_row.h"

#include <QAbstractScrollArea>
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
  _rows.removeAll(row);
}

void SlidableAutoCloseScope::closeOthers(SlidableRow* row) {
  const auto rows = _rows;
  for (const auto& other : rows) {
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
    QPointer<SlidableRow> guard(row);
    // Pressing an action runs it and closes the row.
    pressed.onPressed = [guard, run = action.onPressed] {
      if (run) run();
      if (guard) guard->close();
    };
    QWidget* view = pressed.build(panel);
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
  if (_start) _startPanel = buildPanel(*_start, this, this);
  if (_end) _endPanel = buildPanel(*_end, this, this);
  if (_child) {
    _child->setParent(this);
    _child->raise();
  }
  if (_scope) _scope->add(this);
  setMinimumHeight(_child ? _child->sizeHint().height() : 48);
}

SlidableRow::~SlidableRow() {
  if (_scope) _scope->remove(this);
}

const std::optional<SlidablePane>& SlidableRow::paneFor(double ratio) const {
  return ratio >= 0 ? _start : _end;
}

void SlidableRow::setRatio(double ratio) {
  _ratio = ratio;
  layoutPanes();
}

void SlidableRow::close() {
  if (_ratio != 0) setRatio(0);
}

void SlidableRow::openStartPane() {
  if (!_start) return;
  if (_scope) _scope->closeOthers(this);
  setRatio(_start->extentRatio);
}

void SlidableRow::openEndPane() {
  if (!_end) return;
  if (_scope) _scope->closeOthers(this);
  setRatio(-_end->extentRatio);
}

void SlidableRow::dragStart(QPointF at) {
  _dragOrigin = at;
  _dragStartRatio = _ratio;
  _dragged = false;
  // A tap or drag on one row closes the other open rows of its group.
  if (_scope) _scope->closeOthers(this);
}

void SlidableRow::dragUpdate(QPointF at) {
  if (!_dragOrigin || width() <= 0 || _dismissed) return;
  const double delta = (at.x() - _dragOrigin->x()) * directionSign() / width();
  if (std::abs(delta) > 0.01) _dragged = true;
  double ratio = _dragStartRatio + delta;
  const double maxStart = !_start ? 0 : (_start->dismissThreshold ? 1.0 : _start->extentRatio);
  const double maxEnd = !_end ? 0 : (_end->dismissThreshold ? 1.0 : _end->extentRatio);
  ratio = std::clamp(ratio, -maxEnd, maxStart);
  setRatio(ratio);
}

void SlidableRow::dragEnd() {
  if (!_dragOrigin) return;
  _dragOrigin.reset();
  if (_dismissed) return;
  const auto& pane = paneFor(_ratio);
  if (!pane || _ratio == 0) {
    setRatio(0);
    return;
  }
  const double extent = std::abs(_ratio);
  if (pane->dismissThreshold && extent >= *pane->dismissThreshold) {
    const bool confirmed = !pane->confirmDismiss || pane->confirmDismiss();
    if (!confirmed) {
      setRatio(0);  // springs back
      return;
    }
    _dismissed = true;
    setRatio(_ratio > 0 ? 1.0 : -1.0);
    if (pane->onDismissed) {
      auto fn = pane->onDismissed;
      fn();
    }
    return;
  }
  if (extent >= pane->extentRatio / 2) {
    if (_ratio > 0) {
      openStartPane();
    } else {
      openEndPane();
    }
  } else {
    setRatio(0);
  }
}

void SlidableRow::mousePressEvent(QMouseEvent* event) {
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
      event->accept();
      return true;
    }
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
  const int shift = static_cast<int>(std::lround(_ratio * w * sign));
  if (_child) _child->setGeometry(shift, 0, w, h);
  const int startWidth = _ratio > 0 ? static_cast<int>(std::lround(_ratio * w)) : 0;
  const int endWidth = _ratio < 0 ? static_cast<int>(std::lround(-_ratio * w)) : 0;
  const bool rtl = sign < 0;
  if (_startPanel) {
    _startPanel->setVisible(startWidth > 0);
    _startPanel->setGeometry(rtl ? w - startWidth : 0, 0, startWidth, h);
  }
  if (_endPanel) {
    _endPanel->setVisible(endWidth > 0);
    _endPanel->setGeometry(rtl ? 0 : w - endWidth, 0, endWidth, h);
  }
}

}  // namespace mervo
