// The rounded free-text box of search fields, the group invitation text and the composer: one
// line on a QLineEdit, several on a QTextEdit. No formatter and no keyboard choice of its own.
#pragma once

#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QTextEdit;

namespace mervo {

struct CustomTextEntryOptions {
  TextEditingController* controller = nullptr;  // not owned
  std::function<void(QString)> onChanged;
  bool autofocus = false;
  int minLines = 1;
  int maxLines = 1;
  std::optional<QString> hintText;
  QWidget* prefixIcon = nullptr;
  QWidget* suffixIcon = nullptr;  // at most 24 high
  bool capitalizeSentences = false;
};

class CustomTextEntryWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CustomTextEntryWidget(CustomTextEntryOptions options, QWidget* parent = nullptr);

  QString text() const;
  QLineEdit* lineEdit() const { return _line; }
  QTextEdit* textEdit() const { return _multi; }
  // Replaces the element behind the text (a clear button that comes and goes).
  void setSuffix(QWidget* suffix);
  // A multi-line box grows with its text from its fewest lines to its most, then scrolls.
  void growWithText();

 public:
  // A one-line box is as high as its text with 12 of padding above and below (plus its margins),
  // unless its owner gives it less.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void changed(const QString& text);

  CustomTextEntryOptions _options;
  QPointer<TextEditingController> _controller;
  QLineEdit* _line = nullptr;
  QTextEdit* _multi = nullptr;
  QPointer<QWidget> _suffix;
  bool _syncing = false;
};

}  // namespace mervo
