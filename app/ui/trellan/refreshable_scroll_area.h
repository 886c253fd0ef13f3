// A scroll view the user can pull past its top to refresh: by dragging, by turning the wheel on
// while at the top, or with F5. Each pull past the threshold calls the refresh action once.
#pragma once

#include <QScrollArea>

#include <functional>

namespace mervo::trellan {

class RefreshableScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kThreshold = 80;

  explicit RefreshableScrollArea(QWidget* parent = nullptr);
  void setOnRefresh(std::function<void()> onRefresh) { _onRefresh = std::move(onRefresh); }
  // How far a pull must go past the top; kThreshold unless set.
  void setThreshold(int threshold) { _threshold = threshold; }
  // How far the current pull has gone past the top.
  int overscroll() const { return _overscroll; }
  // A pull by `distance` pixels past the top (what a drag or the wheel adds).
  void pull(int distance);
  void endPull();

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  bool atTop() const;
  void refresh();

  std::function<void()> _onRefresh;
  int _threshold = kThreshold;
  int _overscroll = 0;
  bool _fired = false;
  bool _dragging = false;
  int _dragStartY = 0;
  quint64 _wheelGeneration = 0;
};

}  // namespace mervo::trellan
