#include "ui/trellan/button_spinner.h"

#include "ui/shared/circular_progress.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace mervo::trellan {

ButtonSpinner::ButtonSpinner(QPushButton* button, Place place, std::optional<QColor> color)
    : QObject(button),
      _button(button),
      _place(place),
      _circle(new CircularProgress(18, 2, button)) {
  _circle->setObjectName(QStringLiteral("buttonSpinner"));
  _circle->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (color) _circle->setColor(*color);
  _circle->hide();
  button->installEventFilter(this);
}

void ButtonSpinner::setBusy(bool busy) {
  if (!_button) return;
  _button->setEnabled(!busy);
  if (busy == _busy) return;
  _busy = busy;
  if (_place == Place::label) {
    // The label goes while the circle stands in its place, and comes back unchanged.
    if (busy) {
      _label = _button->text();
      _button->setText(QString());
    } else {
      _button->setText(_label);
    }
  } else if (busy) {
    // A clear icon of the same size keeps the label where it was.
    _icon = _button->icon();
    QPixmap clear(_button->iconSize());
    clear.fill(Qt::transparent);
    _button->setIcon(QIcon(clear));
  } else {
    _button->setIcon(_icon);
  }
  _circle->setVisible(busy);
  place();
}

void ButtonSpinner::place() {
  if (!_button) return;
  const QSize size = _circle->size();
  int x = (_button->width() - size.width()) / 2;
  if (_place == Place::icon) {
    // Where the icon stands: the icon and the label are centred together.
    const int textWidth = QFontMetrics(_button->font()).horizontalAdvance(_button->text());
    const int contentWidth = _button->iconSize().width() + 4 + textWidth;
    x = std::max(0, (_button->width() - contentWidth) / 2 +
                        (_button->iconSize().width() - size.width()) / 2);
  }
  _circle->move(x, (_button->height() - size.height()) / 2);
  _circle->raise();
}

bool ButtonSpinner::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _button && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    place();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace mervo::trellan
