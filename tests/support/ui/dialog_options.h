// The options of the simple dialog on top of a navigator, read and pressed as the user would.
#pragma once

#include "support/ui/ui_fixture.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

namespace mervo::test {

inline QList<QWidget*> dialogOptions(const Navigator& navigator) {
  QWidget* top = navigator.currentWidget();
  return top ? top->findChildren<QWidget*>(QStringLiteral("dialogOption")) : QList<QWidget*>();
}

inline QStringList dialogOptionTexts(const Navigator& navigator) {
  QStringList texts;
  for (QWidget* option : dialogOptions(navigator)) texts << option->accessibleName();
  return texts;
}

inline void clickAt(QWidget* widget, QPointF at = QPointF(2, 2)) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// False when the dialog on top has no option with that text.
inline bool chooseDialogOption(const Navigator& navigator, const QString& text) {
  for (QWidget* option : dialogOptions(navigator)) {
    if (option->accessibleName() != text) continue;
    clickAt(option);
    UiFixture::processEvents();
    return true;
  }
  return false;
}

}  // namespace mervo::test
