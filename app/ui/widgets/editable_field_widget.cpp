/*
 * Runs user edits through formatters and reports the outcome to the field's owner. A
 * FormattedLineEdit compares the proposed text with the last accepted value, writes back what the
 * formatters made of it and emits edited. EditableFieldWidget then passes the raw text to its
 * controller, if there is one, and a text with fallbacks to onChanged. The accepted value in _last
 * must follow every programmatic change, which is why text is set through setValue and not
 * directly through setText.
 */
#include "ui/widgets/editable_field_widget.h"

#include "functions/logger.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace mervo {

namespace {
const Logger editableFieldWidgetLogger("EditableFieldWidget");
}

void TextEditingController::setText(const QString& text) {
  // Unchanged text emits nothing, so two parties that copy each other's text come to rest.
  if (text == _text) return;
  _text = text;
  Q_EMIT textChanged(_text);
}

FormattedLineEdit::FormattedLineEdit(QWidget* parent) : QLineEdit(parent) {
  // QLineEdit emits textEdited for user edits but not for setText, so setValue does not come back
  // through the formatters.
  connect(this, &QLineEdit::textEdited, this, &FormattedLineEdit::onTextEdited);
  connect(this, &QLineEdit::cursorPositionChanged, this, [this] { remember(); });
  connect(this, &QLineEdit::selectionChanged, this, [this] { remember(); });
}

void FormattedLineEdit::setFormatters(std::vector<std::shared_ptr<InputFormatter>> formatters) {
  _formatters = std::move(formatters);
}

TextEditingValue FormattedLineEdit::value() const {
  TextEditingValue v;
  v.text = text();
  if (hasSelectedText()) {
    // The base is the left end whichever way the user selected, so the direction of a selection is
    // not kept.
    v.selectionBase = selectionStart();
    v.selectionExtent = selectionEnd();
  } else {
    v.selectionBase = v.selectionExtent = cursorPosition();
  }
  return v;
}

void FormattedLineEdit::setValue(const TextEditingValue& value) {
  // setText and the caret calls emit cursor and selection signals; the flag keeps remember from
  // storing a half-applied state.
  _applying = true;
  setText(value.text);
  if (value.selectionBase != value.selectionExtent) {
    // A negative length selects to the left: base 5 and extent 2 become a start of 5 and a length
    // of -3.
    setSelection(value.selectionBase, value.selectionExtent - value.selectionBase);
  } else {
    setCursorPosition(value.selectionExtent);
  }
  _applying = false;
  // Taken from the widget and not from the argument, so it holds what the line edit really
  // accepted.
  _last = this->value();
}

void FormattedLineEdit::remember() {
  // Caret moves that belong to an edit arrive before the edit is judged; only moves over the
  // accepted text count.
  if (!_applying && text() == _last.text) _last = value();
}

// When this runs the line edit already shows the new text, while _last still holds text and caret
// from before the edit, which gives the formatters both sides to compare. The edited signal goes
// out even if they restored the old text.
void FormattedLineEdit::onTextEdited(const QString&) {
  if (_applying) return;
  const TextEditingValue proposed = value();
  const TextEditingValue result = applyFormatters(_formatters, _last, proposed);
  // An edit that passed unchanged is not written back, because setText would clear the undo
  // history.
  if (!(result == proposed)) setValue(result);
  _last = value();
  Q_EMIT edited(text());
}

std::shared_ptr<InputFormatter> formatterFor(EditableFieldType type) {
  switch (type) {
    case EditableFieldType::phone:
      return std::make_shared<PhoneEntryFormatter>();
    case EditableFieldType::email:
      return std::make_shared<EmailEntryFormatter>();
    case EditableFieldType::accountID:
      return std::make_shared<AccountIDFormatter>();
    case EditableFieldType::alpha:
      return std::make_shared<AlphaEntryFormatter>();
    case EditableFieldType::tan:
      return std::make_shared<TanFormatter>();
    case EditableFieldType::couplingTan:
      return std::make_shared<CouplingTanFormatter>();
    case EditableFieldType::alphanumeric:
    case EditableFieldType::password:
      break;
  }
  return nullptr;
}

// For an emptied field that must not be empty, an initial text "Ann" and a hint "Name" give "Ann";
// without the initial text the result is "Name", and without both it is "?".
QString reportedFieldValue(const QString& text, bool allowEmpty,
                           const std::optional<QString>& initialText,
                           const std::optional<QString>& hintText) {
  if (!text.isEmpty()) return text;
  if (allowEmpty) return text;
  if (initialText) return *initialText;
  if (hintText) return *hintText;
  return QStringLiteral("?");
}

EditableFieldWidget::EditableFieldWidget(EditableFieldOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("editableField"));
  editableFieldWidgetLogger.fine(QStringLiteral("initState: called (") +
                                 QString::number(reinterpret_cast<quintptr>(this), 16) +
                                 QLatin1Char(')'));
  _textController = _options.controller;
  if (_textController) {
    // The field becomes the controller's parent and destroys it along with itself, so the owner
    // must neither delete it afterwards nor use it longer than the field lives.
    _textController->setParent(this);
  } else {
    _initialText = _options.initialText;
  }
  _hidePassword = _options.fieldType == EditableFieldType::password;

  // The box is at least 30 high, with its margin of 4 above and below.
  setMinimumHeight(kMinimumBoxHeight + 2 * kBoxMargin);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, kBoxMargin, 4, kBoxMargin);
  _edit = new FormattedLineEdit(this);
  _edit->setObjectName(QStringLiteral("editableFieldInput"));
  _edit->setFrame(false);
  // The box draws the one border and the fill; the field inside draws only its text.
  _edit->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  _edit->setTextMargins(12, 12, 12, 12);
  _edit->setAlignment(_options.textAlign | Qt::AlignVCenter);
  if (_options.hintText) _edit->setPlaceholderText(*_options.hintText);
  if (_options.textStyle) _edit->setFont(*_options.textStyle);
  std::vector<std::shared_ptr<InputFormatter>> formatters;
  if (auto kind = formatterFor(_options.fieldType)) formatters.push_back(kind);
  // A limit of 0 is a real limit; a negative one means none.
  if (_options.maxLength >= 0) {
    formatters.push_back(std::make_shared<LengthLimitingFormatter>(_options.maxLength));
  }
  _edit->setFormatters(std::move(formatters));
  const QString start =
      _textController ? _textController->text() : _initialText.value_or(QString());
  // Bypasses the formatters, puts the caret at the end and makes the starting text the accepted
  // value that the first edit is compared with.
  _edit->setValue(TextEditingValue::collapsed(start, static_cast<int>(start.size())));
  // The hints steer on-screen keyboards and input methods; what the field accepts is decided by
  // the formatters. The alpha and alphanumeric kinds keep the defaults, so automatic capitals stay
  // possible there.
  if (_options.fieldType == EditableFieldType::email) {
    _edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  } else if (_options.fieldType == EditableFieldType::phone) {
    _edit->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoAutoUppercase);
  } else if (_options.fieldType == EditableFieldType::password) {
    _edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                               Qt::ImhSensitiveData);
  } else if (_options.fieldType != EditableFieldType::alpha &&
             _options.fieldType != EditableFieldType::alphanumeric) {
    _edit->setInputMethodHints(Qt::ImhNoAutoUppercase);
  }
  layout->addWidget(_edit, 1);
  connect(_edit, &FormattedLineEdit::edited, this, &EditableFieldWidget::onEdited);
  connect(_edit, &QLineEdit::returnPressed, this, &EditableFieldWidget::onSubmitted);
  // Other kinds have no toggle and _toggle stays null, so updateToggle must keep its early return.
  if (_options.fieldType == EditableFieldType::password) {
    _toggle = new QToolButton(this);
    _toggle->setObjectName(QStringLiteral("passwordToggle"));
    _toggle->setAutoRaise(true);
    layout->addWidget(_toggle);
    connect(_toggle, &QToolButton::clicked, this, [this] {
      _hidePassword = !_hidePassword;
      updateToggle();
    });
  }
  // Needed once at the start, since a new line edit shows its text in the clear until the echo
  // mode is set.
  updateToggle();
  if (_options.autofocus) _edit->setFocus();
}

void EditableFieldWidget::updateToggle() {
  if (_options.fieldType != EditableFieldType::password) return;
  _edit->setEchoMode(_hidePassword ? QLineEdit::Password : QLineEdit::Normal);
  // The open eye while hidden, the crossed-out eye while shown.
  const QChar glyph = _hidePassword ? QChar(0xE8F4) : QChar(0xE8F5);
  _toggle->setText(glyph);
  _toggle->setProperty(
      "eye", _hidePassword ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
  // The glyphs are private-use code points, which have a picture in the icon font but no meaning
  // in ordinary text fonts.
  QFont font(iconFontFamily());
  font.setPixelSize(20);
  _toggle->setFont(font);
  update();
}

// The controller is updated first, so an onChanged callback that reads it sees the new text. It
// receives the raw text, even when empty: emptying a field with the hint "Name" leaves the
// controller empty while onChanged gets "Name", unless empty text is allowed.
void EditableFieldWidget::onEdited(const QString& text) {
  const std::optional<QString> initial = _textController ? std::nullopt : _initialText;
  if (_textController) _textController->setText(text);
  if (_options.onChanged) {
    _options.onChanged(reportedFieldValue(text, _options.allowEmpty, initial, _options.hintText));
  }
  update();
}

void EditableFieldWidget::onSubmitted() {
  if (_options.onSubmitted) {
    // With a controller the initial text takes no part in the fallback, the same as in onEdited.
    const std::optional<QString> initial = _textController ? std::nullopt : _initialText;
    _options.onSubmitted(
        reportedFieldValue(_edit->text(), _options.allowEmpty, initial, _options.hintText));
  }
  update();
}

QRect EditableFieldWidget::boxRect() const {
  // At the minimum widget height of 38 this leaves a box 30 high.
  return rect().adjusted(0, kBoxMargin, 0, -kBoxMargin);
}

QColor EditableFieldWidget::boxFill() const {
  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(this);
  QColor fill = colors.isDark() ? colors.gray7() : colors.gray0();
  // 192 of 255 is about three quarters opaque, so the background shows through a little.
  fill.setAlpha(192);
  return fill;
}

void EditableFieldWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Half a pixel in, so the hairline stays inside the box.
  path.addRoundedRect(QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
  painter.fillPath(path, boxFill());
  painter.setPen(QPen(palette().color(QPalette::WindowText), 0.2));
  painter.drawPath(path);
}

}  // namespace mervo
