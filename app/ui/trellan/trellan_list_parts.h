// Pieces the idea and task lists share: the floating "+" button and the card's end stripe.
#pragma once

#include <QColor>
#include <QToolButton>

#include <functional>

namespace mervo::trellan {

class RoundedTile;

// A round "+" 20 from its parent's right and bottom edges, above the parent's other children.
class FloatingAddButton : public QToolButton {
  Q_OBJECT

 public:
  explicit FloatingAddButton(QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
};

// A "+" disc filling `button`, darkened while pressed.
struct AddDiscLook {
  QColor fill;
  QColor sign;
  double inset;  // of the disc from the button's edges
  int pressedAlpha;
};
void paintAddDisc(QToolButton* button, const AddDiscLook& look);

// The 4-wide stripe at a card's right edge, its right corners rounded by the card's radius.
QWidget* cardEndStripe(QColor color, double radius, QWidget* parent);

// A list card: radius 12 in the card colour, outlined by the divider, named after `title`; a
// tap runs `onTap`.
RoundedTile* listCard(const QString& objectName, const QString& title, std::function<void()> onTap,
                      QWidget* parent);

// A small solid label with white text (the idea and task badges).
QWidget* solidBadge(const QString& text, QColor color, QWidget* parent);

}  // namespace mervo::trellan
