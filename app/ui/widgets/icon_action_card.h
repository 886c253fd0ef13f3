// A tappable card of a screen's button row: the icon above its label.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QMouseEvent;

namespace mervo {

// What the rows that use the card set apart.
struct IconActionCardLook {
  QString name;       // the card's objectName
  QString labelName;  // its label's objectName
  int sidePadding = 8;
  // The label's size as a share of the theme's labelLarge; the default font without one.
  std::optional<double> labelScale;
  bool pointingCursor = false;
};

class IconActionCard : public QFrame {
 public:
  IconActionCard(const QString& icon, const std::optional<QColor>& color, const QString& label,
                 std::function<void()> onTap, const IconActionCardLook& look,
                 QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> _onTap;
};

}  // namespace mervo
