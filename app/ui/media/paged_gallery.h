// A horizontally paged gallery: one page per index, built on demand for the current page and its
// two neighbours only, snapping to whole pages, paged by dragging and by the horizontal wheel. A
// click without a drag is a tap.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace mervo {

class PagedGallery : public QWidget {
  Q_OBJECT

 public:
  using PageBuilder = std::function<QWidget*(int index)>;
  // What a page shows; a page whose key is unchanged survives rebuildPages.
  using PageKey = std::function<QString(int index)>;

  explicit PagedGallery(PageBuilder builder, QWidget* parent = nullptr);

  int count() const { return _count; }
  int currentIndex() const { return _current; }
  // Builds anew: the pages are dropped and the visible ones built again.
  void reset(int count, int current);
  // Snaps to the page; emits currentChanged when it changes.
  void setCurrentIndex(int index);
  void setPageKey(PageKey key) { _key = std::move(key); }
  // Rebuilds the built pages whose key changed (all without a key function).
  void rebuildPages();
  // The page built for an index, or null when it is not built.
  QWidget* page(int index) const;
  QList<int> builtIndexes() const;

 Q_SIGNALS:
  void currentChanged(int index);
  void tapped();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ensurePages();
  void placePages();

  PageBuilder _builder;
  PageKey _key;
  int _count = 0;
  int _current = -1;
  std::map<int, QPointer<QWidget>> _pages;
  double _dragOffset = 0;
  bool _pressed = false;
  bool _dragged = false;
  QPointF _pressPosition;
  int _wheelAccumulated = 0;
};

}  // namespace mervo
