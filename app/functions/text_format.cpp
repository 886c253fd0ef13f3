/*
 * Fills "%s" and "%d" placeholders in a single left-to-right scan, so percent signs inside
 * inserted values are never read as placeholders. formatText parses each conversion into a
 * Conversion, takes the next FormatArg and lets padded() apply the width. Errors travel as
 * PlaceholderError, which formatTextOrUnfilled turns into a log entry and the raw format.
 */
#include "functions/text_format.h"

#include "functions/logger.h"

namespace mervo {
namespace {

const Logger textFormatLogger(QStringLiteral("TextFormat"));

bool isFlag(QChar c) {
  return c == u'-' || c == u'+' || c == u'#' || c == u'0' || c == u' ';
}

// ASCII digits only, whereas QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

struct Conversion {
  QString flags;
  int width = 0;
  // -1 means that no precision was given, which differs from an explicit 0 that cuts a text to
  // nothing.
  int precision = -1;
};

// The width is a minimum: a longer body is returned uncut. A "-" flag wins over "0", and zeros are
// used for numbers only.
QString padded(QString body, const Conversion& spec, bool numeric) {
  if (body.size() >= spec.width) return body;
  const qsizetype fill = spec.width - body.size();
  if (spec.flags.contains(u'-')) return body + QString(fill, u' ');
  if (numeric && spec.flags.contains(u'0')) {
    // Zeros go behind the sign: "%05d" with -42 has a fill of 2 inserted at index 1 and gives
    // "-0042".
    const bool sign = !body.isEmpty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ');
    const qsizetype at = sign ? 1 : 0;
    return body.insert(at, QString(fill, u'0'));
  }
  return QString(fill, u' ') + body;
}

}  // namespace

QString FormatArg::text() const {
  if (const auto* number = std::get_if<qint64>(&_value)) return QString::number(*number);
  return std::get<QString>(_value);
}

qint64 FormatArg::integer() const {
  if (const auto* number = std::get_if<qint64>(&_value)) return *number;
  bool ok = false;
  // A text value may serve a "%d" when it reads as a whole number, with blanks around it allowed.
  const qint64 number = std::get<QString>(_value).trimmed().toLongLong(&ok);
  if (!ok) throw PlaceholderError(QStringLiteral("Invalid argument for %d"));
  return number;
}

QString formatText(const QString& format, const QList<FormatArg>& values) {
  QString out;
  out.reserve(format.size());
  qsizetype next = 0;
  qsizetype i = 0;
  const qsizetype n = format.size();
  while (i < n) {
    const QChar c = format[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    // "%" [flags] [width] [.precision] letter
    qsizetype j = i + 1;
    Conversion spec;
    while (j < n && isFlag(format[j])) spec.flags += format[j++];
    while (j < n && isDigit(format[j])) spec.width = spec.width * 10 + format[j++].digitValue();
    // The point counts only with a digit after it; otherwise the scan stops at the point and the
    // "%" is kept as text.
    if (j < n && format[j] == u'.' && j + 1 < n && isDigit(format[j + 1])) {
      spec.precision = 0;
      ++j;
      while (j < n && isDigit(format[j])) {
        spec.precision = spec.precision * 10 + format[j++].digitValue();
      }
    }
    if (j >= n || !(isLetter(format[j]) || format[j] == u'%')) {
      out += c;  // no conversion follows: the "%" is text
      // Only the "%" is consumed, so the characters scanned after it are read again as plain text:
      // a trailing "%5" comes out as "%5".
      ++i;
      continue;
    }
    const QChar type = format[j];
    if (type == u'%') {
      // Takes no value, and flags or width before the second "%" have no effect.
      out += u'%';
    } else if (type == u's' || type == u'd') {
      if (next >= values.size()) {
        throw PlaceholderError(QStringLiteral("Missing value for placeholder %") + type);
      }
      const FormatArg& value = values[next++];
      if (type == u's') {
        QString text = value.text();
        // The cut comes before the padding: "%5.3s" with "abcdef" gives "abc" behind two blanks.
        if (spec.precision >= 0) text.truncate(spec.precision);
        out += padded(std::move(text), spec, false);
      } else {
        const qint64 number = value.integer();
        QString text = QString::number(number);
        // "+" is tested before the blank, so it wins when both flags are present; negative numbers
        // already carry their sign.
        if (number >= 0 && spec.flags.contains(u'+')) {
          text.prepend(u'+');
        } else if (number >= 0 && spec.flags.contains(u' ')) {
          text.prepend(u' ');
        }
        out += padded(std::move(text), spec, true);
      }
    } else {
      throw PlaceholderError(QStringLiteral("Unknown format type ") + type);
    }
    i = j + 1;
  }
  return out;
}

QString formatTextOrUnfilled(const QString& format, const QList<FormatArg>& values,
                             const QString& caller) {
  try {
    return formatText(format, values);
  } catch (const PlaceholderError& e) {
    textFormatLogger.warning(caller + QStringLiteral(": ") + e.message());
    // Any text built before the failure is lost with the exception, so the result is never half
    // filled.
    return format;
  }
}

}  // namespace mervo
