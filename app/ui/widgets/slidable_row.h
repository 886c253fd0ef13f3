// A list row that slides to uncover action panes on either side, for the chat stream, the
// broadcast lists and the list screens. Mouse and touch drags start at the pointer-down position
// and follow the text direction.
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

enum class SlideMotion { stretch, drawer, inversedDrawer };

struct SlidablePane {
  double extentRatio = 0.25;
  SlideMotion motion = SlideMotion::drawer;
  QList<VersatileSlideableAction> actions;
  // Dismissible when set: a drag past this share of the width dismisses the row.
  std::optional<double> dismissThreshold;
  std::chrono::milliseconds dismissalDuration{300};
  std::chrono::milliseconds resizeDuration{300};
  // May refuse; the row then springs back.
  std::function<bool()> confirmDismiss;
  std::function<void()> onDismissed;
};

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

  // Share of the width the content is moved: positive uncovers the start pane.
  double ratio() const { return _ratio; }
  bool isOpen() const { return _ratio != 0 && !_dismissed; }
  bool dismissed() const { return _dismissed; }
  const QString& groupTag() const { return _groupTag; }
  void close();
  void openStartPane();
  void openEndPane();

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
  void layoutPanes();
  const std::optional<SlidablePane>& paneFor(double ratio) const;
  double directionSign() const { return layoutDirection() == Qt::RightToLeft ? -1 : 1; }

  QWidget* _child;
  QWidget* _startPanel = nullptr;
  QWidget* _endPanel = nullptr;
  std::optional<SlidablePane> _start;
  std::optional<SlidablePane> _end;
  QString _groupTag;
  QPointer<SlidableAutoCloseScope> _scope;
  double _ratio = 0;
  std::optional<QPointF> _dragOrigin;
  double _dragStartRatio = 0;
  bool _dragged = false;
  bool _dismissed = false;
};

}  // namespace mervo
