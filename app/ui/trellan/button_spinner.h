// The small progress circle (18 by 18, stroke 2) a busy button shows: in place of its label, or
// in place of its icon beside the label.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <optional>

class QPushButton;

namespace mervo {
class CircularProgress;
}

namespace mervo::trellan {

class ButtonSpinner : public QObject {
  Q_OBJECT

 public:
  enum class Place { label, icon };
  // `color`: none for the scheme's primary colour.
  ButtonSpinner(QPushButton* button, Place place, std::optional<QColor> color = std::nullopt);

  // Busy disables the button and shows the circle; the label (or icon) comes back after.
  void setBusy(bool busy);
  bool busy() const { return _busy; }
  CircularProgress* circle() const { return _circle; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QPointer<QPushButton> _button;
  Place _place;
  CircularProgress* _circle;
  bool _busy = false;
  QString _label;
  QIcon _icon;
};

}  // namespace mervo::trellan
