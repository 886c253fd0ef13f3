// What a screenshot says in words: the texts of the widgets a user sees under a root, in child
// order, so that a screenshot test can check the state it draws and not only that it grabs.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace mervo::test {

// Label and button texts, field contents and, for empty fields, their hints.
inline QStringList shownTexts(const QWidget* root) {
  QStringList texts;
  if (!root) return texts;
  for (const QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      text = button->text();
    } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
      text = line->text().isEmpty() ? line->placeholderText() : line->text();
    } else if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
      text = edit->toPlainText().isEmpty() ? edit->placeholderText() : edit->toPlainText();
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
      text = plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText();
    }
    if (!text.isEmpty()) texts << text;
  }
  return texts;
}

// Whether the widget of that object name under the root is there and seen.
inline bool isShown(const QWidget* root, const QString& objectName) {
  const QWidget* widget = root ? root->findChild<QWidget*>(objectName) : nullptr;
  return widget && widget->isVisibleTo(root);
}

}  // namespace mervo::test
