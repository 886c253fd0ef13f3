#include "functions/phone_functions.h"

#include "functions/logger.h"
#include "functions/phone_number_module.h"

#include <QRegularExpression>

#include <optional>

namespace mervo {
namespace {
const Logger phoneFunctionsLogger(QStringLiteral("Functions"));

// Matches only the whole text: "$" alone would also accept a trailing line break.
bool matchesFallbackPattern(const QString& number) {
  static const QRegularExpression pattern(QStringLiteral("(^(?:[+0]9)?[0-9]{10,15}$)"));
  const auto match = pattern.match(number);
  return match.hasMatch() && match.capturedLength(0) == number.size();
}

// The parser's verdict, or its error text when it could not parse the number.
struct ParseOutcome {
  bool valid = false;
  std::optional<QString> error;
};

ParseOutcome parseAndValidate(const QString& internationalNumber) {
  QString unavailable;
  const PhoneNumberModule* module = phoneNumberModule(&unavailable);
  if (!module) return {false, unavailable};
  const PhoneNumberVerdict verdict = module->validate(internationalNumber.toStdString());
  if (verdict.error) return {false, QString::fromStdString(*verdict.error)};
  return {verdict.valid, std::nullopt};
}

bool keepsLeadingZeros(const QString& code) {
  return code == u"250" || code == u"961" || code == u"225";
}
}  // namespace

QString sanitizedIntlPhoneNumber(const QString& countryCode, const QString& number) {
  QString code = countryCode;
  code.remove(QLatin1Char('+'));
  QString national = number;
  if (!keepsLeadingZeros(code)) {
    qsizetype zeros = 0;
    while (zeros < national.size() && national.at(zeros) == QLatin1Char('0')) ++zeros;
    national.remove(0, zeros);
  }
  QString result = QLatin1Char('+') + code + national;
  result.remove(QLatin1Char(' '));
  return result;
}

QCoro::Task<bool> ovIsValidPhone(QString countryCode, QString number) {
  if (countryCode.isEmpty() || number.isEmpty()) co_return false;
  const QString international = sanitizedIntlPhoneNumber(countryCode, number);
  // +999 is used by no country; such numbers are test numbers.
  if (countryCode.startsWith(QStringLiteral("+999")) && number.size() > 6) co_return true;
  // The parser works from in-memory tables and is fast enough to run inline.
  const ParseOutcome outcome = parseAndValidate(international);
  if (!outcome.error) co_return outcome.valid;
  phoneFunctionsLogger.warning(QStringLiteral("ovIsValidPhone: exception: ") + *outcome.error);
  co_return matchesFallbackPattern(international);
}

}  // namespace mervo
