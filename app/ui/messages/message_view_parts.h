// Small pieces the message views share: the theme's text sizes as fonts, the rounded labels of
// the status line, date chip and separator, and the colour context of the bubble settings.
#pragma once

#include "middleware/settings/settings_manager.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>

namespace mervo {

class Chat;

namespace message_view_parts {

// The theme's font at a point size of its text theme.
QFont themeFont(const QWidget* context, double logicalPixels, QFont::Weight weight = QFont::Normal);
QFont labelMediumFont(const QWidget* context);
BubbleColorContext bubbleColorContext(const QWidget* context);
QColor messageTextColor(const QWidget* context, ChatMessageDirection direction, const Chat* chat);

// `child` centred in a full-width row with `margin` around it.
QWidget* centredInRow(QWidget* child, QMargins margin);
// `child` in a box at most `maxWidth` wide whose wrapped text measures its height at that width.
QWidget* limitedWidth(QWidget* child, int maxWidth);

}  // namespace message_view_parts

// A word-wrapping label that asks for the width of its unwrapped text: a layout that aligns it
// then gives it that width or all there is, and its height follows that width.
class WrappingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

// A one-paragraph label on a rounded, anti-aliased fill.
class RoundedTextLabel : public WrappingLabel {
  Q_OBJECT

 public:
  RoundedTextLabel(const QString& text, QColor background, QColor foreground, double radius,
                   QMargins padding, QWidget* parent = nullptr);
  QColor background() const { return _background; }
  QColor foreground() const { return _foreground; }
  double radius() const { return _radius; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _background;
  QColor _foreground;
  double _radius;
};

}  // namespace mervo
