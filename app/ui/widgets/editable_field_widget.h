// The one-line form field of every form, whose kind chooses its formatter, capitals rule and
// password handling, and which reports a fallback value when a field that must not be empty is
// emptied. Every edit (typing, pasting, deleting) passes through the formatters.
#pragma once

#include "ui/widgets/input_formatters.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;

namespace mervo {

// The text a field shows and edits, shared with whoever owns the field.
class TextEditingController : public QObject {
  Q_OBJECT

 public:
  explicit TextEditingController(QString text = {}, QObject* parent = nullptr)
      : QObject(parent), _text(std::move(text)) {}
  const QString& text() const { return _text; }
  void setText(const QString& text);
  void clear() { setText(QString()); }

 Q_SIGNALS:
  void textChanged(const QString& text);

 private:
  QString _text;
};

// A line edit whose user edits go through formatters before they take effect.
class FormattedLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit FormattedLineEdit(QWidget* parent = nullptr);
  void setFormatters(std::vector<std::shared_ptr<InputFormatter>> formatters);
  TextEditingValue value() const;
  // Sets text and caret without passing the formatters (programmatic changes).
  void setValue(const TextEditingValue& value);

 Q_SIGNALS:
  // A user edit as it took effect.
  void edited(const QString& text);

 private:
  void onTextEdited(const QString& text);
  void remember();

  std::vector<std::shared_ptr<InputFormatter>> _formatters;
  TextEditingValue _last;
  bool _applying = false;
};

enum class EditableFieldType {
  phone,
  email,
  accountID,
  alphanumeric,
  alpha,
  tan,
  couplingTan,
  password
};

struct EditableFieldOptions {
  std::function<void(QString)> onChanged;
  EditableFieldType fieldType = EditableFieldType::alphanumeric;
  std::optional<QString> initialText;
  bool allowEmpty = false;
  int maxLength = -1;
  std::optional<QString> hintText;
  std::optional<QFont> textStyle;
  Qt::Alignment textAlign = Qt::AlignLeft;
  // When given, it supplies the text and initialText is not used; the field owns it from then.
  TextEditingController* controller = nullptr;
  bool capitalizeWords = false;
  bool autofocus = false;
  std::function<void(QString)> onSubmitted;
};

// The kind's formatter (none for alphanumeric and password).
std::shared_ptr<InputFormatter> formatterFor(EditableFieldType type);

// What onChanged receives for `text`: the text when not empty, empty when allowed, else the
// initial text when there was one (and no controller), else the hint, else "?".
QString reportedFieldValue(const QString& text, bool allowEmpty,
                           const std::optional<QString>& initialText,
                           const std::optional<QString>& hintText);

class EditableFieldWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBoxMargin = 4;
  static constexpr int kMinimumBoxHeight = 30;
  static constexpr double kBoxRadius = 18;

  explicit EditableFieldWidget(EditableFieldOptions options, QWidget* parent = nullptr);

  // The rounded box inside the margins, and its fill in the theme in force.
  QRect boxRect() const;
  QColor boxFill() const;

  FormattedLineEdit* lineEdit() const { return _edit; }
  QToolButton* passwordToggle() const { return _toggle; }
  bool hidePassword() const { return _hidePassword; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onEdited(const QString& text);
  void onSubmitted();
  void updateToggle();

  EditableFieldOptions _options;
  QPointer<TextEditingController> _textController;
  std::optional<QString> _initialText;
  bool _hidePassword = false;
  FormattedLineEdit* _edit;
  QToolButton* _toggle = nullptr;
};

}  // namespace mervo
