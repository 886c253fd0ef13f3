// A list row that slides to uncover action panes on either side, for the chat stream, the
// broadcast lists and the list screens. Mouse and touch drags start at the pointer-down position
// and follow the text direction. Opening, closing, springing back and dismissing are animated on
// the injectable clock, so tests step them.
#pragma once

#include "ui/widgets/containers.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace mervo {

// How an uncovered pane moves: stretch widens it with the uncovered gap; drawer slides it in at
// its full extent attached to the content's edge; inversed drawer keeps it at its full extent
// fixed to the row's edge while the content slides off it.
enum class SlideMotion { stretch, drawer, inversedDrawer };

struct SlidablePane {
  double extentRatio = 0.25;
  SlideMotion motion = SlideMotion::drawer;
  QList<VersatileSlideableAction> actions;
  // Dismissible when set: a drag past this share of the width dismisses the row.
  std::optional<double> dismissThreshold;
  // The motion once a dismissible pane is dragged beyond its extent, and while it is dismissed;
  // the pane's own motion when unset.
  std::optional<SlideMotion> dismissMotion;
  // The content slides out over the first, then the row shrinks to nothing over the second.
  std::chrono::milliseconds dismissalDuration{300};
  std::chrono::milliseconds resizeDuration{300};
  // May refuse; the row then springs back.
  std::function<bool()> confirmDismiss;
  std::function<void()> onDismissed;
};

class GuardedTimer;
class SlidableRow;

// Closes the other open rows of a group when one opens or is tapped, and every row when the
// watched list scrolls.
class SlidableAutoCloseScope : public QObject {
  Q_OBJECT

 public:
  explicit SlidableAutoCloseScope(QObject* parent = nullptr) : QObject(parent) {}
  void watchScrolling(QAbstractScrollArea* area);
  void add(SlidableRow* row);
  void remove(SlidableRow* row);
  void closeOthers(SlidableRow* row);
  void closeAll();

 private:
  QList<QPointer<SlidableRow>> _rows;
};

class SlidableRow : public QWidget {
  Q_OBJECT

 public:
  SlidableRow(QWidget* child, std::optional<SlidablePane> startPane,
              std::optional<SlidablePane> endPane, QString groupTag = {},
              SlidableAutoCloseScope* scope = nullptr, QWidget* parent = nullptr);
  ~SlidableRow() override;

  // Opening, closing and springing back take this long.
  static constexpr std::chrono::milliseconds kSettleDuration{250};
  static constexpr std::chrono::milliseconds kFrameInterval{16};

  // Share of the width the content is moved at present: positive uncovers the start pane.
  double ratio() const { return _ratio; }
  // Where the row comes to rest once its animation ends.
  double targetRatio() const { return _target; }
  bool isAnimating() const;
  bool isOpen() const { return _target != 0 && !_dismissed; }
  // True from the start of a confirmed dismissal; onDismissed runs once the row has shrunk.
  bool dismissed() const { return _dismissed; }
  const QString& groupTag() const { return _groupTag; }
  QWidget* child() const { return _child; }
  // The content, when it is made after the row: built as the row's own child, it is not moved
  // (and restyled) again.
  void setChild(QWidget* child);
  // The panes are built when first uncovered (or asked for): a long list's rows are seldom
  // swiped, and their hidden actions took a good part of each row's construction.
  QWidget* startPanel() const;
  QWidget* endPanel() const;
  void close();
  // Another list's scope: a row that moves into a rebuilt list closes with its new neighbours.
  void setScope(SlidableAutoCloseScope* scope);
  void openStartPane();
  void openEndPane();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

  void dragStart(QPointF at);
  void dragUpdate(QPointF at);
  void dragEnd();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setRatio(double ratio);
  void animateTo(double target, std::chrono::milliseconds duration,
                 std::function<void()> done = nullptr);
  void animateHeightToZero(std::chrono::milliseconds duration, std::function<void()> done);
  void stopAnimation();
  void scheduleFrame();
  void frame();
  void dismiss(bool towardsStart, const SlidablePane& pane);
  QWidget* builtPanel(QWidget*& panel, const std::optional<SlidablePane>& pane) const;
  void layoutPanes();
  void layoutPanel(QWidget* panel, const SlidablePane& pane, int uncovered, bool atLeft);
  const std::optional<SlidablePane>& paneFor(double ratio) const;
  double directionSign() const { return layoutDirection() == Qt::RightToLeft ? -1 : 1; }

  QWidget* _child;
  mutable QWidget* _startPanel = nullptr;
  mutable QWidget* _endPanel = nullptr;
  std::optional<SlidablePane> _start;
  std::optional<SlidablePane> _end;
  QString _groupTag;
  QPointer<SlidableAutoCloseScope> _scope;
  double _ratio = 0;
  double _target = 0;
  // The running animation: a ratio, or the row's height when `_resizing`.
  GuardedTimer* _frames = nullptr;
  qint64 _animationStartMs = 0;
  qint64 _animationMs = 0;
  double _animationFrom = 0;
  double _animationTo = 0;
  bool _resizing = false;
  std::function<void()> _animationDone;
  std::optional<QPointF> _dragOrigin;
  double _dragStartRatio = 0;
  bool _dragged = false;
  bool _dismissed = false;
};

}  // namespace mervo
