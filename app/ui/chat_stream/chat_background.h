// The picture under a conversation, scaled to cover and darkened when asked; the fill colour
// without a picture.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;

namespace mervo {

class ChatBackgroundView : public QWidget {
  Q_OBJECT

 public:
  ChatBackgroundView(QImage image, bool darken, QColor fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _image;
  bool _darken;
  QColor _fill;
};

// The pinned strip's ground: the chat's picture scaled to cover the strip, veiled with black
// (dark theme) or white at 0.4 and blurred (sigma 8); without a picture the fill colour above a
// 1.5 px divider line.
class PinnedStripBackdrop : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kBlurSigma = 8;

  PinnedStripBackdrop(QImage image, bool darkMode, QColor fill, QColor divider,
                      QWidget* parent = nullptr);

  bool hasImage() const { return !_image.isNull(); }
  // Lays a horizontal bar of `thickness` over the bottom of `area` (the cards' scroller), shown
  // while the cards are wider than the strip and kept in step with the scroller.
  void setScroller(QAbstractScrollArea* area, int thickness);
  QScrollBar* scrollBar() const { return _bar; }
  // The cards take the width `cardWidth` gives for the window's width whenever the strip is
  // laid out: the strip is built before it has a window.
  void setCards(QList<QWidget*> cards, std::function<int(int windowWidth)> cardWidth);
  // The blurred ground at the strip's current size (device pixels), made once per size.
  const QImage& ground();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeBar();

  QImage _image;
  bool _darkMode;
  QColor _fill;
  QColor _divider;
  QImage _ground;
  void sizeCards();

  QList<QPointer<QWidget>> _cards;
  std::function<int(int)> _cardWidth;
  QPointer<QAbstractScrollArea> _area;
  QScrollBar* _bar = nullptr;
  int _barThickness = 0;
};

}  // namespace mervo
