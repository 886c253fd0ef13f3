// A list of many rows that makes row widgets only for the rows on screen (plus a small margin).
// Rows may differ in height: each is measured when it is made and estimated until then. Its
// direction is a parameter: bottom-up (index 0 at the bottom edge, offset 0 showing it) for the
// chat stream, top-down for sectioned lists. The offset is the distance scrolled away from the
// edge that index 0 stands at.
#pragma once

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace mervo {

class GuardedTimer;

enum class VirtualListDirection { bottomUp, topDown };

class VirtualListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Makes the widget of one row; the list owns it and deletes it once the row leaves the screen.
  using RowBuilder = std::function<QWidget*(int index)>;

  static constexpr int kDefaultEstimatedRowHeight = 64;
  static constexpr int kDefaultOverscan = 150;
  static constexpr std::chrono::milliseconds kFrameInterval{16};
  static constexpr std::chrono::microseconds kAheadTurnBudget{3000};

  explicit VirtualListView(VirtualListDirection direction, QWidget* parent = nullptr);
  ~VirtualListView() override;

  VirtualListDirection direction() const { return _direction; }
  void setRowBuilder(RowBuilder builder);
  // Rows up to `pixels` beyond the overscan on either side are built, measured and placed in
  // idle time, first in the direction of the last scroll, so that a scroll finds them ready
  // instead of making them in its frame. A turn spends about kAheadTurnBudget on them, a row's
  // making, styling and measuring as steps of their own, so that a frame coming meanwhile waits
  // for one step at most. 0 (the default) builds none ahead.
  void setBuildAhead(int pixels);

  // A new set of rows: every row widget is made again, the offset kept (clamped).
  void setRowCount(int count);
  int rowCount() const { return int(_heights.size()); }
  // Rows entering or leaving at `first`. Rows on screen stay where they are when the change lies
  // between them and the edge of index 0, unless the list rests at offset 0.
  void insertRows(int first, int count);
  void removeRows(int first, int count);
  // The widget of the row is made again.
  void rowChanged(int index);
  // The rows from `first` on are new, `count` rows in all: the rows before `first` keep their
  // widgets and heights, and the offset stays (clamped).
  void replaceRowsFrom(int first, int count);

  double offset() const { return _offset; }
  double maxOffset() const;
  // Clamped to the scroll range; stops a running animation.
  void jumpTo(double offset);
  // The distance from the edge of index 0 to the row's near edge, measured or estimated.
  double leadingPosition(int index) const;

  // Scrolls so that the offset comes to rest at leadingPosition(index) + delta, clamped. The
  // target follows the rows measured on the way; `done` runs at the end (not when stopped).
  void animateToIndex(int index, double delta, std::chrono::milliseconds duration,
                      QEasingCurve curve, std::function<void()> done = nullptr);
  // The same towards a fixed offset.
  void animateToOffset(double offset, std::chrono::milliseconds duration, QEasingCurve curve,
                       std::function<void()> done = nullptr);
  bool isAnimating() const;
  void stopAnimation();

  // The row widgets that exist now, by index.
  QWidget* rowWidget(int index) const { return _rows.value(index); }
  std::vector<int> createdRows() const;
  // How many row widgets were made since the list was created.
  int rowsBuilt() const { return _built; }

 Q_SIGNALS:
  void offsetChanged(double offset);
  void rowCreated(int index, QWidget* row);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // Prefix sums over the heights (measured or estimated), so that positions stay cheap with
  // many rows.
  class HeightSums {
   public:
    void reset(const std::vector<int>& heights);
    void add(int index, int delta);
    // Sum of the first `count` heights.
    double prefix(int count) const;
    // The first index whose row ends after `position`; the count when none.
    int indexAt(double position) const;
    int size() const { return int(_tree.size()) - 1; }

   private:
    std::vector<qint64> _tree{0};
    int _step = 1;
  };

  void resetSums();
  void reportOffset();
  int heightOf(int index) const;
  int measure(QWidget* row) const;
  void setMeasured(int index, int height);
  double totalHeight() const;
  void setOffsetInternal(double offset, bool fromScrollBar = false);
  void syncScrollBar();
  void relayout();
  void scheduleRelayout();
  void clearRows();
  void shiftRows(int first, int delta);
  // Makes the row's widget, places it in the viewport and measures it; true when its height
  // changed.
  bool buildRow(int index);
  void scheduleBuildAhead();
  void buildAhead();
  // One step of making the row ahead: make it, style it, or measure and place it.
  void aheadStep(int index);
  // The row made ahead but not placed yet, if it is `index`'s; null otherwise.
  QWidget* takePending(int index);
  void dropPending();
  // The missing row nearest to the rows on screen within the build-ahead band; -1 when none.
  int nextAheadRow() const;
  void frame();
  void scheduleFrame();
  void startAnimation(std::function<double()> target, std::chrono::milliseconds duration,
                      QEasingCurve curve, std::function<void()> done);

  VirtualListDirection _direction;
  RowBuilder _builder;
  int _estimate = kDefaultEstimatedRowHeight;
  int _overscan = kDefaultOverscan;
  int _ahead = 0;
  // The rows on screen with their overscan, and the band kept around them, as the last layout
  // left them.
  int _shownFirst = 0;
  int _shownLast = -1;
  int _keptFirst = 0;
  int _keptLast = -1;
  // +1 while the offset last grew (away from index 0's edge), -1 while it shrank.
  int _scrollSign = 1;
  QTimer* _aheadTimer = nullptr;
  // Rows are built ahead only once the viewport has painted its first rows.
  bool _viewportPainted = false;
  bool _aheadAfterPaint = false;
  // A row made ahead and not yet placed: 1 made, 2 styled.
  struct PendingRow {
    int index = -1;
    QPointer<QWidget> widget;
    int stage = 0;
  };
  PendingRow _pending;
  // -1 while a row has not been measured.
  std::vector<int> _heights;
  HeightSums _sums;
  QHash<int, QWidget*> _rows;
  double _offset = 0;
  double _reportedOffset = 0;
  int _built = 0;
  int _lastWidth = -1;
  bool _inLayout = false;
  bool _relayoutQueued = false;
  bool _syncingScrollBar = false;

  GuardedTimer* _frames = nullptr;
  qint64 _animationStartMs = 0;
  qint64 _animationMs = 0;
  double _animationFrom = 0;
  std::function<double()> _animationTarget;
  QEasingCurve _curve;
  std::function<void()> _animationDone;
  bool _animating = false;
};

}  // namespace mervo
