/*
 * Wraps a plain text input in a painted rounded box and keeps it in step with an optional
 * controller. The constructor builds either a one-line or a multi-line input, so one of _line and
 * _multi is set and the other stays null. User edits pass through changed to the controller and
 * then to onChanged, while controller changes are written back into the input. Both directions
 * share _syncing, which stops one from setting off the other.
 */
#include "ui/widgets/custom_text_entry_widget.h"

#include "ui/theme/platform_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace mervo {

CustomTextEntryWidget::CustomTextEntryWidget(CustomTextEntryOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _controller(_options.controller) {
  setObjectName(QStringLiteral("customTextEntry"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 4, 4);
  if (_options.prefixIcon) layout->addWidget(_options.prefixIcon);
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  const QString textColor = dark ? QStringLiteral("white") : QStringLiteral("black");
  const QString initial = _controller ? _controller->text() : QString();
  QWidget* input;
  if (_options.maxLines <= 1) {
    _line = new QLineEdit(this);
    _line->setFrame(false);
    _line->setText(initial);
    if (_options.hintText) _line->setPlaceholderText(*_options.hintText);
    // Connected after the initial text is set, so filling the box does not reach onChanged.
    connect(_line, &QLineEdit::textChanged, this, &CustomTextEntryWidget::changed);
    input = _line;
  } else {
    _multi = new QTextEdit(this);
    _multi->setFrameShape(QFrame::NoFrame);
    _multi->setAcceptRichText(false);
    _multi->setPlainText(initial);
    if (_options.hintText) _multi->setPlaceholderText(*_options.hintText);
    // The limits are whole lines plus 12: with a line spacing of 16, 1 to 5 lines give heights
    // from 28 to 92.
    const int line = _multi->fontMetrics().lineSpacing();
    _multi->setMinimumHeight(line * std::max(1, _options.minLines) + 12);
    _multi->setMaximumHeight(line * _options.maxLines + 12);
    connect(_multi, &QTextEdit::textChanged, this, [this] { changed(_multi->toPlainText()); });
    input = _multi;
  }
  input->setObjectName(QStringLiteral("customTextEntryInput"));
  input->setStyleSheet(
      QStringLiteral("background: transparent; border: none; color: %1;").arg(textColor));
  input->setContentsMargins(12, 0, 12, 0);
  layout->addWidget(input, 1);
  if (_controller) {
    connect(_controller, &TextEditingController::textChanged, this, [this](const QString& text) {
      // Setting equal text again would move the caret for nothing. While the input is being
      // updated here, _syncing makes changed return early, so onChanged hears user edits but not
      // controller changes.
      if (_syncing || text == this->text()) return;
      _syncing = true;
      if (_line) _line->setText(text);
      if (_multi) _multi->setPlainText(text);
      _syncing = false;
    });
  }
  setSuffix(_options.suffixIcon);
  if (_options.autofocus) input->setFocus();
}

QString CustomTextEntryWidget::text() const {
  return _line ? _line->text() : _multi->toPlainText();
}

void CustomTextEntryWidget::setSuffix(QWidget* suffix) {
  if (_suffix == suffix) return;
  // Deleted later rather than at once, so a suffix may be replaced from its own click handler.
  if (_suffix) _suffix->deleteLater();
  _suffix = suffix;
  if (suffix) {
    suffix->setMaximumHeight(24);
    static_cast<QHBoxLayout*>(layout())->addWidget(suffix);
  }
}

void CustomTextEntryWidget::changed(const QString& text) {
  if (_syncing) return;
  // The controller emits textChanged from within setText; the flag keeps that echo out of the
  // input.
  _syncing = true;
  if (_controller) _controller->setText(text);
  _syncing = false;
  if (_options.onChanged) _options.onChanged(text);
}

QSize CustomTextEntryWidget::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // A font height of 17 asks for 17 + 24 + 8 = 49.
  if (_line)
    hint.setHeight(std::max(hint.height(), _line->fontMetrics().height() + 2 * 12 + 2 * 4));
  return hint;
}

void CustomTextEntryWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  QColor fill = QColor::fromRgba(dark ? 0xFF393C40 : 0xFFF9FAFB);
  fill.setAlpha(192);
  QPainterPath path;
  // The 4 matches the layout's top and bottom margins; the extra half pixel keeps the border
  // inside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 4.5, -0.5, -4.5), 12, 12);
  painter.fillPath(path, fill);
  painter.setPen(QPen(QColor::fromRgba(dark ? 0xFF393C40 : 0xFF6B6E73), 0.5));
  painter.drawPath(path);
}

void CustomTextEntryWidget::growWithText() {
  QTextEdit* edit = _multi;
  if (!edit) return;
  // Read before the first fit, because setFixedHeight overwrites both limits; for the same reason
  // this is to be called once per box. With limits of 28 and 92, content 40 high gives 40 and
  // content 200 high gives 92.
  const int lowest = edit->minimumHeight();
  const int highest = edit->maximumHeight();
  auto fit = [edit, lowest, highest] {
    const int content = int(std::ceil(edit->document()->size().height())) + 2 * edit->frameWidth();
    edit->setFixedHeight(std::clamp(content, lowest, highest));
  };
  connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
          this, fit);
  fit();
}

}  // namespace mervo
