/*
 * Holds the rules behind the forms' e-mail, phone and picture checks; none keeps state between
 * calls.
 */
#include "ui/shared/form_checks.h"

#include "functions/phone_functions.h"

#include <QRegularExpression>

namespace mervo {

bool isValidEmailAddress(const QString& text) {
  // \A and \z tie the match to the whole text; "$" would also accept a trailing line break.
  static const QRegularExpression pattern(QStringLiteral(
      "\\A[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*\\z"));
  return pattern.match(text).hasMatch();
}

QString internationalPhoneNumber(const QString& dialCode, const QString& number) {
  if (number.isEmpty()) return {};
  if (number.startsWith(QLatin1Char('+'))) return number;
  return sanitizedIntlPhoneNumber(dialCode, number);
}

bool isSamePicture(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b) {
  if (!a || !b) return !a && !b;
  // No bytes are compared, so equal content in separate buffers counts as different.
  return a->constData() == b->constData() && a->size() == b->size();
}

}  // namespace mervo
