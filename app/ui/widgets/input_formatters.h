// The rules that accept or refuse each edit of a field before it takes effect. A refused edit
// keeps the old value unchanged, caret included; nothing is trimmed or repaired.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace mervo {

struct TextEditingValue {
  QString text;
  int selectionBase = 0;
  int selectionExtent = 0;
  int composingStart = -1;
  int composingEnd = -1;

  static TextEditingValue collapsed(const QString& text, int caret) {
    return TextEditingValue{text, caret, caret};
  }
  friend bool operator==(const TextEditingValue&, const TextEditingValue&) = default;
};

class InputFormatter {
 public:
  virtual ~InputFormatter() = default;
  virtual TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                            const TextEditingValue& newValue) const = 0;
};

// Accepts the new value when every UTF-16 unit of its text (after `transform`) is one of
// `allowed` (and its length is within `maxLength` when set).
class CharacterSetFormatter : public InputFormatter {
 public:
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                    const TextEditingValue& newValue) const override;

 protected:
  enum class Case { asTyped, lower, upper };
  CharacterSetFormatter(QString allowed, Case checkCase, int maxLength = -1)
      : _allowed(std::move(allowed)), _case(checkCase), _maxLength(maxLength) {}
  bool accepts(const QString& text) const;
  QString checked(const QString& text) const;

 private:
  QString _allowed;
  Case _case;
  int _maxLength;
};

class PhoneEntryFormatter : public CharacterSetFormatter {
 public:
  PhoneEntryFormatter() : CharacterSetFormatter(QStringLiteral("+0123456789() -"), Case::asTyped) {}
};

// Capitals are accepted and stay as typed.
class EmailEntryFormatter : public CharacterSetFormatter {
 public:
  EmailEntryFormatter()
      : CharacterSetFormatter(QStringLiteral("abcdefghijklmnopqrstuvwxyz@-_.+0123456789"),
                              Case::lower) {}
};

// At most 8 letters and digits, shown upper-cased with the caret where the edit put it.
class AccountIDFormatter : public CharacterSetFormatter {
 public:
  AccountIDFormatter()
      : CharacterSetFormatter(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), Case::upper,
                              8) {}
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                    const TextEditingValue& newValue) const override;
};

class NumberEntryFormatter : public CharacterSetFormatter {
 public:
  NumberEntryFormatter() : CharacterSetFormatter(QStringLiteral("0123456789"), Case::asTyped) {}
};

class AlphaEntryFormatter : public CharacterSetFormatter {
 public:
  AlphaEntryFormatter()
      : CharacterSetFormatter(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz "),
            Case::asTyped) {}
};

// Any text of at most 3 characters.
class CouplingTanFormatter : public InputFormatter {
 public:
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                    const TextEditingValue& newValue) const override;
};

class TanFormatter : public InputFormatter {
 public:
  TextEditingValue formatEditUpdate(const TextEditingValue&,
                                    const TextEditingValue& newValue) const override {
    return newValue;
  }
};

// The field's length limit, applied after the kind's formatter: a too long text is cut to the
// limit, unless the old text already had the limit, which then stays.
class LengthLimitingFormatter : public InputFormatter {
 public:
  explicit LengthLimitingFormatter(int maxLength) : _maxLength(maxLength) {}
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                    const TextEditingValue& newValue) const override;

 private:
  int _maxLength;
};

// Runs the formatters in order.
TextEditingValue applyFormatters(const std::vector<std::shared_ptr<InputFormatter>>& formatters,
                                 const TextEditingValue& oldValue,
                                 const TextEditingValue& newValue);

}  // namespace mervo
