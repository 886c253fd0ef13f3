// The printf-style formatter of catalogue texts: "%s" and "%d" take the values in order and "%%"
// gives one percent sign, in one pass. Catalogue text never reaches the C library's printf.
#pragma once

#include "functions/errors.h"

#include <QList>
#include <QString>

#include <variant>

namespace mervo {

// A placeholder without a value, an unknown conversion letter ("Unknown format type S") or a
// "%d" whose value is no integer.
class PlaceholderError : public MervoError {
 public:
  using MervoError::MervoError;
};

// The value of one placeholder: a text or an integer.
class FormatArg {
 public:
  FormatArg(QString text) : _value(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  FormatArg(const char16_t* text) : _value(QString::fromUtf16(text)) {}  // NOLINT
  FormatArg(qint64 number) : _value(number) {}       // NOLINT(google-explicit-constructor)
  FormatArg(int number) : _value(qint64(number)) {}  // NOLINT(google-explicit-constructor)

  QString text() const;
  // The integer of a "%d"; throws PlaceholderError for a text that is none.
  qint64 integer() const;

 private:
  std::variant<QString, qint64> _value;
};

// Fills the placeholders of the format in order. A "%" followed by optional flags, width and
// precision and a letter is a placeholder; a "%" without a letter stays as it is; values beyond
// the placeholders are dropped. Throws PlaceholderError as described above.
QString formatText(const QString& format, const QList<FormatArg>& values);

// formatText, or the unfilled format when it fails (logged under the caller's name).
QString formatTextOrUnfilled(const QString& format, const QList<FormatArg>& values,
                             const QString& caller);

}  // namespace mervo
